// `fenwix init` end to end: the real binary against the fake Figma API.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/pty.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

namespace fsys = std::filesystem;

// Tests compare the global file byte for byte with this text, or with this text plus binding(), so
// init must keep the stored text and only append its binding table.
const std::string kOneAccount =
    "config_version = 2\n"
    "default_account = \"ada\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"ada\"\n"
    "figma_token = \"tok-ada\"\n"
    "auth_type = \"pat\"\n"
    "user_email = \"ada@example.com\"\n";

// The default account "work" is a pat account and "studio" is an oauth account, so picking studio
// also changes the header that carries the token.
const std::string kTwoAccounts =
    "config_version = 2\n"
    "default_account = \"work\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"work\"\n"
    "figma_token = \"tok-work\"\n"
    "auth_type = \"pat\"\n"
    "user_email = \"w@work.io\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"studio\"\n"
    "figma_token = \"tok-studio\"\n"
    "auth_type = \"oauth\"\n"
    "user_email = \"s@studio.io\"\n";

// Expected when neither the marketplace nor the plugin is listed; kOneCommandNotice below is the
// form expected when only the marketplace is known.
const std::string kTwoCommandNotice =
    "\n"
    "  Note: Fenwix Claude plugin not detected.\n"
    "  The CLI needs its Claude Code plugin for /fenwix:dev, /fenwix:plan, etc.\n"
    "\n"
    "  Run these in your terminal:\n"
    "\n"
    "    claude plugin marketplace add fenwix-app/cli\n"
    "    claude plugin install fenwix\n";

const std::string kOneCommandNotice =
    "\n"
    "  Note: Fenwix Claude plugin not detected.\n"
    "  The CLI needs its Claude Code plugin for /fenwix:dev, /fenwix:plan, etc.\n"
    "\n"
    "  Run this in your terminal:\n"
    "\n"
    "    claude plugin install fenwix\n";

// The tests expect this on standard output with exit status 1, and nothing on standard error.
const std::string kNoAccountGuidance =
    "\n"
    "  Error: No Figma accounts found.\n"
    "\n"
    "  Run one of these first:\n"
    "\n"
    "    fenwix login  Sign in via fenwix.app\n"
    "    fenwix login --pat  Enter a Personal Access Token\n";

// The tests expect this text at the very end of every successful init transcript.
const std::string kNextLine = "\nNext: run fenwix sync to pull Figma data to disk\n";

// The tests expect this line first whenever the project's .fenwix exists, even when it is a plain
// file rather than a folder.
std::string warning_line(const Sandbox& sb) {
    return "Warning: .fenwix/ already exists in " + sb.project().string() + "\n";
}

fsys::path global_file(const Sandbox& sb) { return sb.home() / ".fenwix" / "config.toml"; }
fsys::path project_file(const Sandbox& sb) { return sb.project() / ".fenwix" / "config.toml"; }
fsys::path plugins_dir(const Sandbox& sb) { return sb.home() / ".claude" / "plugins"; }

