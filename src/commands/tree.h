// The tree command's pieces: choosing the nodes to present, and the text and JSON
// forms of a frame's layer list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "figma/types.h"
#include "support/error.h"
#include "support/term/style.h"

namespace fenwix::commands::tree {

using figma::types::FlatNode;
using figma::types::FrameManifestEntry;
using style::Styled;

// The first node whose id is the query exactly, else the first whose lower-cased
// name contains the lower-cased query; nullptr when none. Points into `nodes`.
const FlatNode* find_node_by_query(std::span<const FlatNode> nodes, std::string_view query);

// Copies of the node with id `root_id` and of every later node whose parent was
// taken before it: on a pre-ordered list, the root and all its descendants.
std::vector<FlatNode> extract_subtree(std::span<const FlatNode> nodes, std::string_view root_id);

// What the presented nodes are measured against: depths are shown relative to
// `base_depth`, and nodes deeper than `limit` below it are left out.
struct DepthWindow {
    uint32_t base_depth = 0;
    std::optional<uint32_t> limit;

    uint32_t relative(const FlatNode& node) const { return node.depth > base_depth ? node.depth - base_depth : 0; }
    bool shows(const FlatNode& node) const { return !limit || relative(node) <= *limit; }
};

// What a node shows in the text tree: its line, or (--verbose) its line and then its
// detail lines (font, fills, layout, radius).
enum class Detail { line, verbose };

// The node's lines of the text tree as `detail` asks, each with its line end.
void append_node_lines(std::string& out, const FlatNode& node, const DepthWindow& window, Detail detail, Styled styled);

// "Summary: TYPE: n, …" (counts of every node's type, largest first), with its line end.
std::string type_summary(std::span<const FlatNode> nodes, Styled styled);

// Called with the text built so far whenever it has grown large; it takes the text
// away (and leaves the string empty), so a huge frame never sits whole in memory.
using Drain = std::function<void(std::string&)>;

// The JSON document of the nodes the window shows (two-space indent, sorted keys),
// with its line end, appended to `out` (handed to `drain` on the way when given).
void write_json(std::string& out, std::span<const FlatNode> nodes, const DepthWindow& window,
                const FrameManifestEntry& frame, const Drain& drain = {});

// Prints the JSON document on standard output.
Result<> print_json(std::span<const FlatNode> nodes, uint32_t base_depth, std::optional<uint32_t> depth,
                    const FrameManifestEntry& frame);

// Prints the summary line on standard output.
void print_type_summary(std::span<const FlatNode> nodes);

}  // namespace fenwix::commands::tree
