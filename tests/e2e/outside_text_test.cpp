// Text from outside (Figma's names and texts, the answers of the servers, files a
// repository brings) on its way to the terminal: its control characters shown as
// text, the program's own styling kept, JSON documents and files on disk unchanged.
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/picker_screen.h"
#include "e2e/project_files.h"
#include "e2e/pty.h"
#include "e2e/signin.h"
#include "e2e/sync_project.h"
#include "fakes/fake_figma.h"
#include "fakes/fake_signin.h"
#include "support/utf8.h"

namespace fenwix::testing {
namespace {

using figma::types::FlatNode;

// A clipboard write, a screen clear, a window title, a C1 CSI and DEL.
const std::string kHostile =
    "\x1b]52;c;aGk=\x07"
    "\x1b[2J"
    "\x1b]0;owned\x07"
    "\xc2\x9b"
    "31m"
    "\x7f";
// Passes control sequences and bytes that are not UTF-8 from every outside source through the
// built program: document names and texts, error bodies, the project's file key, the user handle,
// the sign-in grant, folder names, a redirect host and a screenshot file name. Each foreign
// control byte must reach stdout and stderr only as a \x escape, while the program's own colour
// sequences stay. kHostile is the payload and kShown is how it must look, with each control byte
// written as \x and two hex digits and the C1 CSI as \x9b. only_own_styling checks the raw bytes,
// and plain strips the styling so expected texts can be found. Separate tests check that JSON
// output and files on disk keep the exact text, and that on a pseudo-terminal the screen and title
// stay untouched.
const std::string kShown = "\\x1b]52;c;aGk=\\x07\\x1b[2J\\x1b]0;owned\\x07\\x9b31m\\x7f";

std::string hostile(std::string_view lead) { return std::string(lead) + kHostile; }
std::string shown(std::string_view lead) { return std::string(lead) + kShown; }

// Fails unless every ESC in `bytes` starts a colour or attribute sequence (the
// program's own styling), no other control character but the line break and the
// tab is there, and every other byte is part of valid UTF-8.
::testing::AssertionResult only_own_styling(std::string_view bytes) {
    // Anchored, so the colour sequence must begin at the ESC itself; only 16 bytes are tried, so a
    // longer sequence would count as a bad byte.
    static const std::regex sgr("^\x1b\\[[0-9;]*m");
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A C1 control in UTF-8 is 0xC2 followed by 0x80 to 0x9F; masking with 0xE0 and comparing
        // with 0x80 matches exactly that range.
        const bool c1 = c == 0xc2 && i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xe0) == 0x80;
        // ASCII bytes are one byte long; for the rest the UTF-8 length is asked for, and a length
        // of 0 counts as a bad byte.
        const size_t length = c < 0x80 ? 1 : unicode::utf8_length(bytes, i);
        bool bad = (c < 0x20 && c != '\n' && c != '\t' && c != 0x1b) || c == 0x7f || length == 0 || c1;
        if (c == 0x1b) {
            const std::string rest(bytes.substr(i, 16));
            bad = !std::regex_search(rest, sgr);
        }
        if (bad) {
            return ::testing::AssertionFailure()
                   << "raw byte " << static_cast<int>(c) << " at " << i << " in "
                   << ::testing::PrintToString(std::string(bytes.substr(i > 20 ? i - 20 : 0, 60)));
        }
        // Skips the continuation bytes of a multi-byte character so they are not checked on their
        // own.
        if (length > 1) i += length - 1;
    }
    return ::testing::AssertionSuccess();
}

// The text without the program's styling.
std::string plain(const std::string& bytes) {
    // Not anchored, so every colour sequence anywhere is removed, leaving the text to search.
    static const std::regex sgr("\x1b\\[[0-9;]*m");
    return std::regex_replace(bytes, sgr, "");
}

// Forces styling although the output is a pipe, so every test also sees the program's own escape
// sequences.
RunOptions styled() {
    RunOptions o;
    o.env["CLICOLOR_FORCE"] = "1";
    return o;
}

// A file whose name, page, frame and text layer all hold control sequences.
FakeDocument hostile_document() {
    // The text layer's line break and tab are allowed controls; the payload after them is not.
    FakeDocument doc;
    doc.name = hostile("File ");
    FakeNode text("1:2", "Note", "TEXT", {},
                  fmt::format(R"("characters":{},"absoluteBoundingBox":{{"x":0,"y":0,"width":10,"height":10}})",
                              json_quote(hostile("two\nlines\t"))));
    doc.pages = {FakePage{"0:1", hostile("Page "), {frame("1:1", hostile("Home "), 1440, 900, {text})}}};
    return doc;
}