// Creates the missing parent folders first; binary mode writes the text byte for byte, with no
// line-end translation.
void write(const fsys::path& path, const std::string& text) {
    fsys::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The plugin is installed, so no notice is printed.
void install_plugin(const Sandbox& sb) {
    // The quoted id "fenwix@fenwix-app" is what the notice checks for; the plugin-notice test
    // shows that a bare or longer id does not count.
    write(plugins_dir(sb) / "installed_plugins.json", R"({"plugins":{"fenwix@fenwix-app":[{"scope":"user"}]}})");
}

// The labels are padded so their values line up in one column.
std::string summary(const Sandbox& sb, const std::string& key, const std::string& flavor, const std::string& account) {
    return "\nDone! Initialized .fenwix/ in " + sb.project().string() + "\n  File key: " + key +
           "\n  Flavor:   " + flavor + "\n  Account:  " + account + "\n";
}

// Uses the project path as sb.project() spells it, so the exact comparisons need init to store
// that same text.
std::string binding(const Sandbox& sb, const std::string& account) {
    return "\n[[project_bindings]]\npath = \"" + sb.project().string() + "\"\naccount = \"" + account + "\"\n";
}

FakeDocument document(std::vector<FakePage> pages) {
    FakeDocument doc;
    doc.pages = std::move(pages);
    return doc;
}

// Gives ids "9:0" to "9:<count-1>" and names "Frame 0" onward; for example, frames(3) shows as "(3
// frames)" in the outline.
std::vector<FakeNode> frames(int count) {
    std::vector<FakeNode> out;
    for (int i = 0; i < count; ++i) out.emplace_back("9:" + std::to_string(i), "Frame " + std::to_string(i));
    return out;
}

// Cover (no frames) opens a section; Home and Settings sit under it; the divider is skipped.
FakeDocument cover_document() {
    // Settings holds one TEXT node and is still counted as "1 frames", so every direct child
    // counts. Totals trace: Home 3 plus Settings 1 gives 4 frames over 2 pages; the section and
    // the divider count as neither.
    return document({{"0:1", "Cover", {}},
                     {"0:2", "Home", frames(3)},
                     {"0:3", "---", {}},
                     {"0:4", "Settings", {FakeNode("4:1", "Note", "TEXT")}}});
}

const std::string kCoverOutline =
    "  └── Cover\n"
    "      ├── Home (3 frames)\n"
    "      └── Settings (1 frames)\n"
    "\n"
    "  2 pages, 4 frames\n";

std::vector<FakePage> one_page() { return {{"0:1", "Home", frames(1)}}; }

const std::string kOnePageOutline =
    "  └── Home (1 frames)\n"
    "\n"
    "  1 pages, 1 frames\n";

// A sandbox whose binary talks to its own fake, which serves `pages` as FILEKEY,
// with the global configuration file holding `global`.
struct InitSetup {
    Sandbox sb;
    FakeFigma fake;

    // Writes the global file before any run, so every test built on this starts with an account
    // unless it passes another text.
    explicit InitSetup(std::vector<FakePage> pages = one_page(), const std::string& global = kOneAccount) {
        fake.set_document(document(std::move(pages)));
        sb.set_api_base(fake.api_base());
        write(global_file(sb), global);
    }
};

TEST(Init, NewcomerWithOneAccountBindsTheProjectFromAFileUrl) {
    InitSetup setup(cover_document().pages);
    auto& [sb, fake] = setup;
    // The fake accepts only this token, so a successful run proves that the account's token was
    // the one sent.
    fake.require_token("tok-ada");

    // The key is taken from the path segment after /design/; the slug and the node-id query have
    // no effect.
    RunResult r = sb.run({"init", "--figma", "https://www.figma.com/design/FILEKEY/Test-File?node-id=1-2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // No plugin is installed here, so the two-command notice sits between the summary and the Next
    // line; with no --flavor given, the flavor is react-shadcn.
    EXPECT_EQ(r.out, "Validating Figma file... \"Test File\"\n" + kCoverOutline +
                         summary(sb, "FILEKEY", "react-shadcn", "ada") + kTwoCommandNotice + kNextLine);

    // The project file holds only the key and the flavor; the chosen account is kept as a binding
    // in the global file.
    EXPECT_EQ(slurp(project_file(sb)), "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");
    EXPECT_TRUE(fsys::is_directory(sb.project() / ".fenwix" / "figma"));
    EXPECT_TRUE(fsys::is_empty(sb.project() / ".fenwix" / "figma"));
    // Exact equality: the stored global text is kept and exactly one binding is appended after it.
    EXPECT_EQ(slurp(global_file(sb)), kOneAccount + binding(sb, "ada"));

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/v1/files/FILEKEY");
    // A depth of 2 asks Figma for the pages and their direct children only, which is all the
    // outline needs.
    EXPECT_EQ(requests[0].query, "depth=2");
    EXPECT_EQ(requests[0].header("X-Figma-Token"), "tok-ada");
    // A pat account sends its token in X-Figma-Token and never in Authorization.
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST(Init, SecondRunWarnsOverwritesTheProjectFileAndKeepsOneBinding) {
    InitSetup setup;
    auto& [sb, fake] = setup;
    install_plugin(sb);

    ASSERT_EQ(sb.run({"init", "--figma", "FILEKEY"}).status, 0);
    // Spaces around the key are trimmed, and a flavor containing a space is stored as given.
    RunResult r = sb.run({"init", "--figma", "  FILEKEY  ", "--flavor", "wordpress basecoat"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, warning_line(sb) + "Validating Figma file... \"Test File\"\n" + kOnePageOutline +
                         summary(sb, "FILEKEY", "wordpress basecoat", "ada") + kNextLine);
    EXPECT_EQ(slurp(project_file(sb)), "figma_file_key = \"FILEKEY\"\nflavor = \"wordpress basecoat\"\n");
    // Still exactly one binding after two runs: the binding for the same folder is replaced, not
    // added again.
    EXPECT_EQ(slurp(global_file(sb)), kOneAccount + binding(sb, "ada"));
}

TEST(Init, PageOutlineGroupsPagesUnderSectionsAndSkipsDividers) {
    struct Case {
        const char* what;
        std::vector<FakePage> pages;
        std::string outline;
    };
    // Trace of the second case: "Intro" has frames before any section, so it stays at the top. " ✨
    // → Design   System " has no frames and enough letters, so it opens a section with the
    // decoration and extra spaces removed. Buttons, Inputs and Forms sit under it, because "— 01
    // —" and "ab 12" are dividers. Archive and "Ünï" each open a section of their own. The totals
    // are 4 pages and 2+1+2+1 = 6 frames.
    const std::vector<Case> cases = {
        {"cover section with a divider inside", cover_document().pages, kCoverOutline},
        {"pages before the first section, empty sections, decoration",
         {{"0:1", "  Intro ", frames(2)},
          {"0:2", " \u2728 \u2192 Design   System ", {}},
          {"0:3", "**Buttons", frames(1)},
          {"0:4", "\u21b3 Inputs", {FakeNode("5:1", "Label", "TEXT"), FakeNode("5:2", "", "GROUP")}},
          {"0:5", "— 01 —", {}},  // no letters: a divider, the section stays open
          {"0:6", "ab 12", {}},   // two letters: still a divider
          {"0:7", "Forms", frames(1)},
          {"0:8", "Archive", {}},
          {"0:9", "Ünï", {}}},  // three letters beyond ASCII: a section
         "  ├── Intro (2 frames)\n"
         "  ├── Design System\n"
         "  │   ├── Buttons (1 frames)\n"
         "  │   ├── Inputs (2 frames)\n"
         "  │   └── Forms (1 frames)\n"
         "  ├── Archive\n"
         "  └── Ünï\n"
         "\n"
         "  4 pages, 6 frames\n"},
        {"a page after a section ends the outline inside it",
         {{"0:1", "Home", frames(2)}, {"0:2", "Flows", {}}, {"0:3", "Checkout", frames(4)}},
         "  ├── Home (2 frames)\n"
         "  └── Flows\n"
         "      └── Checkout (4 frames)\n"
         "\n"
         "  2 pages, 6 frames\n"},
        {"no pages", {}, "\n  0 pages, 0 frames\n"},
    };
    // Each case gets its own setup; the plugin is installed, so the expected output has no notice.
    for (const Case& c : cases) {
        InitSetup setup(c.pages);
        auto& sb = setup.sb;
        install_plugin(sb);

        RunResult r = sb.run({"init", "--figma", "FILEKEY"});
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "Validating Figma file... \"Test File\"\n" + c.outline +
                             summary(sb, "FILEKEY", "react-shadcn", "ada") + kNextLine)
            << c.what;
    }
}

TEST(Init, WithoutAnAccountPrintsTheGuidanceAndWritesNothing) {
    Sandbox sb;
    FakeFigma fake;
    sb.set_api_base(fake.api_base());

    // The /file/ form of URL is accepted as well, but the missing account stops the run before any
    // request is made.
    RunResult r = sb.run({"init", "--figma", "https://www.figma.com/file/FILEKEY/x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kNoAccountGuidance);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(fsys::exists(sb.project() / ".fenwix"));
    EXPECT_FALSE(fsys::exists(sb.home() / ".fenwix"));

    // A stored file without accounts is left as it was, after the warning for .fenwix.
    const std::string empty = "config_version = 2\n";
    write(global_file(sb), empty);
    // A plain file where the folder would go: the warning is still printed, and the file must stay
    // as it was.
    write(sb.project() / ".fenwix", "not a folder");
    r = sb.run({"init", "--figma", "FILEKEY"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, warning_line(sb) + kNoAccountGuidance);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(slurp(global_file(sb)), empty);
    EXPECT_TRUE(fsys::is_regular_file(sb.project() / ".fenwix"));
    // Neither run reached the fake, because the account check comes before the file check.
    EXPECT_TRUE(fake.requests().empty());
}

// On a terminal the key is asked for before accounts are looked at, so the prompt and the typed
// key appear above the guidance.
TEST(Init, WithoutAnAccountAsksForTheFileFirstOnATerminal) {
    Sandbox sb;
    PtySession pty(sb, {"init"});
    ASSERT_TRUE(pty.wait_for("Figma file URL or key:")) << pty.screen();
    pty.type("FILEKEY\r");
    EXPECT_EQ(pty.wait_exit(), 1);
    std::string guidance = kNoAccountGuidance;
    guidance.pop_back();  // the screen has no last line break
    EXPECT_EQ(pty.screen(), "Figma file URL or key: FILEKEY\n" + guidance);
    EXPECT_FALSE(fsys::exists(sb.project() / ".fenwix"));
    EXPECT_FALSE(fsys::exists(sb.home() / ".fenwix"));
}

TEST(Init, WithoutATerminalTheFilePromptFailsBeforeAnythingIsWritten) {
    Sandbox sb;
    write(global_file(sb), kOneAccount);
    RunResult r = sb.run({"init"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The prompt refuses to run because standard error is not a terminal, and the run exits 1
    // before anything is read or written.
    EXPECT_EQ(r.err, "Error: The prompt \"Figma file URL or key\" needs a terminal, but standard error is not one.\n");
    EXPECT_FALSE(fsys::exists(sb.project() / ".fenwix"));
    EXPECT_EQ(slurp(global_file(sb)), kOneAccount);
}

TEST(Init, TwoAccountsBindThePickedOneAndReadTheFileWithItsToken) {
    InitSetup setup(one_page(), kTwoAccounts);
    auto& [sb, fake] = setup;
    fake.require_token("tok-studio");
    // An older binding of this directory to the default account is replaced.
    write(global_file(sb), kTwoAccounts + binding(sb, "work"));
    install_plugin(sb);

    PtyOptions options;
    // A 30-row screen; screen() is compared whole further down.
    options.rows = 30;
    PtySession pty(sb, {"init"}, options);
    ASSERT_TRUE(pty.wait_for("Figma file URL or key:")) << pty.screen();
    // The spaces around the input are trimmed; a /file/ URL with no slug and a query still yields
    // FILEKEY.
    pty.type("  https://www.figma.com/file/FILEKEY?t=1  \r");
    ASSERT_TRUE(pty.wait_for("> work (default)")) << pty.screen();
    EXPECT_EQ(pty.screen(),
              "Figma file URL or key:   https://www.figma.com/file/FILEKEY?t=1\n"
              "Which Figma account for this project?:\n"
              "> work (default) — w@work.io [pat]\n"
              "  studio — s@studio.io [oauth]");
    // ESC [ B is the down-arrow key sequence, which moves the picker's marker from work to studio.
    pty.type("\x1b[B");
    ASSERT_TRUE(pty.wait_for("> studio")) << pty.screen();
    pty.type("\r");
    ASSERT_EQ(pty.wait_exit(), 0) << pty.screen();

    // Once an account is chosen, the picker lines are replaced by the answer on the prompt's own
    // line.
    EXPECT_EQ(pty.screen(),
              "Figma file URL or key:   https://www.figma.com/file/FILEKEY?t=1\n"
              "Which Figma account for this project?: studio — s@studio.io [oauth]\n"
              "Validating Figma file... \"Test File\"\n"
              "  └── Home (1 frames)\n"
              "\n"
              "  1 pages, 1 frames\n"
              "\n"
              "Done! Initialized .fenwix/ in " +
                  sb.project().string() +
                  "\n"
                  "  File key: FILEKEY\n"
                  "  Flavor:   react-shadcn\n"
                  "  Account:  studio\n"
                  "\n"
                  "Next: run fenwix sync to pull Figma data to disk");
    EXPECT_TRUE(pty.terminal_sane());
    EXPECT_EQ(slurp(global_file(sb)), kTwoAccounts + binding(sb, "studio"));
    EXPECT_EQ(slurp(project_file(sb)), "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/files/FILEKEY");
    // The oauth account sends "Bearer <token>" in Authorization and nothing in X-Figma-Token.
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-studio");
    EXPECT_EQ(requests[0].header("X-Figma-Token"), std::nullopt);
}

TEST(Init, UnreadableFileShowsTheFailureAndCreatesNothing) {
    InitSetup setup;
    auto& sb = setup.sb;

    RunResult r = sb.run({"init", "--figma", "https://www.figma.com/design/NOPE/Other"});
    const std::string message =
        "files/NOPE: not found — check the URL or token permissions\n"
        "  Response: {\"status\":404,\"err\":\"Not found\"}";
    EXPECT_EQ(r.status, 1);
    // The failure is printed twice: after the progress text on standard output, and as an Error
    // line on standard error.
    EXPECT_EQ(r.out, "Validating Figma file... Failed: " + message + "\n");
    EXPECT_EQ(r.err, "Error: " + message + "\n");
    EXPECT_FALSE(fsys::exists(sb.project() / ".fenwix"));
    EXPECT_EQ(slurp(global_file(sb)), kOneAccount);
}

TEST(Init, TheFileCheckIsShownBeforeFigmaAnswers) {
    InitSetup setup;
    auto& [sb, fake] = setup;
    // Holds the 404 reply back for 3000 ms.
    fake.enqueue("/v1/files/SLOW",
                 Reply::error(404, R"({"status":404,"err":"Not found"})").delayed(std::chrono::milliseconds(3000)));

    PtySession pty(sb, {"init", "--figma", "SLOW"});
    // Waiting at most 2500 ms, less than the reply's delay, proves the progress text reaches the
    // screen while the request is still pending.
    EXPECT_TRUE(pty.wait_for("Validating Figma file...", std::chrono::milliseconds(2500))) << pty.screen();
    EXPECT_EQ(pty.find("Failed:"), std::nullopt);
    EXPECT_EQ(pty.wait_exit(), 1);
    EXPECT_TRUE(pty.find("Validating Figma file... Failed: files/SLOW: not found")) << pty.screen();
}

// Only the exact lower-case "oauth" selects Bearer; "OAuth" is treated like pat.
TEST(Init, OnlyTheExactOauthTypeSendsTheTokenAsBearer) {
    struct Case {
        const char* auth_type;
        const char* header;
        const char* value;
    };
    const Case cases[] = {
        {"oauth", "Authorization", "Bearer tok-one"},
        {"OAuth", "X-Figma-Token", "tok-one"},
        {"pat", "X-Figma-Token", "tok-one"},
    };
    for (const Case& c : cases) {
        // A global file with no config_version or default_account is still read and its single
        // account used.
        const std::string global = std::string("[[accounts]]\nname = \"one\"\nfigma_token = \"tok-one\"\n") +
                                   "auth_type = \"" + c.auth_type + "\"\n";
        InitSetup setup(one_page(), global);
        auto& [sb, fake] = setup;
        RunResult r = sb.run({"init", "--figma", "FILEKEY"});
        ASSERT_EQ(r.status, 0) << c.auth_type << "\n" << r.err;
        auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u) << c.auth_type;
        EXPECT_EQ(requests[0].header(c.header), c.value) << c.auth_type;
        const char* other = std::string_view(c.header) == "Authorization" ? "X-Figma-Token" : "Authorization";
        EXPECT_EQ(requests[0].header(other), std::nullopt) << c.auth_type;
    }
}

TEST(Init, AFileInPlaceOfTheProjectFolderFailsAfterTheWarning) {
    InitSetup setup;
    auto& [sb, fake] = setup;
    write(sb.project() / ".fenwix", "x");

    RunResult r = sb.run({"init", "--figma", "FILEKEY"});
    EXPECT_EQ(r.status, 1);
    // The Figma check still runs and prints the outline; the failure comes only when .fenwix/figma
    // is created.
    EXPECT_EQ(r.out, warning_line(sb) + "Validating Figma file... \"Test File\"\n" + kOnePageOutline);
    EXPECT_EQ(r.err, "Error: Failed to create .fenwix/figma/\n\nCaused by:\n    Not a directory (os error 20)\n");
    // The file standing in for the folder is left untouched, and no binding is written.
    EXPECT_EQ(slurp(sb.project() / ".fenwix"), "x");
    EXPECT_EQ(slurp(global_file(sb)), kOneAccount);
}

TEST(Init, RefusesTheHomeDirectoryItselfBeforeWritingAnything) {
    InitSetup setup;
    auto& [sb, fake] = setup;
    // The same home reached through a link: the check compares folders, not path text.
    const fsys::path link = sb.project() / "home-link";
    // Makes a second path to the home through a link inside the project, for HOME in the second
    // case.
    fsys::create_directory_symlink(sb.home(), link);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {"with a file key", {"init", "--figma", "FILEKEY"}, {}},
        {"before asking for the key, HOME a link", {"init"}, {{"HOME", link.string()}}},
    };
    // The message shows sb.home() as spelled, not the link given as HOME.
    const std::string expected_err = "Error: Cannot initialize a project in your home directory (" +
                                     sb.home().string() +
                                     "): its .fenwix/ folder holds the global configuration with your accounts. "
                                     "Run `fenwix init` in a project directory.\n";
    for (const Case& c : cases) {
        RunOptions run;
        run.env = c.env;
        run.cwd = sb.home();
        RunResult r = sb.run(c.args, run);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err, expected_err) << c.what;
        EXPECT_EQ(slurp(global_file(sb)), kOneAccount) << c.what;
        EXPECT_FALSE(fsys::exists(sb.home() / ".fenwix" / "figma")) << c.what;
    }
    // Neither refused case reached Figma.
    EXPECT_TRUE(fake.requests().empty());

    // A folder below home is an ordinary project.
    install_plugin(sb);
    fsys::create_directories(sb.home() / "app");
    RunOptions in_app;
    in_app.cwd = sb.home() / "app";
    RunResult r = sb.run({"init", "--figma", "FILEKEY"}, in_app);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(sb.home() / "app" / ".fenwix" / "config.toml"),
              "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n");
}

TEST(Init, RefusedForTheGlobalConfigurationFileCreatesNothing) {
    struct Case {
        const char* what;
        bool from_above_home;  // run in the folder that holds home and the project
        bool link_folder;      // .fenwix links to ~/.fenwix; else its config.toml links to the global file
    };
    const Case cases[] = {
        {"the project folder a link to ~/.fenwix", false, true},
        {"the project file a link to the global file", false, false},
        {"~/.fenwix reached by a link inside the project", true, true},
    };
    for (const Case& c : cases) {
        InitSetup setup;
        auto& [sb, fake] = setup;
        // Either the project folder, or the folder above home that holds both home and the
        // project.
        const fsys::path root = c.from_above_home ? sb.home().parent_path() : sb.project();
        if (c.link_folder) {
            // The relative target resolves from root, so it reaches ~/.fenwix only because the
            // home folder under root is named "home".
            fsys::create_directory_symlink(c.from_above_home ? fsys::path("home/.fenwix") : sb.home() / ".fenwix",
                                           root / ".fenwix");
        } else {
            fsys::create_directories(root / ".fenwix");
            fsys::create_symlink(global_file(sb), root / ".fenwix" / "config.toml");
        }
        RunOptions run;
        run.cwd = root;
        RunResult r = sb.run({"init", "--figma", "FILEKEY"}, run);
        EXPECT_EQ(r.status, 1) << c.what;
        // The warning and the full Figma check happen before the refusal, so the run fails late
        // but still writes nothing.
        EXPECT_EQ(r.out, "Warning: .fenwix/ already exists in " + root.string() +
                             "\nValidating Figma file... \"Test File\"\n" + kOnePageOutline)
            << c.what;
        EXPECT_EQ(r.err, "Error: " + (root / ".fenwix" / "config.toml").string() +
                             " leads to the global configuration file " + global_file(sb).string() +
                             ": a fenwix project needs a .fenwix folder of its own.\n")
            << c.what;
        EXPECT_EQ(slurp(global_file(sb)), kOneAccount) << c.what;
        // Each folder must end up holding only config.toml; in the folder-link cases both listings
        // read the same folder through the link.
        std::vector<std::string> in_global_folder, in_project_folder;
        for (const auto& e : fsys::directory_iterator(sb.home() / ".fenwix")) {
            in_global_folder.push_back(e.path().filename().string());
        }
        for (const auto& e : fsys::directory_iterator(root / ".fenwix")) {
            in_project_folder.push_back(e.path().filename().string());
        }
        EXPECT_EQ(in_global_folder, std::vector<std::string>{"config.toml"}) << c.what;
        EXPECT_EQ(in_project_folder, std::vector<std::string>{"config.toml"}) << c.what;
    }
}

TEST(Init, PluginNoticeDependsOnWhatTheClaudeListsName) {
    // What stands at the installed list's path instead of a file.
    enum class Special { none, folder, fifo };
    struct Case {
        const char* what;
        std::optional<std::string> marketplaces;  // known_marketplaces.json
        std::optional<std::string> installed;     // installed_plugins.json
        Special special;
        std::string notice;
    };
    // A listing in which the plugin is installed; it is also written into the folder in the folder
    // case.
    const std::string installed = R"({"version":2,"plugins":{"fenwix@fenwix-app":[{"scope":"user"}]}})";
    const std::string known = R"({"fenwix-app":{"source":{"source":"github","repo":"fenwix-app/cli"}}})";
    const Case cases[] = {
        {"installed", std::nullopt, installed, Special::none, ""},
        {"installed and known", known, installed, Special::none, ""},
        {"marketplace known only", known, std::nullopt, Special::none, kOneCommandNotice},
        {"neither list", std::nullopt, std::nullopt, Special::none, kTwoCommandNotice},
        {"names without their quotes", "fenwix-app", "fenwix@fenwix-app", Special::none, kTwoCommandNotice},
        {"a longer plugin id", R"({"fenwix-app-beta":{}})", R"({"fenwix@fenwix-app-beta":[]})", Special::none,
         kTwoCommandNotice},
        {"installed list not UTF-8", known, installed + "\xff\xfe", Special::none, kOneCommandNotice},
        {"installed list is a folder", known, std::nullopt, Special::folder, kOneCommandNotice},
        {"installed list is a pipe nobody writes", known, std::nullopt, Special::fifo, kOneCommandNotice},
    };
    for (const Case& c : cases) {
        InitSetup setup;
        auto& sb = setup.sb;
        if (c.marketplaces) write(plugins_dir(sb) / "known_marketplaces.json", *c.marketplaces);
        if (c.installed) write(plugins_dir(sb) / "installed_plugins.json", *c.installed);
        const fsys::path installed_path = plugins_dir(sb) / "installed_plugins.json";
        if (c.special == Special::folder) {
            fsys::create_directories(installed_path);
            write(installed_path / "x", installed);
        }
        if (c.special == Special::fifo) {
            // A pipe that nobody writes to would block a plain read; the run must still finish
            // within the shortened timeout.
            ASSERT_EQ(::mkfifo(installed_path.c_str(), 0600), 0);
        }
        // slurp gives an empty string when the file is missing, so this also checks that init
        // never creates the marketplace list.
        const std::string before_marketplaces = slurp(plugins_dir(sb) / "known_marketplaces.json");

        RunOptions quick;
        quick.timeout_seconds = 10;
        RunResult r = sb.run({"init", "--figma", "FILEKEY"}, quick);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out, "Validating Figma file... \"Test File\"\n" + kOnePageOutline +
                             summary(sb, "FILEKEY", "react-shadcn", "ada") + c.notice + kNextLine)
            << c.what;
        EXPECT_EQ(slurp(plugins_dir(sb) / "known_marketplaces.json"), before_marketplaces) << c.what;
    }
}

// The look of one character: the first one of `text` on the screen.
CellLook look(const PtySession& pty, std::string_view text) {
    // find gives the row and column of the text's first character.
    auto at = pty.find(text);
    EXPECT_TRUE(at) << "not on screen: " << text << "\n" << pty.screen();
    // On a miss the failure is recorded and a default look is returned, so the checks that follow
    // still run.
    return at ? pty.look_at(at->first, at->second) : CellLook{};
}

// Colour numbers as in the standard ANSI palette, where red is 1, green 2, yellow 3 and cyan 6.
constexpr int kRed = 1, kGreen = 2, kYellow = 3, kCyan = 6;

TEST(Init, LinesAreStyledWhenColourIsForced) {
    InitSetup setup({{"0:1", "Cover", {}}, {"0:2", "Home", frames(1)}});
    auto& sb = setup.sb;
    // The folder exists beforehand, so the run prints the Warning line whose style is checked.
    fsys::create_directories(sb.project() / ".fenwix");

    PtyOptions options;
    options.rows = 40;
    options.run.env["CLICOLOR_FORCE"] = "1";
    {
        PtySession pty(sb, {"init", "--figma", "FILEKEY"}, options);
        ASSERT_EQ(pty.wait_exit(), 0) << pty.screen();
        CellLook warning = look(pty, "Warning:");
        EXPECT_EQ(warning.foreground, kYellow);
        EXPECT_FALSE(warning.bold);
        EXPECT_EQ(look(pty, "\"Test File\"").foreground, kGreen);
        // A section name is bold, while a page line below it has neither bold nor a colour.
        EXPECT_TRUE(look(pty, "Cover").bold);
        CellLook page = look(pty, "Home (1");
        EXPECT_FALSE(page.bold);
        EXPECT_EQ(page.foreground, std::nullopt);
        CellLook done = look(pty, "Done!");
        EXPECT_TRUE(done.bold);
        EXPECT_EQ(done.foreground, kGreen);
        auto account = pty.find("Account:  ada");
        ASSERT_TRUE(account);
        // An offset of 10 skips "Account:  " and lands on the account name, which must be cyan.
        EXPECT_EQ(pty.look_at(account->first, account->second + 10).foreground, kCyan);
        CellLook note = look(pty, "Note:");
        EXPECT_TRUE(note.bold);
        EXPECT_EQ(note.foreground, kYellow);
        EXPECT_TRUE(look(pty, "/fenwix:dev").bold);
        EXPECT_TRUE(look(pty, "claude plugin install fenwix").bold);
        EXPECT_TRUE(look(pty, "fenwix sync").bold);
        EXPECT_FALSE(look(pty, "Next:").bold);
    }
    {
        PtySession pty(sb, {"init", "--figma", "NOPE"}, options);
        ASSERT_EQ(pty.wait_exit(), 1) << pty.screen();
        EXPECT_EQ(look(pty, "Failed: files/NOPE").foreground, kRed);
        // Only the failure text is red; the progress prefix keeps the default colour.
        EXPECT_EQ(look(pty, "Validating").foreground, std::nullopt);
    }
    {
        // A fresh sandbox with no global file, so the run ends with the no-account guidance.
        Sandbox empty;
        PtySession pty(empty, {"init", "--figma", "FILEKEY"}, options);
        ASSERT_EQ(pty.wait_exit(), 1) << pty.screen();
        CellLook error = look(pty, "Error:");
        EXPECT_TRUE(error.bold);
        EXPECT_EQ(error.foreground, kRed);
        EXPECT_TRUE(look(pty, "fenwix login --pat").bold);
        // The command is bold, but the description after it is not.
        EXPECT_FALSE(look(pty, "Enter a Personal").bold);
    }
}

}  // namespace
}  // namespace fenwix::testing
