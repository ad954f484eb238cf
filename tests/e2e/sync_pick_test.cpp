// `fenwix sync` choosing its frames in the frame picker, through -i and through the
// safety gate: the real binary on a pseudo-terminal against the fake API, from the
// lines before the picker to the files the picked frames leave on disk.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/picker_screen.h"
#include "e2e/pty.h"
#include "e2e/sync_project.h"
#include "figma/types.h"

namespace fenwix::testing {
namespace {

using Ids = std::vector<std::vector<std::string>>;
using Files = std::set<std::string>;

const char* const kDown = "\x1b[B";
const char* const kRight = "\x1b[C";

const std::vector<std::string> kHead = {"Fetching Figma file...", "  → \"Test File\" (version: 1234567890)"};

// The end of the safety gate's introduction.
const std::string kGateHints =
    "\n"
    "  → Pick the frames you actually need below.\n"
    "    or cancel and re-run with --frame <name>, --page <name>, --node <id>, or --all to bypass.\n"
    "\n";

// Web (Hero f00, Footer f01) and Mobile (Profile f02, Menu f03).
FakeDocument two_pages() {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Hero"), frame("1:2", "Footer")}},
                 FakePage{"0:2", "Mobile", {frame("2:1", "Profile"), frame("2:2", "Menu")}}};
    return doc;
}

// 60 frames on Library, one on Other: a --page filter for Library still opens the gate.
FakeDocument library() {
    FakeDocument doc = frames_document(60, "Library");
    doc.pages.push_back(FakePage{"0:2", "Other", {frame("9:1", "Extra")}});
    return doc;
}

PtyOptions terminal() {
    PtyOptions options;
    options.rows = 30;
    options.columns = 110;
    return options;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The terminal as a user finds it after the picker: cursor shown, line editing back,
// and nothing of the picker left on the screen or in its scroll-back.
void expect_terminal_restored(const PtySession& s) {
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.terminal_sane());
    EXPECT_FALSE(s.find("Select frames")) << s.screen();
    for (const auto& line : s.history()) EXPECT_EQ(line.find("Select frames"), std::string::npos) << line;
}

std::string synced_screen(size_t fetched, size_t scanned, const std::vector<std::string>& frame_lines) {
    std::string lines;
    for (const auto& l : frame_lines) lines += "  → " + l + " (1 nodes, 0 sections)\n";
    return fmt::format(
        "  {0} frames to sync\n\n  Fetching {0} frames (1 batches)...\n{2}\nDone! Synced {0} frames to "
        ".fenwix/figma/\n\n→ Scanning {1} frames for image fills...\n\nDone! No IMAGE fills found in any frame\n\n"
        "Changes visible via: git diff .fenwix/",
        fetched, scanned, lines);
}

TEST(SyncPick, PickedFramesOfTwoPagesAreFetchedInPageOrderAndMergedIntoTheManifest) {
    SyncProject p(two_pages());
    ASSERT_EQ(p.sync({"--node", "1:1"}).status, 0);  // Hero, from an earlier run
    const std::string before = p.read("manifest.json");
    auto earlier = figma::types::read_manifest(before);
    ASSERT_TRUE(earlier);
    const size_t requests_before = p.fake.requests().size();

    PtySession s(p.sandbox, {"sync", "-i"}, terminal());
    ASSERT_TRUE(picker_shows(s, "Select frames to sync  0/4 selected")) << s.screen();
    // Mobile's Profile first, then Web's Footer.
    s.type(std::string("n") + kRight + kDown + " ");
    ASSERT_TRUE(picker_shows(s, "1/4 selected")) << s.screen();
    s.type(std::string("pp") + kRight + kDown + kDown + " ");
    ASSERT_TRUE(picker_shows(s, "2/4 selected")) << s.screen();
    // The picker has the screen to itself.
    EXPECT_EQ(s.screen(),
              "\n"
              "  Select frames to sync  2/4 selected\n"
              "\n"
              "  ├─ [ ] Web (2)\n"
              "  │   ├─ [ ] Hero  f00\n"
              "  │   └─ [x] Footer  f01\n"
              "  └─ [ ] Mobile (2)\n"
              "      ├─ [x] Profile  f02\n"
              "      └─ [ ] Menu  f03\n"
              "\n"
              "  ↑↓ navigate   space select   enter sync   q quit\n"
              "  →← expand     a all     / search     n/p section");
    s.type("\r");
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);

