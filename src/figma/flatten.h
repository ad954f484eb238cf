// Layer flattening and the image-fill scan over a frame's layers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "figma/flat_node.h"
#include "figma/manifest.h"
#include "support/json/value.h"

namespace fenwix::figma::client {

// The layers of the tree rooted at `node` in pre-order, the root first with the
// given parent id and depth; missing or mistyped keys give defaults, never an error.
std::vector<types::FlatNode> flatten_node_tree(const json::Value& node, const std::optional<std::string>& parent_id,
                                               uint32_t depth);

// The same records from a tree handed over: its texts and raw values are moved into
// the records rather than copied, which leaves the tree valid but unspecified.
std::vector<types::FlatNode> flatten_node_tree(json::Value&& node, const std::optional<std::string>& parent_id,
                                               uint32_t depth);

// Each image reference of the layers' image fills with the layers that use it, in
// layer and fill order; the pairs are sorted by reference.
std::vector<std::pair<std::string, std::vector<types::ImageNodeUsage>>> scan_image_refs(
    std::span<const types::FlatNode> nodes);

}  // namespace fenwix::figma::client