// An account "ada" with a project on Figma's file `key`.
void signed_in_project(const Sandbox& sb, const std::string& key = "FILEKEY") {
    // One PAT account, also the default, and a project configuration naming Figma file `key`.
    config::GlobalConfig global;
    global.accounts.push_back(account("ada", "tok-secret", "pat", "ada@example.com"));
    global.default_account = "ada";
    put_global_config(sb, global);
    put_project_config(sb.project(), key);
}

// A synced frame named with control sequences: its layers, a text with a line break
// and a tab, a name cut inside a sequence, a font and a screenshot file.
void put_hostile_frame(const Sandbox& sb) {
    // The rectangle's name is 36 letters and then a title sequence, so shortening it cuts inside
    // the sequence. The font family and a screenshot file name containing ESC are further sources.
    put_synced(sb.project(), {frame_entry("1:1", hostile("Home "), "home", 1440, 900)},
               {{"home",
                 {{.id = "1:1", .name = hostile("Root "), .type = "FRAME", .depth = 0, .child_count = 2},
                  {.id = "1:2",
                   .name = "Note",
                   .type = "TEXT",
                   .parent_id = "1:1",
                   .depth = 1,
                   .characters = "two\nlines\tx\x1b[2J",
                   .font_family = hostile("Inter "),
                   .font_size = 16.0},
                  {.id = "1:3",
                   .name = std::string(36, 'n') + "\x1b]0;owned\x07",
                   .type = "RECTANGLE",
                   .parent_id = "1:1",
                   .depth = 1}}}});
    put_file(sb.project() / ".fenwix" / "figma" / "home" / "sections" / "shot\x1b[2J.png", "png");
}

