/*
 * An interactive terminal picker for choosing which frames to sync, drawn as a tree of pages and
 * their frames, with a search mode. interactive_select builds the pages from the frame list,
 * enters raw mode on standard input and runs run_screen. Each turn of its loop settles the
 * PickerState, renders the whole screen with screen_lines, reads one key and routes it through
 * apply_key to tree_key or search_key. The loop ends on done (the chosen frames' indices into the
 * frame list), quit (an empty list) or a closed terminal (an error). The terminal is restored
 * after run_screen however it ended.
 */
#include "commands/sync/picker.h"

#include <unistd.h>
#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/term/visible.h"
#include "support/unicode.h"

namespace fenwix::commands::sync {
namespace {

// Names are cut to these widths, whatever the terminal's width.
constexpr size_t kTreeFrameWidth = 40;
constexpr size_t kTreePageWidth = 45;
constexpr size_t kResultFrameWidth = 38;
constexpr size_t kResultPageWidth = 28;
// Used when the terminal's size cannot be read.
constexpr int kRowsWhenUnknown = 24;
// Written over the first column of the cursor row when styling is off.
constexpr char kCursorMark = '>';

// The screen's styles, or plain text when styling is off.
struct Paint {
    // When false, every helper returns its text unstyled.
    bool on;
    std::string with(const style::Style& s, std::string_view text) const { return s.apply(text, on); }
    std::string dim(std::string_view t) const { return with(style::Style().dim(), t); }
    std::string bold(std::string_view t) const { return with(style::Style().bold(), t); }
    std::string green(std::string_view t) const { return with(style::Style().green(), t); }
    std::string accent(std::string_view t) const { return with(style::Style().cyan().bold(), t); }
    std::string tag(std::string_view t) const { return with(style::Style().dim().italic(), t); }
};

// A page or frame name as the screen shows it: cut to `width`, its control characters
// made visible (the screen is painted as it stands).
std::string shown_name(std::string_view name, size_t width) { return term::visible(clean_display_name(name, width)); }

size_t count_selected(const std::vector<PageNode>& pages) {
    size_t n = 0;
    for (const auto& page : pages)
        n += std::count_if(page.frames.begin(), page.frames.end(), [](auto& f) { return f.selected; });
    return n;
}

size_t count_frames(const std::vector<PageNode>& pages) {
    size_t n = 0;
    for (const auto& page : pages) n += page.frames.size();
    return n;
}

// An empty page counts as fully selected, which is why page_row also checks for frames.
bool all_selected(const PageNode& page) {
    return std::all_of(page.frames.begin(), page.frames.end(), [](auto& f) { return f.selected; });
}

std::string frame_box(bool selected, const Paint& paint) {
    return selected ? fmt::format("[{}]", paint.green("x")) : "[ ]";
}

// Both counts are recomputed over all pages on every redraw.
std::string heading(std::string_view title, const PickerState& state, const Paint& paint) {
    return fmt::format(
        "  {}  {}", paint.bold(title),
        paint.dim(fmt::format("{}/{} selected", count_selected(state.pages), count_frames(state.pages))));
}

// The last page gets "└─" and the others "├─"; the number in parentheses is the page's frame
// count, whether expanded or not.
std::string page_row(const std::vector<PageNode>& pages, size_t p, bool at_cursor, const Paint& paint) {
    const PageNode& page = pages[p];
    const bool full = !page.frames.empty() && all_selected(page);
    // Off the cursor the whole box is dimmed, the x staying green.
    std::string box = at_cursor ? frame_box(full, paint)
                      : full    ? paint.dim("[") + paint.with(style::Style().green().dim(), "x") + paint.dim("]")
                                : paint.dim("[ ]");
    std::string name = shown_name(page.name, kTreePageWidth);
    return fmt::format("  {} {} {} {}", paint.dim(p + 1 == pages.size() ? "└─" : "├─"), box,
                       at_cursor ? paint.accent(name) : name, paint.dim(fmt::format("({})", page.frames.size())));
}

// "│  " continues the page branch unless this is the last page. For the name colour, the cursor's
// accent wins over the selected green, which wins over dim.
std::string frame_row(const std::vector<PageNode>& pages, size_t p, size_t f, bool at_cursor, const Paint& paint) {
    const FrameNode& frame = pages[p].frames[f];
    std::string name = shown_name(frame.name, kTreeFrameWidth);
    name = at_cursor ? paint.accent(name) : frame.selected ? paint.green(name) : paint.dim(name);
    return fmt::format("  {} {} {} {}  {}", paint.dim(p + 1 == pages.size() ? "   " : "│  "),
                       paint.dim(f + 1 == pages[p].frames.size() ? "└─" : "├─"), frame_box(frame.selected, paint), name,
                       paint.tag(frame.tag));
}

// Around the tree sit three lines above and three below. With rows 24 the tree gets 17 rows; given
// 40 visible rows and the cursor at 30, the window starts at 30 − 8 = 22 (capped at 40 − 17 = 23)
// and shows rows 22 to 38. Below 8 rows, no tree row is drawn at all.
void tree_screen(const PickerState& state, int rows, const Paint& paint, std::vector<std::string>& lines) {
    lines.push_back("");
    lines.push_back(heading("Select frames to sync", state, paint));
    lines.push_back("");
    if (rows >= 8) {
        const auto visible = build_visible(state.pages);
        const size_t height = static_cast<size_t>(rows - 7);
        size_t start = 0;
        if (visible.size() > height) {
            start = state.cursor > height / 2 ? state.cursor - height / 2 : 0;
            start = std::min(start, visible.size() - height);
        }
        const size_t end = std::min(visible.size(), start + height);
        for (size_t i = start; i < end; ++i) {
            const VisibleRow& row = visible[i];
            const bool at_cursor = i == state.cursor;
            std::string line = row.frame ? frame_row(state.pages, row.page, *row.frame, at_cursor, paint)
                                         : page_row(state.pages, row.page, at_cursor, paint);
            // Unstyled, the cursor row would look like any other: a mark in its first column shows it.
            if (at_cursor && !paint.on) line[0] = kCursorMark;
            lines.push_back(std::move(line));
        }
    }
    lines.push_back("");
    lines.push_back(fmt::format("  {} navigate   {} select   {} sync   {} quit", paint.dim("↑↓"), paint.dim("space"),
                                paint.dim("enter"), paint.dim("q")));
    lines.push_back(fmt::format("  {} expand     {} all     {} search     {} section", paint.dim("→←"), paint.dim("a"),
                                paint.dim("/"), paint.dim("n/p")));
}

// Both row forms begin with four columns before the box, so the boxes line up under the ▶ marker.
std::string result_row(const PickerState& state, const Match& m, bool highlighted, const Paint& paint) {
    const FrameNode& frame = state.pages[m.page].frames[m.frame];
    const std::string name = shown_name(frame.name, kResultFrameWidth);
    const std::string page = paint.dim(shown_name(state.pages[m.page].name, kResultPageWidth));
    const std::string box = frame_box(frame.selected, paint);
    if (highlighted) {
        return fmt::format("  {} {} {}  {} {}  {}", paint.accent("▶"), box, paint.accent(name), paint.dim("·"), page,
                           paint.tag(frame.tag));
    }
    return fmt::format("    {} {}  {} {}  {}", box, frame.selected ? paint.green(name) : name, paint.dim("·"), page,
                       paint.tag(frame.tag));
}

// The block cursor shows while typing. Once a result is highlighted, the slash dims and a space
// takes the block's place. With rows 24, 16 results are listed, so 20 matches give 16 rows and "…
// 4 more".
void search_screen(const PickerState& state, int rows, const Paint& paint, std::vector<std::string>& lines) {
    const auto matches = find_matches(state.pages, state.query);
    const bool lit = state.highlight.has_value();
    lines.push_back("");
    lines.push_back(heading("Search frames", state, paint));
    lines.push_back("");
    lines.push_back(fmt::format(
        "  {} {}{}  {}", lit ? paint.dim("/") : paint.accent("/"), term::visible(state.query), lit ? " " : "█",
        state.query.empty() ? paint.dim("type to search…") : paint.dim(fmt::format("({} matches)", matches.size()))));
    lines.push_back("");
    const size_t shown = rows >= 9 ? static_cast<size_t>(rows - 8) : 0;
    if (!state.query.empty() && matches.empty()) {
        lines.push_back("  " + paint.dim("no matches — keep typing or Esc to go back"));
    }
    for (size_t i = 0; i < std::min(shown, matches.size()); ++i) {
        lines.push_back(result_row(state, matches[i], state.highlight == i, paint));
    }
    if (matches.size() > shown) {
        lines.push_back("    " + paint.dim(fmt::format("… {} more — keep typing to narrow", matches.size() - shown)));
    }
    lines.push_back("");
    lines.push_back(fmt::format("  {} navigate   {} toggle   {} done   {} cancel search", paint.dim("↑↓"),
                                paint.dim("space"), paint.dim("enter"), paint.dim("esc")));
}

// The character a key stands for, whether typed plainly or with Ctrl or Alt.
std::optional<std::string_view> character_of(const term::Key& key) {
    // A key without text yields nothing, so it can never match a command letter; other kinds
    // (arrows, enter and the like) never yield a character.
    switch (key.kind) {
        case term::Key::Kind::text:
        case term::Key::Kind::control:
        case term::Key::Kind::alt:
        case term::Key::Kind::interrupt:
        case term::Key::Kind::end_of_input:
            if (key.text.empty()) return std::nullopt;
            return std::string_view(key.text);
        default: return std::nullopt;
    }
}

void select_all(std::vector<FrameNode>& frames, bool on) {
    for (auto& frame : frames) frame.selected = on;
}

// Enter and escape are checked before the cursor row is read, and they work even with nothing
// visible, where only "q" does anything else. The cursor is in range because apply_key settles
// first.
PickerOutcome tree_key(PickerState& state, const term::Key& key) {
    using Kind = term::Key::Kind;
    const auto visible = build_visible(state.pages);
    if (key.kind == Kind::enter) return PickerOutcome::done;
    if (key.kind == Kind::escape) return PickerOutcome::quit;
    if (visible.empty()) {
        auto c = character_of(key);
        return c == "q" ? PickerOutcome::quit : PickerOutcome::go_on;
    }
    const VisibleRow row = visible[state.cursor];
    PageNode& page = state.pages[row.page];
    if (key.kind == Kind::up) {
        if (state.cursor > 0) --state.cursor;
    } else if (key.kind == Kind::down) {
        if (state.cursor + 1 < visible.size()) ++state.cursor;
    } else if (key.kind == Kind::right) {
        if (!row.frame) page.expanded = true;
    } else if (key.kind == Kind::left) {
        page.expanded = false;
        // A page's frames follow its row directly, so frame 2 shown at row 7 moves the cursor to 7
        // − 3 = 4, the page row. On a page row, left only collapses.
        if (row.frame) state.cursor -= *row.frame + 1;  // onto the page's own row
    } else if (auto c = character_of(key)) {
        if (*c == " ") {
            if (row.frame) {
                page.frames[*row.frame].selected = !page.frames[*row.frame].selected;
            } else if (!page.frames.empty()) {
                // Clears the page when all its frames are on, otherwise turns all of them on.
                select_all(page.frames, !all_selected(page));
            }
        } else if (*c == "a") {
            // Turns every frame on if any is off, otherwise turns them all off.
            const bool any_off = count_selected(state.pages) < count_frames(state.pages);
            for (auto& p : state.pages) select_all(p.frames, any_off);
        } else if (*c == "n") {
            for (size_t i = state.cursor + 1; i < visible.size(); ++i) {
                if (!visible[i].frame) {
                    state.cursor = i;
                    break;
                }
            }
        } else if (*c == "p") {
            for (size_t i = state.cursor; i-- > 0;) {
                if (!visible[i].frame) {
                    state.cursor = i;
                    break;
                }
            }
        } else if (*c == "/" || *c == "s") {
            state.searching = true;
            state.query.clear();
            state.highlight.reset();
        } else if (*c == "q") {
            return PickerOutcome::quit;
        }
    }
    return PickerOutcome::go_on;
}

// Matches are taken for the query as it stood before this key. Enter and escape both leave search
// and drop the query, keeping the selections made. Up from the first match returns to the query
// line, and any typed character resets the highlight.
void search_key(PickerState& state, const term::Key& key) {
    using Kind = term::Key::Kind;
    const auto matches = find_matches(state.pages, state.query);
    if (key.kind == Kind::enter || key.kind == Kind::escape) {
        state.searching = false;
        state.query.clear();
        state.highlight.reset();
    } else if (key.kind == Kind::backspace) {
        unicode::pop_char(state.query);
        state.highlight.reset();
    } else if (key.kind == Kind::down) {
        if (!state.highlight) {
            if (!matches.empty()) state.highlight = 0;
        } else if (*state.highlight + 1 < matches.size()) {
            ++*state.highlight;
        }
    } else if (key.kind == Kind::up) {
        if (state.highlight) {
            if (*state.highlight == 0)
                state.highlight.reset();
            else
                --*state.highlight;
        }
    } else if (auto c = character_of(key)) {
        // The highlight indexes `matches` safely because apply_key's settle clamped it against the
        // same query. Without a highlight, a space is appended to the query like any other
        // character.
        if (*c == " " && state.highlight) {
            const Match& m = matches[*state.highlight];
            FrameNode& frame = state.pages[m.page].frames[m.frame];
            frame.selected = !frame.selected;
        } else {
            state.query += *c;
            state.highlight.reset();
        }
    }
}

// Asked on every redraw, so a resized terminal takes effect on the next key.
int screen_rows() {
    auto size = term::terminal_size(STDOUT_FILENO);
    return size ? size->rows : kRowsWhenUnknown;
}

// Nothing when every write to standard output went through so far.
std::optional<Error> drawing_failed(term::Output& out) {
    if (auto err = out.finish()) return Error(fmt::format("Cannot draw the frame picker: {}", fs::os_error_text(*err)));
    return std::nullopt;
}

// The cursor is hidden together with the switch to the alternate screen. Every redraw homes the
// cursor, clears the screen and repaints all lines.
Result<std::vector<size_t>> run_screen(term::RawMode& mode, PickerState& state, term::Output& out) {
    // Drawn on the alternate screen, so that what the terminal showed before (the
    // lines that led here) is there again when the picker ends.
    out.paint(term::Stream::out, fmt::format("{}\x1b[?25l", term::kEnterAlternateScreen));
    mode.set_alternate_screen(true);
    if (auto e = drawing_failed(out)) return fail(std::move(*e));
    while (true) {
        settle(state);
        const int rows = screen_rows();
        const auto lines = screen_lines(state, rows, out.styled() ? style::Styled::yes : style::Styled::no);
        std::string bytes = "\x1b[H\x1b[2J";
        for (size_t i = 0; i < lines.size(); ++i) {
            bytes += lines[i];
            // No line break after a last line on the last row: the screen would scroll.
            if (i + 1 < lines.size() || lines.size() < static_cast<size_t>(rows)) bytes += "\r\n";
        }
        out.paint(term::Stream::out, bytes);
        if (auto e = drawing_failed(out)) return fail(std::move(*e));
        const term::Key key = mode.read_key();
        // An end-of-input key that carries text goes on to apply_key as a character; only an empty
        // one means the terminal closed.
        if (key.kind == term::Key::Kind::end_of_input && key.text.empty()) {
            return fail("The frame picker's terminal closed before a choice was made.");
        }
        switch (apply_key(state, key)) {
            case PickerOutcome::done: return selected_indices(state.pages);
            // The same empty list that done would return with nothing selected.
            case PickerOutcome::quit: return std::vector<size_t>{};
            case PickerOutcome::go_on: break;
        }
    }
}

}  // namespace

// Frames are grouped by page name in frame-list order, each keeping its index into `frames`. Pages
// sharing a name each get a copy of the same group, and frames whose page name matches no page are
// left out. Every page starts collapsed with nothing selected.
std::vector<PageNode> build_pages(const std::vector<figma::types::CanvasNode>& pages,
                                  const std::vector<FrameInfo>& frames) {
    std::unordered_map<std::string_view, std::vector<FrameNode>> by_page;
    for (size_t i = 0; i < frames.size(); ++i) {
        by_page[frames[i].page_name].push_back(FrameNode{frames[i].name, frames[i].tag, i, false});
    }
    std::vector<PageNode> nodes;
    nodes.reserve(pages.size());
    for (const auto& page : pages) {
        auto found = by_page.find(page.name);
        nodes.push_back(PageNode{page.name, found == by_page.end() ? std::vector<FrameNode>{} : found->second, false});
    }
    return nodes;
}

// One row per page, followed by its frames only when it is expanded; a row without `frame` is a
// page row.
std::vector<VisibleRow> build_visible(const std::vector<PageNode>& pages) {
    std::vector<VisibleRow> rows;
    for (size_t p = 0; p < pages.size(); ++p) {
        rows.push_back(VisibleRow{p, std::nullopt});
        if (!pages[p].expanded) continue;
        for (size_t f = 0; f < pages[p].frames.size(); ++f) rows.push_back(VisibleRow{p, f});
    }
    return rows;
}

// The two arrow characters are dropped wherever they appear, then the rest goes through
// truncate_display, which also collapses whitespace.
std::string clean_display_name(std::string_view text, size_t width) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.substr(i, 3) == "→" || text.substr(i, 3) == "↳") {
            i += 3;
            continue;
        }
        cleaned += text[i++];
    }
    return truncate_display(cleaned, width);
}

