// Layer flattening and the image-fill scan over a frame's layers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "figma/flat_node.h"
#include "figma/manifest.h"
#include "support/error.h"
#include "support/json/value.h"

namespace fenwix::figma::client {

// The layers of the tree rooted at `node` in pre-order, the root first with the
// given parent id and depth; missing or mistyped keys give defaults, never an error.
std::vector<types::FlatNode> flatten_node_tree(const json::Value& node, const std::optional<std::string>& parent_id,
                                               uint32_t depth);

// Flattens the tree as flatten_node_tree does and writes the records as the
// nodes.json at `path` while walking, so that the whole list is never held: byte for
// byte the file save_flat_nodes writes of flatten_node_tree's list. Each record is
// also handed to `visit`, when given, as it is written, borrowed from the tree (copy
// what must outlive the call). Returns the number of records; the error is the
// system's text, and the file at `path` is then left as it was.
Result<uint32_t> save_flattened_node_tree(const fs::Confined& path, const json::Value& node,
                                          const std::optional<std::string>& parent_id, uint32_t depth,
                                          const std::function<void(const types::FlatNodeView&)>& visit = {});

// Each image reference of the layers' image fills with the layers that use it, in
// layer and fill order; the pairs are sorted by reference.
std::vector<std::pair<std::string, std::vector<types::ImageNodeUsage>>> scan_image_refs(
    std::span<const types::FlatNode> nodes);

}  // namespace fenwix::figma::client