TEST(OutsideText, ControlCharactersReachTheTerminalOnlyAsVisibleText) {
    struct Case {
        const char* what;
        std::function<RunResult()> run;
        std::vector<std::string> out, err;  // texts each stream shows, styling aside
    };
    // The text keeps its line break and tab literally, while the ESC after them is shown as \x1b.
    const std::string tree_lines = "Frame: \"" + shown("Home ") +
                                   "\" (1:1) — 3 nodes\n"
                                   "  Size: 1440x900\n"
                                   "  Section screenshots: shot\\x1b[2J.png\n"
                                   "\n"
                                   "FRAME " +
                                   shown("Root ") +
                                   " 1:1 (2 children)\n"
                                   "  TEXT Note 1:2 \"two\nlines\tx\\x1b[2J\"\n";
    const Case cases[] = {
        {"sync's file-name line",
         [] {
             SyncProject p(hostile_document());
             return p.run({"sync"}, styled());
         },
         {"  → \"" + shown("File ") + "\" (version: 1234567890)\n"},
         {}},
        {"tree",
         [] {
             Sandbox sb;
             put_hostile_frame(sb);
             return sb.run({"tree", "home"}, styled());
         },
         {tree_lines + "  RECT " + std::string(36, 'n') + "\\x1b... 1:3\n"},
         {}},
        {"tree --verbose",
         [] {
             Sandbox sb;
             put_hostile_frame(sb);
             return sb.run({"tree", "home", "--verbose"}, styled());
         },
         {tree_lines + "    font: " + shown("Inter ") + " 16px\n"},
         {}},
        {"show's Rendering line",
         [] {
             FakeFigma fake;
             Sandbox sb;
             sb.set_api_base(fake.api_base());
             signed_in_project(sb);
             FakeDocument doc;
             doc.pages = {FakePage{"0:1", "Page 1", {FakeNode("10:0", "A", "FRAME", {FakeNode("10:1", "Top")})}}};
             fake.set_document(doc);
             put_synced(
                 sb.project(), {frame_entry("10:0", "A", "a")},
                 {{"a",
                   {{.id = "10:0", .name = "A", .type = "FRAME"},
                    {.id = "10:1", .name = hostile("Top "), .type = "INSTANCE", .parent_id = "10:0", .depth = 1}}}});
             return sb.run({"show", "top"}, styled());
         },
         {"Rendering " + shown("Top ") + " (10:1)...\n"},
         {}},
        {"an error body that is not JSON",
         [] {
             FakeFigma fake;
             Sandbox sb;
             sb.set_api_base(fake.api_base());
             signed_in_project(sb);
             // A 500 answer whose HTML body holds the payload; the body is quoted on stderr with
             // its controls escaped.
             fake.set_reply("/v1/files/FILEKEY", Reply::error(500, "<html>" + kHostile + "</html>"));
             return sb.run({"sync"}, styled());
         },
         {},
         {"  Response: <html>" + kShown + "</html>\n"}},
        {"an error naming the file key of the project file",
         [] {
             FakeFigma fake;
             Sandbox sb;
             sb.set_api_base(fake.api_base());
             // The fake has no file with this key, so the error names it, escaped.
             signed_in_project(sb, "KEY\x1b[2J");
             return sb.run({"sync"}, styled());
         },
         {},
         {"files/KEY\\x1b[2J: not found"}},
        {"status's handle",
         [] {
             FakeFigma fake;
             Sandbox sb;
             sb.set_api_base(fake.api_base());
             signed_in_project(sb);
             // Only the handle is set, so the id shown is the one that FakeUser leaves as "ada" by
             // default.
             fake.set_user(FakeUser{.handle = hostile("Ada ")});
             return sb.run({"status"}, styled());
         },
         {"  Auth: Logged in as " + shown("Ada ") + " (ada)\n"},
         {}},
        {"login's code, address and e-mail",
         [] {
             Sandbox sb;
             FakeSignIn service;
             FakeOpener opener;
             SignInGrant grant;
             grant.user_code = hostile("WDJB ");
             grant.verification_uri = hostile("/device");
             grant.email = hostile("grace@example.com ");
             service.set_grant(grant);
             RunOptions o = styled();
             o.env["PATH"] = opener.path();
             RunResult r = sb.run({"login", "--server", service.origin()}, o);
             // The grant's address holds control characters, so no opener is started and a warning
             // goes to stderr instead.
             EXPECT_EQ(opener.calls(), std::vector<std::string>{});
             return r;
         },
         {"  Your code: " + shown("WDJB ") + "\n", "  Opening browser to http://127.0.0.1:",
          shown("/device") + "?code=" + shown("WDJB ") + "\n  Approve", "  Open this URL manually: http://127.0.0.1:",
          "  Done! Authenticated as " + shown("grace@example.com ") + "\n"},
         {"  Warning: Could not open browser: the address is not a plain http or https address, so no URL "
          "opener was started\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = c.run();
        EXPECT_TRUE(only_own_styling(r.out));
        EXPECT_TRUE(only_own_styling(r.err));
        // At least one own colour sequence must be present, so the checks above do not pass merely
        // because styling is off.
        EXPECT_NE(r.out.find("\x1b["), std::string::npos) << "the program's own styling is kept";
        for (const auto& text : c.out) EXPECT_NE(plain(r.out).find(text), std::string::npos) << text << "\n" << r.out;
        for (const auto& text : c.err) EXPECT_NE(plain(r.err).find(text), std::string::npos) << text << "\n" << r.err;
    }
}

TEST(OutsideText, BytesThatAreNotUtf8ReachTheTerminalOnlyAsVisibleText) {
    // A folder name that imitates the program's own style mark, then hidden text.
    const std::string folder = "app\xff[8mhidden";
    // Each call builds a case that runs init in a folder whose name holds 0xFF, a byte that is
    // invalid UTF-8, with the given environment.
    auto init_in_folder = [folder](std::map<std::string, std::string> env) {
        return [folder, env] {
            FakeFigma fake;
            fake.set_document(FakeDocument{});
            Sandbox sb;
            sb.set_api_base(fake.api_base());
            signed_in_project(sb);
            RunOptions o;
            o.env = env;
            o.cwd = sb.project() / folder;
            std::filesystem::create_directories(*o.cwd);
            return sb.run({"init", "--figma", "FILEKEY"}, o);
        };
    };
    struct Case {
        const char* what;
        std::function<RunResult()> run;
        bool styled;
        std::string out, err;  // what a stream shows, styling aside
    };
    const Case cases[] = {
        {"init in a folder named with the style mark", init_in_folder({}), false, "app\\xff[8mhidden\n", ""},
        {"the same with NO_COLOR", init_in_folder({{"NO_COLOR", "1"}}), false, "app\\xff[8mhidden\n", ""},
        {"the same with CLICOLOR_FORCE", init_in_folder({{"CLICOLOR_FORCE", "1"}}), true, "app\\xff[8mhidden\n", ""},
        {"a snapshot redirected to a host name that curl decodes to 8-bit CSI",
         [] {
             FakeFigma fake;
             Sandbox sb;
             sb.set_api_base(fake.api_base());
             signed_in_project(sb);
             FakeDocument doc;
             doc.pages = {FakePage{"0:1", "Page 1", {FakeNode("10:0", "A", "FRAME")}}};
             fake.set_document(doc);
             // The host name carries the CSI byte percent-encoded. The expected error shows it
             // decoded, lowercased and escaped as \x9b.
             fake.set_reply("/img/render-10-0@2.png", Reply::redirect("http://%9b2J%9b31mx.invalid/a"));
             put_synced(sb.project(), {frame_entry("10:0", "A", "a")},
                        {{"a", {{.id = "10:0", .name = "A", .type = "FRAME"}}}});
             return sb.run({"show", "10:0"});
         },
         false, "", "error sending request for url (http://\\x9b2j\\x9b31mx.invalid/a)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = c.run();
        EXPECT_TRUE(only_own_styling(r.out));
        EXPECT_TRUE(only_own_styling(r.err));
        // The folder name's imitation must never turn into a real conceal sequence.
        EXPECT_EQ(r.out.find("\x1b[8m"), std::string::npos) << r.out;
        // ESC may appear on stdout only when styling was forced.
        EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.styled) << r.out;
        EXPECT_NE(plain(r.out).find(c.out), std::string::npos) << c.out << "\n" << r.out;
        EXPECT_NE(plain(r.err).find(c.err), std::string::npos) << c.err << "\n" << r.err;
    }
}

TEST(OutsideText, JsonOutputsAndFilesOnDiskKeepTheExactText) {
    SyncProject p(hostile_document());
    p.fake.set_user(FakeUser{.handle = hostile("Ada ")});
    ASSERT_EQ(p.sync().status, 0);

    auto manifest = figma::types::read_manifest(p.read("manifest.json"));
    ASSERT_TRUE(manifest) << manifest.error().message();
    EXPECT_EQ(manifest->file_name, hostile("File "));
    ASSERT_EQ(manifest->frames.size(), 1u);
    EXPECT_EQ(manifest->frames[0].name, hostile("Home "));
    EXPECT_EQ(manifest->frames[0].page_name, hostile("Page "));
    auto nodes = figma::types::read_flat_nodes(p.read(manifest->frames[0].slug + "/nodes.json"));
    ASSERT_TRUE(nodes) << nodes.error().message();
    ASSERT_EQ(nodes->size(), 2u);
    EXPECT_EQ((*nodes)[0].name, hostile("Home "));
    EXPECT_EQ((*nodes)[1].characters, hostile("two\nlines\t"));

    // JSON escapes the C0 characters itself and carries the others as they are.
    const std::string json_text =
        "\\u001b]52;c;aGk=\\u0007\\u001b[2J\\u001b]0;owned\\u0007\xc2\x9b"
        "31m\x7f";
    struct Case {
        std::vector<std::string> args;
        std::string holds;
    };
    const Case cases[] = {
        {{"tree", "home", "--json"}, "\"name\": \"Home " + json_text + "\""},
        {{"tree", "home", "--json"}, "\"text\": \"two\\nlines\\t" + json_text + "\""},
        {{"status", "--json"}, "\"handle\": \"Ada " + json_text + "\""},
        {{"show", "home", "--json"}, "\"nodeName\":\"Home " + json_text + "\""},
    };
    for (const auto& c : cases) {
        const RunResult r = p.run(c.args, styled());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.holds), std::string::npos) << c.args[0] << ": " << r.out;
        // Terminal-style \x escapes must never appear in JSON output, even with styling forced.
        EXPECT_EQ(r.out.find("\\x1b"), std::string::npos) << c.args[0] << ": " << r.out;
    }
}