// Matching is a case-insensitive substring test on the name or the tag, in page then frame order;
// an empty query matches nothing.
std::vector<Match> find_matches(const std::vector<PageNode>& pages, std::string_view query) {
    std::vector<Match> matches;
    if (query.empty()) return matches;
    const std::string needle = unicode::to_lower(query);
    for (size_t p = 0; p < pages.size(); ++p) {
        for (size_t f = 0; f < pages[p].frames.size(); ++f) {
            const FrameNode& frame = pages[p].frames[f];
            if (unicode::lower_contains(frame.name, needle) || unicode::lower_contains(frame.tag, needle)) {
                matches.push_back(Match{p, f});
            }
        }
    }
    return matches;
}

// After a collapse, the cursor falls back to the last visible row, or 0 when none is left. The
// highlight is clamped to the last match, or cleared when there are none.
void settle(PickerState& state) {
    const size_t rows = build_visible(state.pages).size();
    if (state.cursor >= rows) state.cursor = rows > 0 ? rows - 1 : 0;
    if (state.highlight) {
        const size_t n = find_matches(state.pages, state.query).size();
        if (n == 0)
            state.highlight.reset();
        else if (*state.highlight >= n)
            state.highlight = n - 1;
    }
}

// Settling first lets both handlers index the visible rows and matches directly. A key in search
// mode never ends the picker.
PickerOutcome apply_key(PickerState& state, const term::Key& key) {
    settle(state);
    if (!state.searching) return tree_key(state, key);
    search_key(state, key);
    return PickerOutcome::go_on;
}