    // Then it is gone: the opening lines are back, and the sync's lines follow them.
    EXPECT_EQ(s.screen(), joined(kHead) + synced_screen(2, 3, {"Footer", "Profile"}));
    expect_terminal_restored(s);

    // Exactly the picked frames, in page order; the file request first.
    auto requests = p.fake.requests();
    ASSERT_GT(requests.size(), requests_before);
    EXPECT_EQ(requests[requests_before].path, "/v1/files/FILEKEY");
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), (Ids{{"1:1"}, {"1:2", "2:1"}}));
    EXPECT_EQ(requested_ids(p.fake, "/v1/images/FILEKEY"), (Ids{{"1:1"}, {"1:2", "2:1"}}));
    // Scoped: Hero's folder stays, and the manifest keeps its entry as it was.
    EXPECT_EQ(p.tree(), (Files{"hero/", "hero/nodes.json", "hero/reference.png", "footer/", "footer/nodes.json",
                               "footer/reference.png", "profile/", "profile/nodes.json", "profile/reference.png",
                               "manifest.json"}));
    auto merged = figma::types::read_manifest(p.read("manifest.json"));
    ASSERT_TRUE(merged);
    std::vector<std::string> ids;
    for (const auto& f : merged->frames) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1:1", "1:2", "2:1"}));
    EXPECT_EQ(merged->frames[0].synced_at, earlier->frames[0].synced_at);
    EXPECT_EQ(merged->frames[2].slug, "profile");
    EXPECT_EQ(merged->frames[2].page_name, "Mobile");
}

TEST(SyncPick, QuitEscOrAnEmptyChoiceCancelsWithNothingFetched) {
    struct Case {
        std::string name;
        std::string before;  // keys that select something first
        std::string key;
    };
    const Case cases[] = {
        {"q", std::string(kRight) + kDown + " ", "q"},
        {"Esc", std::string(kRight) + kDown + " ", "\x1b"},
        {"enter with nothing selected", "", "\r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SyncProject p(two_pages());
        PtySession s(p.sandbox, {"sync", "-i"}, terminal());
        ASSERT_TRUE(picker_shows(s, "Select frames to sync")) << s.screen();
        if (!c.before.empty()) {
            s.type(c.before);
            ASSERT_TRUE(picker_shows(s, "1/4 selected")) << s.screen();
        }
        s.type(c.key);
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_EQ(s.screen(), joined(kHead) + "Cancelled.");
        CellLook look = s.look_of("Cancelled.");
        EXPECT_TRUE(look.dim);
        EXPECT_FALSE(look.bold);
        EXPECT_EQ(look.foreground, std::nullopt);
        expect_terminal_restored(s);
        EXPECT_EQ(p.fake.requests().size(), 1u);  // the file, nothing more
        EXPECT_EQ(p.tree(), Files{});
    }
}

TEST(SyncPick, GateIntroducesThePickerOverEveryFrameAndQCancels) {
    SyncProject p(frames_document(51));
    PtySession s(p.sandbox, {"sync"}, terminal());
    ASSERT_TRUE(picker_shows(s, "Select frames to sync  0/51 selected")) << s.screen();
    EXPECT_TRUE(s.find("  └─ [ ] Page 1 (51)")) << s.screen();
    s.type("q");
    EXPECT_EQ(s.wait_exit(), 0);
    // The gate's introduction is on the screen again, above the outcome.
    EXPECT_EQ(s.screen(), joined(kHead) +
                              "\n"
                              "  ⚠ Test File has 51 top-level frames\n"
                              "  That's a lot — likely a shared design library, not a single project file.\n"
                              "  Syncing everything would download every page, every artwork, every asset.\n" +
                              kGateHints + "Cancelled.");
    expect_terminal_restored(s);
    EXPECT_EQ(p.fake.requests().size(), 1u);
    EXPECT_EQ(p.tree(), Files{});
}

TEST(SyncPick, FilteredGateOffersEveryFrameOfTheFileAndSyncsThePickedOnes) {
    SyncProject p(library());
    PtySession s(p.sandbox, {"sync", "--page", "lib"}, terminal());
    // Every frame of the file, the page the filter left out too, and nothing selected.
    ASSERT_TRUE(picker_shows(s, "Select frames to sync  0/61 selected")) << s.screen();
    EXPECT_TRUE(s.find("  ├─ [ ] Library (60)")) << s.screen();
    EXPECT_TRUE(s.find("  └─ [ ] Other (1)")) << s.screen();

    // Frame 7 of Library through the search, and Extra, which the filter did not keep.
    s.type("/f07");
    ASSERT_TRUE(picker_shows(s, "(1 matches)")) << s.screen();
    s.type(std::string(kDown) + " \r");
    ASSERT_TRUE(picker_shows(s, "Select frames to sync  1/61 selected")) << s.screen();
    s.type(std::string("n") + kRight + kDown + " ");
    ASSERT_TRUE(picker_shows(s, "2/61 selected")) << s.screen();
    s.type("\r");
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.screen(), joined(kHead) +
                              "\n"
                              "  ⚠ Test File has 60 top-level frames\n"
                              "  Your filter still matches more frames than we'll sync in one go.\n" +
                              kGateHints + synced_screen(2, 2, {"Frame 7", "Extra"}));
    expect_terminal_restored(s);
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), (Ids{{"1:7", "9:1"}}));
    EXPECT_EQ(p.tree(), (Files{"frame-7/", "frame-7/nodes.json", "frame-7/reference.png", "extra/", "extra/nodes.json",
                               "extra/reference.png", "manifest.json"}));
}

