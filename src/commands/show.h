// The show command's lookup of the node to render.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "figma/types.h"
#include "support/error.h"

namespace fenwix::commands::show {

struct ResolvedNode {
    std::string id;
    std::string name;
    // The folder of the frame the node was found in; absent for a node given by id.
    std::optional<std::string> frame_slug;
};

// True when the query is a node id: digits and ":" only, with at least one ":".
bool is_node_id(std::string_view query);

// The node the query names: an id as it is, else the first node of the searched
// frames (those whose name contains `frame_filter`, any case) named exactly the
// query, else the first whose name contains it, frame by frame in manifest order.
// Frames without nodes.json are passed over, and so, with a warning on standard
// error, are frames whose slug is not a plain folder name. Fails with the reader's
// error, when no frame is left to search, with frame_folder's error when every frame
// `frame_filter` chose has such a slug, or when nothing matches (listing the
// top-level layers).
Result<ResolvedNode> resolve_node(const std::filesystem::path& data, const figma::types::FigmaManifest& manifest,
                                  std::string_view query, const std::optional<std::string>& frame_filter);

}  // namespace fenwix::commands::show
