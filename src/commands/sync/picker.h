// The frame picker's model: the pages as a collapsible tree of frames, the keys that
// act on it and the lines of its two screens. interactive_select (sync.h) runs the
// loop on the terminal; everything here is pure, so it can be tested without one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/sync/sync.h"
#include "support/term/raw.h"
#include "support/term/style.h"

namespace fenwix::commands::sync {

struct FrameNode {
    std::string name;
    std::string tag;
    size_t index = 0;  // position in sync's frame list
    bool selected = false;
};

struct PageNode {
    std::string name;
    std::vector<FrameNode> frames;
    bool expanded = false;
};

// One line of the tree as unfolded now: a page row, or a frame row of that page.
struct VisibleRow {
    size_t page = 0;
    std::optional<size_t> frame;  // position within the page; none on a page row
};

// A frame found by the search: its page and its position within the page.
struct Match {
    size_t page = 0;
    size_t frame = 0;
};

struct PickerState {
    std::vector<PageNode> pages;
    size_t cursor = 0;  // position in the visible rows
    bool searching = false;
    std::string query;
    std::optional<size_t> highlight;  // position in the current matches
};

// What a key leaves the run to do.
enum class PickerOutcome { go_on, done, quit };

// One page per page of the file, in file order (pages without frames too); each holds
// the frames whose page name equals the page's name, in list order.
std::vector<PageNode> build_pages(const std::vector<figma::types::CanvasNode>& pages,
                                  const std::vector<FrameInfo>& frames);

// Every page row, each followed by its frame rows when the page is expanded.
std::vector<VisibleRow> build_visible(const std::vector<PageNode>& pages);

// The text without "→" and "↳", in the display form of `width` characters.
std::string clean_display_name(std::string_view text, size_t width);

// The frames whose lower-cased name or tag holds the lower-cased query, over all
// pages in order; none for an empty query.
std::vector<Match> find_matches(const std::vector<PageNode>& pages, std::string_view query);

// Moves a cursor beyond the last visible row onto it, and a highlight beyond the last
// match onto that match (clearing it when nothing matches). Drawing and keys start here.
void settle(PickerState& state);

// Applies one key of the terminal (Ctrl and Alt combinations act as the plain key).
PickerOutcome apply_key(PickerState& state, const term::Key& key);

// The `index` of every selected frame, pages in order and their frames in order; a
// position listed under two pages of the same name comes once, at its first place.
std::vector<size_t> selected_indices(const std::vector<PageNode>& pages);

// The lines of the current screen for a terminal of `rows` rows, without line breaks.
// The state is taken as settled.
std::vector<std::string> screen_lines(const PickerState& state, int rows, style::Styled styled);

}  // namespace fenwix::commands::sync
