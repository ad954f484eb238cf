/*
 * Helpers for choosing what a sync fetches: the frame list built from each page's direct children,
 * and names shortened for display.
 */
#include <fmt/format.h>

#include "commands/sync/sync.h"
#include "support/unicode.h"

namespace fenwix::commands::sync {

// Returns an empty view when the key is missing or its value is not a string. The view points into
// `element` and is valid only while it lives.
std::string_view text_member(const json::Value& element, std::string_view key) {
    const json::Value* member = element.get(key);
    const std::string* text = member ? member->as_string() : nullptr;
    return text ? std::string_view(*text) : std::string_view();
}

// Children lacking an id or a name are skipped and take no number. Tags count across all pages in
// order (f00, f01, …), and past 99 the width grows, as in f100.
std::vector<FrameInfo> build_frame_list(const std::vector<figma::types::CanvasNode>& pages) {
    std::vector<FrameInfo> frames;
    uint32_t counter = 0;
    for (const auto& page : pages) {
        for (const auto& child : page.children) {
            std::string_view id = text_member(child, "id");
            std::string_view name = text_member(child, "name");
            if (id.empty() || name.empty()) continue;
            frames.push_back(FrameInfo{std::string(id), std::string(name), page.name, fmt::format("f{:02}", counter)});
            ++counter;
        }
    }
    return frames;
}

// Whitespace runs collapse to one space and the ends are trimmed, then characters (not bytes) are
// counted. An over-long text keeps max_chars − 1 characters plus "…", so "hello world" at 5 gives
// "hell…", and at 0 gives just "…".
std::string truncate_display(std::string_view text, size_t max_chars) {
    std::string joined;
    for (std::string_view piece : unicode::split_white_space(text)) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    if (unicode::char_count(joined) <= max_chars) return joined;
    std::string cut(unicode::take_chars(joined, max_chars > 0 ? max_chars - 1 : 0));
    cut += "…";
    return cut;
}

}  // namespace fenwix::commands::sync
