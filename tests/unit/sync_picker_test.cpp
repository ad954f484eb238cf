/*
 * Tests the frame picker's model, its key handling and its screen text. PickerState holds the
 * pages from build_pages, a cursor over the visible rows, and a search mode with its query and
 * highlight. apply_key changes that state one key at a time and returns whether to go on, finish
 * or quit. settle pulls the cursor and the highlight back into range, and screen_lines renders the
 * state for a terminal of a given height, with or without styling. Most tests build a state with
 * sample and press, then compare cursor positions, selected_indices or whole rendered lines.
 */
#include <regex>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "commands/sync/picker.h"
#include "support/term/style.h"

namespace fenwix::commands::sync {
namespace {

using Kind = term::Key::Kind;
using style::Styled;

// key builds any kind of key with optional text. ch builds a typed-text key.
term::Key key(Kind kind, std::string text = {}) { return term::Key{kind, std::move(text)}; }
term::Key ch(std::string text) { return key(Kind::text, std::move(text)); }

figma::types::CanvasNode canvas(std::string name) {
    figma::types::CanvasNode page;
    page.name = std::move(name);
    return page;
}

// The id comes from the name, so frames with the same name share an id. The tests tell frames
// apart by their list index and their tag.
FrameInfo frame(std::string name, std::string page, std::string tag) {
    return FrameInfo{"id:" + name, std::move(name), std::move(page), std::move(tag)};
}

// Web (Home, About → Team, Pricing), Empty (no frames), Mobile (Home, Settings).
PickerState sample() {
    PickerState state;
    // Web holds frames 0 to 2 and Mobile holds 3 and 4. The expected cursor rows and selected
    // indices below count from this layout.
    state.pages =
        build_pages({canvas("Web"), canvas("Empty"), canvas("Mobile")},
                    {frame("Home", "Web", "f00"), frame("About → Team", "Web", "f01"), frame("Pricing", "Web", "f02"),
                     frame("Home", "Mobile", "f03"), frame("Settings", "Mobile", "f04")});
    return state;
}

// Takes the state by value and returns the changed copy, so a test can try a key on a copy and
// keep the original for the next try.
PickerState press(PickerState state, std::initializer_list<term::Key> keys) {
    for (const auto& k : keys) apply_key(state, k);
    return state;
}

const term::Key down = key(Kind::down), up = key(Kind::up), right = key(Kind::right), left = key(Kind::left);
const term::Key space = ch(" "), enter = key(Kind::enter), esc = key(Kind::escape);

// A page takes every frame whose page name equals its own name. Both pages named Web therefore
// list A and C, while B, whose page "Other" matches no canvas, appears on no page. The index kept
// with each frame is its position in the frame list, so C is 2.
TEST(PickerModel, PagesHoldTheFramesOfTheirNameInListOrder) {
    auto pages = build_pages({canvas("Web"), canvas("Empty"), canvas("Web")},
                             {frame("A", "Web", "f00"), frame("B", "Other", "f01"), frame("C", "Web", "f02")});
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[1].frames.empty());
    for (size_t p : {0u, 2u}) {  // both pages named Web list the frames of both
        ASSERT_EQ(pages[p].frames.size(), 2u);
        EXPECT_EQ(pages[p].frames[0].index, 0u);
        EXPECT_EQ(pages[p].frames[1].index, 2u);
        EXPECT_EQ(pages[p].frames[1].tag, "f02");
        EXPECT_FALSE(pages[p].expanded);
    }
}

// A row's frame is empty for a page row. Expanding Empty adds nothing under it, so the rows are
// Web, its three frames, Empty and Mobile.
TEST(PickerModel, VisibleRowsUnfoldOnlyExpandedPages) {
    auto state = sample();
    auto rows = build_visible(state.pages);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_FALSE(rows[2].frame);
    EXPECT_EQ(rows[2].page, 2u);

    state.pages[0].expanded = true;
    state.pages[1].expanded = true;  // no frames: nothing below it
    rows = build_visible(state.pages);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_FALSE(rows[0].frame);
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(rows[1 + f].page, 0u);
        EXPECT_EQ(rows[1 + f].frame, f);
    }
    EXPECT_EQ(rows[4].page, 1u);
    EXPECT_FALSE(rows[4].frame);
    EXPECT_EQ(rows[5].page, 2u);
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Only → and ↳ are removed, and the space around them is collapsed; other arrows stay. The width
// counts characters including the ellipsis. For example, "Émile Zoë in a page with a " is 27
// characters, and with "…" it makes 28, keeping the space before the cut.
TEST(PickerModel, DisplayNamesLoseArrowsThenAreCut) {
    struct Case {
        std::string text;
        size_t width;
        std::string shown;
    };
    const Case cases[] = {
        {"About → Team", 40, "About Team"},
        {"→ Settings ↳ Profile ↳", 40, "Settings Profile"},
        {"Checkout→Payment", 40, "CheckoutPayment"},
        {"Other arrows ← ↑ ⇒ stay", 40, "Other arrows ← ↑ ⇒ stay"},
        {std::string(40, 'x'), 40, std::string(40, 'x')},
        {std::string(41, 'x'), 40, std::string(39, 'x') + "…"},
        {"→→→ " + repeat("é", 45), 45, repeat("é", 45)},
        {repeat("é", 46), 45, repeat("é", 44) + "…"},
        {"Émile ↳ Zoë in a page with a long name", 28, "Émile Zoë in a page with a …"},
        {"→", 38, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_display_name(c.text, c.width), c.shown) << c.text;
}

// Search covers frames on collapsed pages too. It ignores case and matches the name or the tag,
// and "F0" is in every tag. Matches come in page order, then frame order, each as a page index and
// an index into that page's frames. An empty query matches nothing.
TEST(PickerModel, SearchMatchesNameOrTagIgnoringCaseOverAllPages) {
    auto state = sample();
    auto names = [&](std::string_view query) {
        std::vector<std::string> found;
        for (auto m : find_matches(state.pages, query)) {
            found.push_back(state.pages[m.page].name + "/" + state.pages[m.page].frames[m.frame].name);
        }
        return found;
    };
    EXPECT_EQ(names("f03"), std::vector<std::string>{"Mobile/Home"});
    EXPECT_EQ(names("HOME"), (std::vector<std::string>{"Web/Home", "Mobile/Home"}));  // pages collapsed
    EXPECT_EQ(names("F0"), (std::vector<std::string>{"Web/Home", "Web/About → Team", "Web/Pricing", "Mobile/Home",
                                                     "Mobile/Settings"}));
    EXPECT_TRUE(names("zzz").empty());
    EXPECT_TRUE(names("").empty());
}

// The visible rows are Web 0, Home 1, About 2, Pricing 3, Empty 4 and Mobile 5. The cursor stops
// at 0 going up and at 5 going down. ← on a frame row moves to its page's row and collapses that
// page.
TEST(PickerKeys, ArrowsMoveWithinTheRowsAndUnfoldPages) {
    auto state = press(sample(), {up});
    EXPECT_EQ(state.cursor, 0u);
    state = press(std::move(state), {right, down, down, down});  // Web expanded: cursor on Pricing
    EXPECT_TRUE(state.pages[0].expanded);
    EXPECT_EQ(state.cursor, 3u);
    state = press(std::move(state), {right});  // on a frame row: nothing
    EXPECT_EQ(build_visible(state.pages).size(), 6u);
    state = press(std::move(state), {down, down, down, down});  // stops on the last row
    EXPECT_EQ(state.cursor, 5u);
    state = press(std::move(state), {up, up, up, left});  // ← on About: onto Web's row, collapsed
    EXPECT_EQ(state.cursor, 0u);
    EXPECT_FALSE(state.pages[0].expanded);
    state = press(std::move(state), {right, left});  // ← on a page row collapses it
    EXPECT_FALSE(state.pages[0].expanded);
    EXPECT_EQ(state.cursor, 0u);
    // Upper-case A, N and Q do nothing, so the letter commands match case exactly. Applying a key
    // once more to the copy checks that it still returns go_on.
    for (auto other : {key(Kind::home), key(Kind::end), key(Kind::page_down), key(Kind::tab), key(Kind::resize),
                       ch("A"), ch("N"), ch("Q"), ch("x")}) {
        auto same = press(state, {other});
        EXPECT_EQ(same.cursor, 0u);
        EXPECT_FALSE(same.searching);
        EXPECT_EQ(apply_key(same, other), PickerOutcome::go_on);
    }
}

// With both pages expanded, the rows are Web 0, Home 1, About 2, Pricing 3, Empty 4, Mobile 5,
// Home 6 and Settings 7. n goes to the next page row below the cursor and p to the previous one.
// When nothing lies in that direction, the cursor stays where it is.
TEST(PickerKeys, NAndPJumpBetweenPageRows) {
    auto state = sample();
    state.pages[0].expanded = true;
    state.pages[2].expanded = true;  // rows: Web, 3 frames, Empty, Mobile, 2 frames
    state = press(std::move(state), {ch("n")});
    EXPECT_EQ(state.cursor, 4u);
    state = press(std::move(state), {ch("n"), ch("n")});  // Mobile, then no page row below
    EXPECT_EQ(state.cursor, 5u);
    state = press(std::move(state), {down, down, ch("p")});  // from a frame row: its own page
    EXPECT_EQ(state.cursor, 5u);
    state = press(std::move(state), {ch("p"), ch("p"), ch("p")});  // Empty, Web, none above
    EXPECT_EQ(state.cursor, 0u);
}

// Space on a page row selects all of its frames unless every one is already selected; in that case
// it clears them. "a" does the same for the whole file. Here n goes to Empty at row 4, the next n
// goes to Mobile at 5, and Settings ends up as the one frame selected before "a".
TEST(PickerKeys, SpaceTogglesFramesAndWholePagesAndATogglesTheFile) {
    auto state = press(sample(), {right, down, space});  // Web/Home
    EXPECT_EQ(selected_indices(state.pages), std::vector<size_t>{0});
    state = press(std::move(state), {up, space});  // Web not all selected: all of it
    EXPECT_EQ(selected_indices(state.pages), (std::vector<size_t>{0, 1, 2}));
    state = press(std::move(state), {space});  // all selected: none
    EXPECT_TRUE(selected_indices(state.pages).empty());
    state = press(std::move(state), {ch("n"), space});  // the empty page: nothing
    EXPECT_TRUE(selected_indices(state.pages).empty());
    state = press(std::move(state), {ch("n"), right, down, down, space, ch("a")});  // one selected, then all
    EXPECT_EQ(selected_indices(state.pages), (std::vector<size_t>{0, 1, 2, 3, 4}));
    state = press(std::move(state), {ch("a")});
    EXPECT_TRUE(selected_indices(state.pages).empty());
}

// A control or alt key that carries a letter acts as that letter. Ctrl-A selects all five frames.
// Alt-N moves to the next page row, which is Empty at row 1 while Web is collapsed. Ctrl-Q quits
// outside search but types "q" inside it.
TEST(PickerKeys, CtrlAndAltActAsThePlainKey) {
    auto state = press(sample(), {key(Kind::control, "a")});
    EXPECT_EQ(selected_indices(state.pages).size(), 5u);
    state = press(sample(), {key(Kind::alt, "n")});
    EXPECT_EQ(state.cursor, 1u);
    // Ctrl-C and Ctrl-D do nothing in the tree and type their letter in the search.
    state = sample();
    EXPECT_EQ(apply_key(state, key(Kind::interrupt, "c")), PickerOutcome::go_on);
    EXPECT_EQ(apply_key(state, key(Kind::end_of_input, "d")), PickerOutcome::go_on);
    state = press(std::move(state),
                  {ch("/"), key(Kind::interrupt, "c"), key(Kind::end_of_input, "d"), key(Kind::control, " ")});
    EXPECT_EQ(state.query, "cd ");
    EXPECT_EQ(apply_key(state, key(Kind::control, "q")), PickerOutcome::go_on);
    EXPECT_EQ(state.query, "cd q");
    state = press(std::move(state), {esc});
    EXPECT_EQ(apply_key(state, key(Kind::control, "q")), PickerOutcome::quit);
}

// A state with no pages takes moves and space without changing anything, and q still quits.
TEST(PickerKeys, RunEndsOnEnterWithTheSelectionOrOnQOrEsc) {
    auto state = sample();
    EXPECT_EQ(apply_key(state, enter), PickerOutcome::done);
    EXPECT_TRUE(selected_indices(state.pages).empty());  // enter with nothing chosen: like q
    EXPECT_EQ(apply_key(state, ch("q")), PickerOutcome::quit);
    EXPECT_EQ(apply_key(state, esc), PickerOutcome::quit);
    PickerState nothing;  // a file without pages
    EXPECT_EQ(apply_key(nothing, down), PickerOutcome::go_on);
    EXPECT_EQ(apply_key(nothing, space), PickerOutcome::go_on);
    EXPECT_EQ(apply_key(nothing, ch("q")), PickerOutcome::quit);
}

// The sequence n, n, →, ↓, ↓, space selects Settings (4). Then p goes up to Mobile's own row, then
// Empty, then Web, and →, ↓, ↓, ↓, space selects Pricing (2). The indices come back sorted
// whatever order they were chosen in.
TEST(PickerKeys, SelectionComesInPageOrderAndEachPositionOnce) {
    // Mobile/Settings chosen first, then Web/Pricing: returned in page order.
    auto state = press(sample(), {ch("n"), ch("n"), right, down, down, space, ch("p"), ch("p"), ch("p"), right, down,
                                  down, down, space});
    EXPECT_EQ(selected_indices(state.pages), (std::vector<size_t>{2, 4}));

    // Two pages named Web list the same frames; a selects both copies.
    PickerState twins;
    // Both pages list frames 0 and 1. "a" selects both copies, and selected_indices still gives
    // each index once.
    twins.pages = build_pages({canvas("Web"), canvas("Web")}, {frame("A", "Web", "f00"), frame("B", "Web", "f01")});
    twins = press(std::move(twins), {ch("a")});
    EXPECT_EQ(selected_indices(twins.pages), (std::vector<size_t>{0, 1}));
}

// "s" opens search from the tree, and space is typed into the query while no result is
// highlighted. The backspaces empty the query without leaving search.
TEST(PickerKeys, SearchTypesEveryCharacterAndSpaceTogglesOnlyAHighlight) {
    auto state = press(sample(), {right, down});  // cursor on Web/Home
    state = press(std::move(state), {ch("s")});
    EXPECT_TRUE(state.searching);
    state = press(std::move(state), {ch("q"), ch("/"), ch("s"), space, key(Kind::backspace), key(Kind::backspace),
                                     key(Kind::backspace), key(Kind::backspace), key(Kind::backspace)});
    EXPECT_EQ(state.query, "");
    EXPECT_TRUE(state.searching);

    // With no highlight, ↓ highlights the first match and moves down the matches. Space then
    // toggles the highlighted frame instead of being typed. Typing or backspace clears the
    // highlight.
    state = press(std::move(state), {ch("h"), ch("o"), up});  // ↑ without a highlight: nothing
    EXPECT_FALSE(state.highlight);
    state = press(std::move(state), {down, down, down});  // stops at the last of two matches
    EXPECT_EQ(state.highlight, 1u);
    state = press(std::move(state), {space});  // Mobile/Home toggled, highlight kept
    EXPECT_EQ(state.highlight, 1u);
    EXPECT_EQ(selected_indices(state.pages), std::vector<size_t>{3});
    state = press(std::move(state), {up, up});  // ↑ on the first match clears the highlight
    EXPECT_FALSE(state.highlight);
    state = press(std::move(state), {space});  // now space is typed
    EXPECT_EQ(state.query, "ho ");
    state = press(std::move(state), {key(Kind::backspace), down, ch("m")});  // typing clears the highlight
    EXPECT_EQ(state.query, "hom");
    EXPECT_FALSE(state.highlight);
    state = press(std::move(state), {down, key(Kind::backspace)});
    EXPECT_FALSE(state.highlight);
    EXPECT_EQ(state.query, "ho");

    // Leaving search with enter or esc clears the query. The cursor stays on Web/Home at row 1,
    // where it was before search opened.
    state = press(std::move(state), {enter});  // back to the tree, selections kept
    EXPECT_FALSE(state.searching);
    EXPECT_EQ(state.query, "");
    EXPECT_EQ(state.cursor, 1u);
    EXPECT_EQ(selected_indices(state.pages), std::vector<size_t>{3});
    state = press(std::move(state), {ch("/"), ch("é"), esc});
    EXPECT_FALSE(state.searching);
    EXPECT_EQ(state.query, "");
    EXPECT_EQ(apply_key(state, ch("q")), PickerOutcome::quit);
}

// With three visible rows the cursor is clamped to 2. "home" has two matches, so the highlight is
// clamped to 1. A query with no matches clears the highlight.
TEST(PickerKeys, SettlingPullsCursorAndHighlightBackIntoRange) {
    auto state = sample();
    state.cursor = 9;
    settle(state);
    EXPECT_EQ(state.cursor, 2u);
    state.searching = true;
    state.query = "home";
    state.highlight = 5;
    settle(state);
    EXPECT_EQ(state.highlight, 1u);
    state.query = "nothing";
    settle(state);
    EXPECT_FALSE(state.highlight);
}

// The numbers of the rows a 30-row tree shows on a terminal of `rows` rows.
std::pair<int, int> window(size_t cursor, int rows) {
    // A single expanded page named "row 0" with frames "row 1" to "row 29" makes each visible
    // row's number equal to the number in its text.
    PickerState state;
    std::vector<FrameInfo> frames;
    for (int i = 1; i < 30; ++i) frames.push_back(frame(fmt::format("row {}", i), "row 0", fmt::format("f{:02}", i)));
    state.pages = build_pages({canvas("row 0")}, frames);
    state.pages[0].expanded = true;
    state.cursor = cursor;
    auto lines = screen_lines(state, rows, Styled::no);
    const std::regex number("row (\\d+)");
    std::vector<int> shown;
    for (const auto& line : lines) {
        std::smatch m;
        if (std::regex_search(line, m, number)) shown.push_back(std::stoi(m[1]));
    }
    // Every line apart from the six fixed ones, which are the blank lines, the title and the two
    // help lines, must be a tree row.
    EXPECT_EQ(lines.size(), shown.size() + 6);
    if (shown.empty()) return {-1, -1};
    // The rows shown must be consecutive with no gap.
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_EQ(shown[i], shown[0] + static_cast<int>(i));
    return {shown.front(), shown.back()};
}

TEST(PickerScreen, WindowIsCentredOnTheCursorWithinTheRows) {
    // The tree gets the terminal height minus 7 rows, which is 13 at a height of 20. The first row
    // shown is the cursor minus half that height, kept between 0 and 30 minus the height. For
    // example, cursor 7 gives 7 − 6 = 1, and cursor 25 is held at 30 − 13 = 17.
    for (size_t cursor = 0; cursor <= 6; ++cursor) EXPECT_EQ(window(cursor, 20), std::pair(0, 12)) << cursor;
    EXPECT_EQ(window(7, 20), std::pair(1, 13));
    EXPECT_EQ(window(20, 20), std::pair(14, 26));
    EXPECT_EQ(window(23, 20), std::pair(17, 29));
    EXPECT_EQ(window(25, 20), std::pair(17, 29));
    EXPECT_EQ(window(29, 20), std::pair(17, 29));
    EXPECT_EQ(window(29, 40), std::pair(0, 29));  // everything fits
    EXPECT_EQ(window(15, 24), std::pair(7, 23));  // height 17
    EXPECT_EQ(window(3, 8), std::pair(3, 3));     // height 1
    EXPECT_EQ(window(3, 7), std::pair(-1, -1));   // too small for any row
}

// After these keys all five frames are selected. Then About is cleared and the cursor ends on
// Pricing.
TEST(PickerScreen, TreeLinesWithStylingOff) {
    auto state = press(sample(), {right, down, space, ch("n"), ch("n"), right, ch("a")});  // everything
    state = press(std::move(state), {ch("p"), ch("p"), down, down, space, down});          // About off; on Pricing
    // A page's box is [x] only when every one of its frames is selected, so Web and the frameless
    // Empty show [ ]. A page that is not last draws "│" down the frames under it, while the last
    // page leaves that column blank. Each line begins with "> " on the cursor row and two spaces
    // on other rows.
    EXPECT_EQ(screen_lines(state, 24, Styled::no), (std::vector<std::string>{
                                                       "",
                                                       "  Select frames to sync  4/5 selected",
                                                       "",
                                                       "  ├─ [ ] Web (3)",
                                                       "  │   ├─ [x] Home  f00",
                                                       "  │   ├─ [ ] About Team  f01",
                                                       "> │   └─ [x] Pricing  f02",
                                                       "  ├─ [ ] Empty (0)",
                                                       "  └─ [x] Mobile (2)",
                                                       "      ├─ [x] Home  f03",
                                                       "      └─ [x] Settings  f04",
                                                       "",
                                                       "  ↑↓ navigate   space select   enter sync   q quit",
                                                       "  →← expand     a all     / search     n/p section",
                                                   }));
    // At 7 rows no tree row fits, but the header and the help lines are still drawn.
    EXPECT_EQ(screen_lines(state, 7, Styled::no), (std::vector<std::string>{
                                                      "",
                                                      "  Select frames to sync  4/5 selected",
                                                      "",
                                                      "",
                                                      "  ↑↓ navigate   space select   enter sync   q quit",
                                                      "  →← expand     a all     / search     n/p section",
                                                  }));
    // The mark follows the cursor onto a page row.
    const auto first = screen_lines(sample(), 24, Styled::no);
    EXPECT_EQ(first[3], "> ├─ [ ] Web (3)");
    EXPECT_EQ(first[4], "  ├─ [ ] Empty (0)");
}

// Before the final ↓, Home is selected, Mobile is fully selected and the cursor is on Mobile's
// row.
TEST(PickerScreen, TreeRowsAreStyledByCursorAndSelection) {
    auto state = press(sample(), {right, down, space, down});           // Home selected, cursor on About
    state = press(std::move(state), {ch("n"), ch("n"), right, space});  // Mobile all selected, cursor on it
    auto lines = screen_lines(state, 24, Styled::yes);
    using style::Style;
    // Builds the expected text for a style, so each comparison spells out exactly which pieces are
    // dimmed, coloured or bold.
    auto s = [](Style st, std::string_view t) { return st.apply(t, true); };
    // On a fully selected page away from the cursor, the mark is a dim green x inside dim
    // brackets. On the cursor row the x is plain green.
    const std::string dim_x = s(Style().dim(), "[") + s(Style().green().dim(), "x") + s(Style().dim(), "]");
    const std::string tag = s(Style().dim().italic(), "f00");
    // Branch lines, empty boxes and counts are dim. A selected frame's x and name are green, and
    // an unselected frame's name is dim. On the cursor row the name is cyan and bold, which takes
    // the place of green for a selected frame.
    EXPECT_EQ(lines[3],
              "  " + s(Style().dim(), "├─") + " " + s(Style().dim(), "[ ]") + " Web " + s(Style().dim(), "(3)"));
    EXPECT_EQ(lines[4], "  " + s(Style().dim(), "│  ") + " " + s(Style().dim(), "├─") + " [" + s(Style().green(), "x") +
                            "] " + s(Style().green(), "Home") + "  " + tag);
    EXPECT_EQ(lines[5], "  " + s(Style().dim(), "│  ") + " " + s(Style().dim(), "├─") + " [ ] " +
                            s(Style().dim(), "About Team") + "  " + s(Style().dim().italic(), "f01"));
    EXPECT_EQ(lines[8], "  " + s(Style().dim(), "└─") + " [" + s(Style().green(), "x") + "] " +
                            s(Style().cyan().bold(), "Mobile") + " " + s(Style().dim(), "(2)"));
    state = press(std::move(state), {down});
    lines = screen_lines(state, 24, Styled::yes);
    EXPECT_EQ(lines[8], "  " + s(Style().dim(), "└─") + " " + dim_x + " Mobile " + s(Style().dim(), "(2)"));
    EXPECT_EQ(lines[9], "  " + s(Style().dim(), "   ") + " " + s(Style().dim(), "├─") + " [" + s(Style().green(), "x") +
                            "] " + s(Style().cyan().bold(), "Home") + "  " + s(Style().dim().italic(), "f03"));
}

TEST(PickerScreen, SearchLinesWithStylingOff) {
    auto state = press(sample(), {ch("/")});
    auto lines = screen_lines(state, 24, Styled::no);
    // With no highlight, a block cursor follows the query, and an empty query shows a hint.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "  Search frames  0/5 selected", "", "  / █  type to search…", "",
                                               "", "  ↑↓ navigate   space toggle   enter done   esc cancel search"}));

    // The query "ho" matches both Homes. ↓, ↓ highlights Mobile/Home and space selects it.
    state = press(std::move(state), {ch("h"), ch("o"), down, down, space});
    // With a highlight, a space takes the block's place so the match count does not shift. Each
    // result shows its name, page and tag, and "▶" marks the highlighted result.
    EXPECT_EQ(screen_lines(state, 24, Styled::no),
              (std::vector<std::string>{"", "  Search frames  1/5 selected", "", "  / ho   (2 matches)", "",
                                        "    [ ] Home  · Web  f00", "  ▶ [x] Home  · Mobile  f03", "",
                                        "  ↑↓ navigate   space toggle   enter done   esc cancel search"}));

    // Typing "z" clears the highlight, so the block comes back and the no-match line replaces the
    // results.
    state = press(std::move(state), {ch("z")});
    EXPECT_EQ(screen_lines(state, 24, Styled::no),
              (std::vector<std::string>{"", "  Search frames  1/5 selected", "", "  / hoz█  (0 matches)", "",
                                        "  no matches — keep typing or Esc to go back", "",
                                        "  ↑↓ navigate   space toggle   enter done   esc cancel search"}));
}

