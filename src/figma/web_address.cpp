/*
 * Pulls a file key or node id out of text a user pasted, which may be a full Figma web address or
 * the bare key or id. Both functions trim the text first. They dig into it only when it contains
 * the web host; otherwise the trimmed text passes through.
 */
#include "figma/web_address.h"

#include <vector>

#include "support/unicode.h"

namespace fenwix::figma {
namespace {

constexpr std::string_view kWebHost = "figma.com";

// A plain substring test: any text containing figma.com anywhere, in its path or query as well,
// counts as a web address.
bool on_web_host(std::string_view text) { return text.find(kWebHost) != std::string_view::npos; }

}  // namespace

std::string file_key_from_address(std::string_view text) {
    std::string_view trimmed = unicode::trim(text);
    if (!on_web_host(trimmed)) return std::string(trimmed);
    std::vector<std::string_view> segments;
    // Splits on every slash and keeps empty segments. For example, figma.com/file/AbC?node-id=1-2
    // gives figma.com, file and AbC?node-id=1-2; the loop below finds file and returns AbC.
    for (size_t start = 0;;) {
        size_t slash = trimmed.find('/', start);
        segments.push_back(trimmed.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // The bound i + 1 < size makes sure a key segment follows, so a trailing file or design
    // segment is passed over.
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        if (segments[i] == "file" || segments[i] == "design") {
            std::string_view key = segments[i + 1];
            return std::string(key.substr(0, key.find('?')));
        }
    }
    return std::string(trimmed);
}

std::string node_id_from_address(std::string_view text) {
    std::string_view trimmed = unicode::trim(text);
    std::string_view id = trimmed;
    if (on_web_host(trimmed)) {
        if (size_t question = trimmed.find('?'); question != std::string_view::npos) {
            std::string_view query = trimmed.substr(question + 1);
            while (true) {
                size_t amp = query.find('&');
                std::string_view piece = query.substr(0, amp);
                if (piece.starts_with("node-id=")) {
                    // 8 is the length of node-id=, so node-id=1-2 yields 1-2, which becomes 1:2
                    // below.
                    id = piece.substr(8);
                    break;
                }
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
    }
    std::string out(id);
    // This also applies to bare ids and to texts with no node-id piece, where the whole trimmed
    // text is converted.
    for (char& c : out) {
        if (c == '-') c = ':';
    }
    return out;
}

}  // namespace fenwix::figma