// Indices come in page order, not frame-list order. A frame copied under two same-named pages,
// when selected in either copy, is listed once.
std::vector<size_t> selected_indices(const std::vector<PageNode>& pages) {
    std::vector<size_t> chosen;
    std::vector<bool> seen;
    for (const auto& page : pages) {
        for (const auto& frame : page.frames) {
            if (!frame.selected) continue;
            if (frame.index >= seen.size()) seen.resize(frame.index + 1, false);
            if (seen[frame.index]) continue;
            seen[frame.index] = true;
            chosen.push_back(frame.index);
        }
    }
    return chosen;
}

std::vector<std::string> screen_lines(const PickerState& state, int rows, style::Styled styled) {
    std::vector<std::string> lines;
    const Paint paint{styled == style::Styled::yes};
    if (state.searching)
        search_screen(state, rows, paint, lines);
    else
        tree_screen(state, rows, paint, lines);
    return lines;
}

Result<std::vector<size_t>> interactive_select(const std::vector<figma::types::CanvasNode>& pages,
                                               const std::vector<FrameInfo>& frames) {
    PickerState state;
    state.pages = build_pages(pages, frames);
    // Raw mode is entered on standard input, and output is held for the whole session.
    auto entered = term::RawMode::enter(STDIN_FILENO, "The frame picker");
    if (!entered) return fail(std::move(entered.error()));
    std::optional<term::RawMode> mode(std::move(*entered));
    term::Output& out = term::console();
    out.hold();
    auto result = run_screen(*mode, state, out);
    // Put the terminal back whatever happened; failures here change nothing. The
    // screen is cleared before the main one comes back, so a terminal without an
    // alternate screen keeps nothing of the picker either.
    out.paint(term::Stream::out, fmt::format("\x1b[?25h\x1b[H\x1b[2J{}", term::kLeaveAlternateScreen));
    mode->set_alternate_screen(false);
    // Raw mode ends here, before the held output is released.
    mode.reset();
    out.release();
    return result;
}

}  // namespace fenwix::commands::sync
