// The frame picker on a pseudo-terminal, driven through a small program that opens it
// over a Figma file and prints the positions it returns.
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/picker_screen.h"
#include "e2e/pty.h"

namespace fenwix::testing {
namespace {

// Web (Home f00, About → Team f01, Pricing f02), Empty, Mobile (Home f03,
// Settings ↳ Profile f04, a long name f05).
const std::string kSample = std::string(FENWIX_SOURCE_DIR) + "/tests/data/picker-file.json";

// The arrow keys as a terminal sends them, as ANSI escape sequences, so the picker reads the same
// bytes a keyboard would give it.
const char* const kDown = "\x1b[B";
const char* const kRight = "\x1b[C";

// Runs the probe program named by the build, not the sync command, on a pseudo-terminal; the
// expected screens in these tests assume the default height of 24 rows.
PtyOptions probe(int rows = 24) {
    PtyOptions options;
    options.program = FENWIX_PICKER_PROBE;
    options.rows = rows;
    return options;
}

// The real answer of a Figma file, or nothing (the test then skips).
std::optional<std::string> real_file(const std::string& name) {
    // Returns nothing rather than failing when the fixture is absent, so the caller can skip the
    // test instead of reporting an error.
    auto path = fixtures_dir() / name;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return path.string();
}

const std::string kTreeHelp =
    "  ↑↓ navigate   space select   enter sync   q quit\n"
    "  →← expand     a all     / search     n/p section";

// The first screen: every page collapsed, the cursor on the first.
const std::string kFirstScreen =
    "\n"
    "  Select frames to sync  0/6 selected\n"
    "\n"
    "  ├─ [ ] Web (3)\n"
    "  ├─ [ ] Empty (0)\n"
    "  └─ [ ] Mobile (3)\n"
    "\n" +
    kTreeHelp;

// The frame positions printed by the probe count every frame of every page in order: f00 to f02
// are 0 to 2 and f03 to f05 are 3 to 5, so picking Settings first and Pricing second still prints
// 2 4.
TEST(FramePicker, OpensCollapsedAndReturnsFramesOfTwoPagesInPageOrder) {
    Sandbox sb;
    PtySession pty(sb, {kSample}, probe());
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
    EXPECT_EQ(pty.screen(), kFirstScreen);

    // Mobile's second frame first, then Web's last: the answer comes in page order.
    pty.type(std::string("nn") + kRight + kDown + kDown + " ");
    ASSERT_TRUE(picker_shows(pty, "1/6 selected")) << pty.screen();
    // Three p presses take the cursor back up to Web; → expands it, and three ↓ presses reach
    // Pricing, the last of its three frames.
    pty.type(std::string("ppp") + kRight + kDown + kDown + kDown + " ");
    ASSERT_TRUE(picker_shows(pty, "2/6 selected")) << pty.screen();
    EXPECT_EQ(pty.screen(),
              "\n"
              "  Select frames to sync  2/6 selected\n"
              "\n"
              "  ├─ [ ] Web (3)\n"
              "  │   ├─ [ ] Home  f00\n"
              "  │   ├─ [ ] About Team  f01\n"
              "  │   └─ [x] Pricing  f02\n"
              "  ├─ [ ] Empty (0)\n"
              "  └─ [ ] Mobile (3)\n"
              "      ├─ [ ] Home  f03\n"
              "      ├─ [x] Settings Profile  f04\n"
              "      └─ [ ] A frame whose name is much longer than …  f05\n"
              "\n" +
                  kTreeHelp);
    // The cursor's row is bold cyan, a selected frame green, tags italic.
    auto pricing = pty.find("Pricing");
    ASSERT_TRUE(pricing);
    // Pricing holds the cursor, so it is bold with foreground 6 (cyan); Settings is selected but
    // not under the cursor, so it is only green (2).
    EXPECT_TRUE(pty.look_at(pricing->first, pricing->second).bold);
    EXPECT_EQ(pty.look_at(pricing->first, pricing->second).foreground, 6);
    auto settings = pty.find("Settings");
    ASSERT_TRUE(settings);
    EXPECT_FALSE(pty.look_at(settings->first, settings->second).bold);
    EXPECT_EQ(pty.look_at(settings->first, settings->second).foreground, 2);
    auto tag = pty.find("f04");
    ASSERT_TRUE(tag);
    EXPECT_TRUE(pty.look_at(tag->first, tag->second).italic);
    EXPECT_FALSE(pty.look_at(settings->first, settings->second).italic);

    pty.type("\r");
    ASSERT_TRUE(pty.wait_for("picked: 2 4")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
    // After exit only the probe's own line is left, which shows the picker drew on a screen of its
    // own.
    EXPECT_EQ(pty.screen(), "picked: 2 4");  // the picker's screen is cleared
    EXPECT_TRUE(pty.terminal_sane());
}

TEST(FramePicker, WithStylingOffAMarkShowsTheCursorRow) {
    Sandbox sb;
    PtyOptions options = probe();
    // With NO_COLOR set, no styling is drawn, so the cursor is shown by a > replacing the first of
    // the row's two leading spaces.
    options.run.env["NO_COLOR"] = "1";
    PtySession pty(sb, {kSample}, options);
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
    std::string marked = kFirstScreen;
    marked.replace(marked.find("  ├─ [ ] Web"), 1, ">");
    EXPECT_EQ(pty.screen(), marked);
    pty.type(std::string(kRight) + kDown + kDown);
    // → expands Web and two ↓ presses move past Home to About Team; the mark follows the cursor
    // and leaves the Web row.
    ASSERT_TRUE(picker_shows(pty, "> │   ├─ [ ] About Team  f01")) << pty.screen();
    EXPECT_EQ(pty.rows()[3], "  ├─ [ ] Web (3)") << pty.screen();
    EXPECT_EQ(pty.rows()[4], "  │   ├─ [ ] Home  f00") << pty.screen();
    // The mark is all there is: the row is not styled.
    CellLook look = pty.look_of("About Team");
    EXPECT_FALSE(look.bold);
    EXPECT_EQ(look.foreground, std::nullopt);
    pty.type("q");
    ASSERT_TRUE(pty.wait_for("picked: none")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
}

// The search lists matches flat, each with its page name, and the expected screen shows a tag
// matching as well as a name.
TEST(FramePicker, SearchFindsATagAndSpaceTogglesOnlyAHighlightedResult) {
    Sandbox sb;
    PtySession pty(sb, {kSample}, probe());
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
    pty.type("/");
    ASSERT_TRUE(picker_shows(pty, "type to search…")) << pty.screen();
    pty.type("f03");
    ASSERT_TRUE(picker_shows(pty, "(1 matches)")) << pty.screen();
    EXPECT_EQ(pty.screen(),
              "\n"
              "  Search frames  0/6 selected\n"
              "\n"
              "  / f03█  (1 matches)\n"
              "\n"
              "    [ ] Home  · Mobile  f03\n"
              "\n"
              "  ↑↓ navigate   space toggle   enter done   esc cancel search");
    auto row = pty.find("Home  · Mobile  f03");
    ASSERT_TRUE(row);
    // "Home  · Mobile  " is 16 cells wide, so the offset lands on the f of f03, the italic tag;
    // the name at the start of the row is not italic.
    EXPECT_TRUE(pty.look_at(row->first, row->second + 16).italic);  // f03
    EXPECT_FALSE(pty.look_at(row->first, row->second).italic);

    // With no result lit, space becomes part of the query, and "f03 " matches nothing.
    pty.type(" ");  // no highlight: the space is typed
    ASSERT_TRUE(picker_shows(pty, "no matches — keep typing or Esc to go back")) << pty.screen();
    EXPECT_TRUE(pty.find("/ f03 █  (0 matches)")) << pty.screen();
    // The DEL byte erases the space, and the single match returns.
    pty.type("\x7f");
    ASSERT_TRUE(picker_shows(pty, "(1 matches)")) << pty.screen();
    // ↓ lights the result, and only then does space toggle it instead of typing.
    pty.type(kDown);
    ASSERT_TRUE(picker_shows(pty, "  ▶ [ ] Home  · Mobile  f03")) << pty.screen();
    EXPECT_TRUE(pty.find("  / f03   (1 matches)")) << pty.screen();  // the caret goes while a result is lit
    pty.type(" ");
    ASSERT_TRUE(picker_shows(pty, "  ▶ [x] Home  · Mobile  f03")) << pty.screen();
    EXPECT_TRUE(pty.find("1/6 selected"));
    pty.type("\r");  // leaves the search with the selection kept
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync  1/6 selected")) << pty.screen();
    pty.type("\r");
    // f03 is position 3 in the full frame list.
    ASSERT_TRUE(pty.wait_for("picked: 3")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
}

// Leaving with q or Esc discards any frames already selected and prints none.
TEST(FramePicker, QAndEscReturnNothing) {
    Sandbox sb;
    {
        PtySession pty(sb, {kSample}, probe());
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
        pty.type(std::string(kRight) + kDown + " ");
        ASSERT_TRUE(picker_shows(pty, "1/6 selected")) << pty.screen();
        pty.type("q");
        ASSERT_TRUE(pty.wait_for("picked: none")) << pty.screen();
        EXPECT_EQ(pty.wait_exit(), 0);
        EXPECT_TRUE(pty.terminal_sane());
    }
    {
        // In the search q is typed and Esc only leaves the search; a second Esc quits.
        PtySession pty(sb, {kSample}, probe());
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
        // → and ↓ select Web's first frame, then / opens the search, where q is taken as a letter
        // of the query.
        pty.type(std::string(kRight) + kDown + " /q");
        ASSERT_TRUE(picker_shows(pty, "/ q█")) << pty.screen();
        pty.type("\x1b");
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync  1/6 selected")) << pty.screen();
        pty.type("\x1b");
        ASSERT_TRUE(pty.wait_for("picked: none")) << pty.screen();
        EXPECT_EQ(pty.wait_exit(), 0);
        EXPECT_TRUE(pty.terminal_sane());
    }
}

TEST(FramePicker, CtrlCIsAPlainCAndSignalsLeaveTheTerminalSane) {
    Sandbox sb;
    {
        PtySession pty(sb, {kSample}, probe());
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
        // In raw mode Ctrl-C arrives as a plain byte rather than a signal: in the tree it does
        // nothing, and in the search it is typed as c.
        pty.type("\x03/\x03");  // nothing in the tree; a c in the search
        ASSERT_TRUE(picker_shows(pty, "/ c█")) << pty.screen();
        pty.type("\x1b");
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
        pty.signal(SIGINT);
        // The exit status follows the shell convention of 128 plus the signal number, and the
        // terminal must still be restored.
        EXPECT_EQ(pty.wait_exit(), 128 + SIGINT);
        EXPECT_TRUE(pty.terminal_sane());
        EXPECT_FALSE(pty.find("Select frames")) << pty.screen();  // the main screen is back
    }
    {
        PtySession pty(sb, {kSample}, probe());
        ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
        pty.signal(SIGTERM);
        EXPECT_EQ(pty.wait_exit(), 128 + SIGTERM);
        EXPECT_TRUE(pty.terminal_sane());
        EXPECT_FALSE(pty.find("Select frames")) << pty.screen();
    }
}

TEST(FramePicker, ResizeRedrawsTheWindowForTheNewHeight) {
    Sandbox sb;
    PtySession pty(sb, {kSample}, probe());
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync")) << pty.screen();
    // → expands Web, two n presses reach Mobile, and → expands it, leaving nine rows with the
    // cursor on the sixth.
    pty.type(std::string(kRight) + "nn" + kRight);
    ASSERT_TRUE(picker_shows(pty, "Settings Profile")) << pty.screen();
    pty.resize(11, 100);  // room for 4 rows, centred on the cursor (Mobile, the 6th)
    // Waiting for About Team to disappear first keeps the later check from matching the frame
    // drawn before the resize.
    ASSERT_TRUE(pty.wait_gone("About Team")) << pty.screen();
    ASSERT_TRUE(picker_shows(pty, "Pricing")) << pty.screen();
    // The window of 4 rows centred on the sixth row starts at the fourth (Pricing) and ends at
    // Mobile's Home.
    EXPECT_EQ(pty.screen(),
              "\n"
              "  Select frames to sync  0/6 selected\n"
              "\n"
              "  │   └─ [ ] Pricing  f02\n"
              "  ├─ [ ] Empty (0)\n"
              "  └─ [ ] Mobile (3)\n"
              "      ├─ [ ] Home  f03\n"
              "\n" +
                  kTreeHelp);
    // Growing the terminal back brings the last of Mobile's frames, f05, back into the window.
    pty.resize(24, 100);
    ASSERT_TRUE(picker_shows(pty, "f05")) << pty.screen();
    pty.type("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(FramePicker, TwentyFourRowsWhenTheSizeCannotBeRead) {
    auto file = real_file("figma-code-connect/file-many-components.json");
    if (!file) GTEST_SKIP() << "the real Figma answers are not in " << fixtures_dir();
    Sandbox sb;
    // The terminal has 30 rows, but --unknown-size sets its size to zero first, so the picker must
    // fall back to 24 rows.
    PtySession pty(sb, {*file, "--unknown-size"}, probe(30));
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync  0/98 selected")) << pty.screen();
    pty.type(kRight);
    ASSERT_TRUE(picker_shows(pty, "PrimaryButton")) << pty.screen();
    // 17 rows of the tree, as on a terminal of 24 rows, although this one has 30.
    auto help = pty.find("n/p section");
    ASSERT_TRUE(help) << pty.screen();
    // The first help line sits on row 22, its place in a 24-row layout rather than in the 30 rows
    // available.
    EXPECT_EQ(help->first, 22) << pty.screen();
    EXPECT_EQ(pty.rows()[19], "  │   ├─ [ ] Component 44  f15") << pty.screen();
    pty.type("q");
    EXPECT_EQ(pty.wait_exit(), 0);
}

TEST(FramePicker, SearchOverARealFileCountsTheMatchesNotShown) {
    auto file = real_file("figma-code-connect/file-many-components.json");
    if (!file) GTEST_SKIP() << "the real Figma answers are not in " << fixtures_dir();
    Sandbox sb;
    PtySession pty(sb, {*file}, probe());
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync  0/98 selected")) << pty.screen();
    // The screen afterwards shows the query as ELLIPSE, so the leading s opens the search rather
    // than joining the query; Ellipse names still match, so matching ignores case.
    pty.type("sELLIPSE");
    ASSERT_TRUE(picker_shows(pty, "(50 matches)")) << pty.screen();
    auto rows = pty.rows();
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0], "");  // all 24 lines fit without scrolling
    EXPECT_EQ(rows[1], "  Search frames  0/98 selected");
    EXPECT_EQ(rows[5], "    [ ] Ellipse 1  · Second Page  f48");
    // Rows 5 to 20 show 16 of the 50 matches, leaving 50 − 16 = 34 counted as not shown.
    EXPECT_EQ(rows[21], "    … 34 more — keep typing to narrow");
    EXPECT_EQ(rows[23], "  ↑↓ navigate   space toggle   enter done   esc cancel search");
    // ↓ goes on past the rows shown (the list does not scroll); space toggles the 20th.
    std::string downs;
    // Twenty ↓ presses move the highlight below the last row shown, so no ▶ is visible, yet space
    // still toggles that match.
    for (int i = 0; i < 20; ++i) downs += kDown;
    pty.type(downs + " ");
    ASSERT_TRUE(picker_shows(pty, "1/98 selected")) << pty.screen();
    EXPECT_TRUE(pty.find("/ ELLIPSE   (50 matches)")) << pty.screen();
    EXPECT_FALSE(pty.find("▶")) << pty.screen();
    // Enter leaves the search with the selection kept, and a new search for "ellipse 1" gives 11
    // matches, few enough that no count of hidden matches appears.
    pty.type("\r/ellipse 1");
    ASSERT_TRUE(picker_shows(pty, "(11 matches)")) << pty.screen();
    EXPECT_FALSE(pty.find("more — keep typing")) << pty.screen();
    pty.type("\r");
    ASSERT_TRUE(picker_shows(pty, "Select frames to sync  1/98 selected")) << pty.screen();
    pty.type("\r");
    ASSERT_TRUE(pty.wait_for("picked: ")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
    // The match toggled off-screen is frame 67 of the full list.
    EXPECT_EQ(pty.screen(), "picked: 67");
}

}  // namespace
}  // namespace fenwix::testing