// Wide enough for the longest line shown.
PtyOptions wide_terminal() {
    // 160 columns fit the longest row, so rows are not wrapped and can be compared whole.
    PtyOptions options;
    options.rows = 30;
    options.columns = 160;
    return options;
}

TEST(OutsideText, SyncOnATerminalNeitherClearsTheScreenNorSetsTheTitle) {
    SyncProject p(hostile_document());
    PtySession s(p.sandbox, {"sync"}, wide_terminal());
    ASSERT_EQ(s.wait_exit(), 0) << s.screen();
    // An empty scroll-back history and an empty title show that the clear and title sequences had
    // no effect.
    EXPECT_TRUE(s.history().empty()) << s.history().front();
    EXPECT_EQ(s.title(), "");
    const auto rows = s.rows();
    ASSERT_GE(rows.size(), 6u) << s.screen();
    EXPECT_EQ(rows[0], "Fetching Figma file...");
    EXPECT_EQ(rows[1], "  → \"" + shown("File ") + "\" (version: 1234567890)");
    // Row 5 is the frame's summary line, with its name escaped like the file name above.
    EXPECT_EQ(rows[5], "  → " + shown("Home ") + " (2 nodes, 0 sections)");
    EXPECT_EQ(s.look_of("Done!").foreground, 2);
}