// "f" matches all five frames, and ↓ three times puts the highlight on the third match.
TEST(PickerScreen, SearchShowsWhatFitsAndCountsTheRest) {
    auto state = press(sample(), {ch("/"), ch("f"), down, down, down});
    // 10 rows: two results shown, the highlight on the third is beyond them.
    EXPECT_EQ(screen_lines(state, 10, Styled::no),
              (std::vector<std::string>{"", "  Search frames  0/5 selected", "", "  / f   (5 matches)", "",
                                        "    [ ] Home  · Web  f00", "    [ ] About Team  · Web  f01",
                                        "    … 3 more — keep typing to narrow", "",
                                        "  ↑↓ navigate   space toggle   enter done   esc cancel search"}));
    // Below 9 rows no result is shown, only the count of the rest.
    auto lines = screen_lines(state, 8, Styled::no);
    // At 8 rows, the line counting the rest is the only result line left, and the output still
    // fills all eight lines.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[5], "    … 5 more — keep typing to narrow");
}

// The sequence h, o, ↓, space selects Web/Home, and the last ↓ moves the highlight to Mobile/Home.
TEST(PickerScreen, SearchRowsAreStyled) {
    auto state = press(sample(), {ch("/"), ch("h"), ch("o"), down, space, down});
    auto lines = screen_lines(state, 24, Styled::yes);
    using style::Style;
    auto s = [](Style st, std::string_view t) { return st.apply(t, true); };
    // The result rows use these styles: green for a selected x and name, dim for the dot and page
    // name, and dim italic for the tag.
    EXPECT_EQ(lines[3], "  " + s(Style().dim(), "/") + " ho   " + s(Style().dim(), "(2 matches)"));
    EXPECT_EQ(lines[5], "    [" + s(Style().green(), "x") + "] " + s(Style().green(), "Home") + "  " +
                            s(Style().dim(), "·") + " " + s(Style().dim(), "Web") + "  " +
                            s(Style().dim().italic(), "f00"));
    // On the highlighted result, the marker and the name are cyan and bold.
    EXPECT_EQ(lines[6], "  " + s(Style().cyan().bold(), "▶") + " [ ] " + s(Style().cyan().bold(), "Home") + "  " +
                            s(Style().dim(), "·") + " " + s(Style().dim(), "Mobile") + "  " +
                            s(Style().dim().italic(), "f03"));
    // ↑ on the first match clears the highlight, so the slash turns cyan and bold and the block
    // cursor comes back.
    state = press(std::move(state), {up, up});
    EXPECT_EQ(screen_lines(state, 24, Styled::yes)[3],
              "  " + s(Style().cyan().bold(), "/") + " ho█  " + s(Style().dim(), "(2 matches)"));
}

}  // namespace
}  // namespace fenwix::commands::sync