TEST(SyncPick, PickerDrawsOnStandardOutputWhenStandardErrorIsRedirected) {
    SyncProject p(two_pages());
    PtyOptions options = terminal();
    options.stderr_on_pty = false;
    PtySession s(p.sandbox, {"sync", "-i"}, options);
    ASSERT_TRUE(picker_shows(s, "Select frames to sync  0/4 selected")) << s.screen();
    s.type(std::string(kRight) + kDown + kDown + " ");
    ASSERT_TRUE(picker_shows(s, "[x] Footer")) << s.screen();
    s.type("\r");
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    // No bar and no per-frame lines: those belong to a standard error on the terminal.
    EXPECT_EQ(s.screen(),
              joined(kHead) +
                  "  1 frames to sync\n\n  Fetching 1 frame (1 batches)...\n\nDone! Synced 1 frames to "
                  ".fenwix/figma/\n\n→ Scanning 1 frame for image fills...\n\nDone! No IMAGE fills found in any "
                  "frame\n\nChanges visible via: git diff .fenwix/");
    EXPECT_EQ(s.err(), "");
    expect_terminal_restored(s);
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), (Ids{{"1:2"}}));
}

// The picker needs standard input and standard output on the terminal; with either
// elsewhere the gate refuses and -i fails, and nothing is fetched.
TEST(SyncPick, WithoutBothStreamsOnTheTerminalThePickerDoesNotOpen) {
    struct Layout {
        std::string name;
        bool stdin_on_pty;
        bool stdout_on_pty;
    };
    const Layout layouts[] = {{"output redirected", true, false}, {"input redirected", false, true}};
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        PtyOptions options = terminal();
        options.stdin_on_pty = layout.stdin_on_pty;
        options.stdout_on_pty = layout.stdout_on_pty;

        SyncProject gate(frames_document(51));
        PtySession g(gate.sandbox, {"sync"}, options);
        EXPECT_EQ(g.wait_exit(), 2);
        EXPECT_TRUE(g.find("✗ 51 frames in this file — refusing to sync everything non-interactively.")) << g.screen();
        EXPECT_FALSE(g.find("Select frames")) << g.screen();
        EXPECT_EQ(gate.fake.requests().size(), 1u);

        SyncProject pick(two_pages());
        PtySession i(pick.sandbox, {"sync", "-i"}, options);
        EXPECT_EQ(i.wait_exit(), 1);
        EXPECT_TRUE(i.find("Error: -i requires a terminal")) << i.screen();
        EXPECT_EQ(pick.fake.requests().size(), 1u);
    }
}

}  // namespace
}  // namespace fenwix::testing