TEST(OutsideText, FramePickerShowsNamesWithTheirControlCharactersVisible) {
    FakeDocument doc = hostile_document();
    doc.pages[0].children.push_back(frame("1:5", "About"));
    SyncProject p(doc);
    PtySession s(p.sandbox, {"sync", "-i"}, wide_terminal());
    ASSERT_TRUE(picker_shows(s, "Select frames to sync")) << s.screen();
    // Right arrow unfolds the page, showing both its frames.
    s.type("\x1b[C");  // unfold the page
    ASSERT_TRUE(picker_shows(s, "About")) << s.screen();
    EXPECT_TRUE(s.find("  └─ [ ] " + shown("Page ") + " (2)")) << s.screen();
    EXPECT_TRUE(s.find("     ├─ [ ] " + shown("Home ") + "  f00")) << s.screen();
    // Typing "/home" searches; the single match also shows its page name.
    s.type("/home");
    ASSERT_TRUE(picker_shows(s, "(1 matches)")) << s.screen();
    // The page name is cut to 28 characters before it is shown.
    EXPECT_TRUE(s.find("    [ ] " + shown("Home ") + "  · Page \\x1b]52;c;aGk=\\x07\\x1b[2J\\x1b]0;ow…  f00"))
        << s.screen();
    EXPECT_EQ(s.title(), "");
    // Escape leaves the search, and q then quits the picker with status 0.
    s.type("\x1b");
    ASSERT_TRUE(picker_shows(s, "Select frames to sync")) << s.screen();
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
}

TEST(OutsideText, AccountPickerShowsAnEmailWithItsControlCharactersVisible) {
    Sandbox sb;
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-a", "oauth", hostile("ada@example.com ")),
                       account("bob", "tok-b", "pat", "bob@example.com")};
    put_global_config(sb, global);
    // The picker lists ada first with its hostile e-mail; Enter removes ada.
    PtySession s(sb, {"logout"}, wide_terminal());
    ASSERT_TRUE(s.wait_for("bob@example.com")) << s.screen();
    EXPECT_TRUE(s.find("> ada — " + shown("ada@example.com ") + " [oauth]")) << s.screen();
    EXPECT_EQ(s.title(), "");
    s.type("\r");
    EXPECT_EQ(s.wait_exit(), 0) << s.screen();
    EXPECT_TRUE(s.find("Which account to remove?: ada — " + shown("ada@example.com ") + " [oauth]")) << s.screen();
}

TEST(OutsideText, AddressesThatAreNotPlainWebAddressesNeverReachTheOpener) {
    struct Case {
        const char* what;
        std::string user_code;
        std::string server;  // the service's own when empty
        std::string says;
    };
    const Case cases[] = {
        {"ESC in the code", "AB\x1b[2J", "", "  Open this URL manually: "},
        {"DEL in the code", "AB\x7f", "", "  Open this URL manually: "},
        {"a line break in the code", "AB\nCD", "", "  Open this URL manually: "},
        {"a file address", "AB", "file:///etc/passwd", "Could not reach file:///etc/passwd"},
        {"a script address", "AB", "javascript:alert(1)//", "Could not reach javascript:alert(1)//"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sb;
        FakeSignIn service;
        FakeOpener opener;
        SignInGrant grant;
        grant.user_code = c.user_code;
        service.set_grant(grant);
        RunOptions o;
        o.env["PATH"] = opener.path();
        // An empty server in the case means the fake service's own origin.
        const RunResult r = sb.run({"login", "--server", c.server.empty() ? service.origin() : c.server}, o);
        EXPECT_EQ(opener.calls(), std::vector<std::string>{});
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    // A plain address still goes to the opener.
    Sandbox sb;
    FakeSignIn service;
    FakeOpener opener;
    RunOptions o;
    o.env["PATH"] = opener.path();
    // With the fake grant's default code the device address is plain, so the opener gets exactly
    // one call.
    EXPECT_EQ(sb.run({"login", "--server", service.origin()}, o).status, 0);
    EXPECT_EQ(opener.calls(), std::vector<std::string>{"[" + service.origin() + "/device?code=WDJB-MJHT]"});
}

}  // namespace
}  // namespace fenwix::testing
