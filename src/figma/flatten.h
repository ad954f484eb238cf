// Layer flattening and the image-fill scan over a frame's layers.
#pragma once

#include <cstdint>
#include <functional>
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

// The records of flatten_node_tree's list handed to `visit` one by one, in their
// order, without the list being built: each borrowed from the tree and valid only
// during the call (copy what must outlive it).
void visit_flattened_layers(const json::Value& node, const std::optional<std::string>& parent_id, uint32_t depth,
                            const std::function<void(const types::FlatNodeView&)>& visit);

// Each image reference of the layers' image fills with the layers that use it, in
// layer and fill order; the pairs are sorted by reference.
std::vector<std::pair<std::string, std::vector<types::ImageNodeUsage>>> scan_image_refs(
    std::span<const types::FlatNode> nodes);

}  // namespace fenwix::figma::client
