// One layer of a frame as it is kept in the frame's nodes.json.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/json/value.h"

namespace fenwix::figma::types {

// Every field of a layer, once: X(presence, member type, name) in the order of the
// keys of nodes.json, each key the member's name. `presence` is how the reader takes
// the key (json::required, json::optional, json::defaulted); the member type is
// FlatNode's. Fills, strokes, effects and the line height are Figma's own JSON, held
// as received (null included).
#define FENWIX_FLAT_NODE_FIELDS(X)                          \
    X(required, std::string, id)                            \
    X(required, std::string, name)                          \
    X(required, std::string, type)                          \
    X(optional, std::optional<std::string>, parent_id)      \
    X(required, uint32_t, depth)                            \
    X(optional, std::optional<double>, x)                   \
    X(optional, std::optional<double>, y)                   \
    X(optional, std::optional<double>, width)               \
    X(optional, std::optional<double>, height)              \
    X(defaulted, bool, is_component)                        \
    X(optional, std::optional<std::string>, component_name) \
    X(defaulted, bool, has_auto_layout)                     \
    X(defaulted, uint32_t, child_count)                     \
    X(optional, std::optional<std::string>, characters)     \
    X(optional, std::optional<json::Value>, fills)          \
    X(optional, std::optional<json::Value>, strokes)        \
    X(optional, std::optional<json::Value>, effects)        \
    X(optional, std::optional<double>, corner_radius)       \
    X(optional, std::optional<std::string>, font_family)    \
    X(optional, std::optional<double>, font_size)           \
    X(optional, std::optional<double>, font_weight)         \
    X(optional, std::optional<json::Value>, line_height)    \
    X(optional, std::optional<std::string>, layout_mode)    \
    X(optional, std::optional<double>, padding_left)        \
    X(optional, std::optional<double>, padding_right)       \
    X(optional, std::optional<double>, padding_top)         \
    X(optional, std::optional<double>, padding_bottom)      \
    X(optional, std::optional<double>, item_spacing)        \
    X(optional, std::optional<double>, opacity)

// A layer's fields as FENWIX_FLAT_NODE_FIELDS lists them; every member has an
// initializer so that records can be written with designated initializers.
struct FlatNode {
#define FENWIX_MEMBER(presence, member_type, name) member_type name{};
    FENWIX_FLAT_NODE_FIELDS(FENWIX_MEMBER)
#undef FENWIX_MEMBER

    friend bool operator==(const FlatNode&, const FlatNode&) = default;
};

// The type of a FlatNode member as a FlatNodeView borrows it: texts as views, raw
// values by pointer (null when absent), the rest as they are.
template <class T>
struct Borrowed {
    using type = T;
};
template <>
struct Borrowed<std::string> {
    using type = std::string_view;
};
template <>
struct Borrowed<std::optional<std::string>> {
    using type = std::optional<std::string_view>;
};
template <>
struct Borrowed<std::optional<json::Value>> {
    using type = const json::Value*;
};

// One layer as the nodes.json writer takes it: FlatNode's fields with the texts and
// raw values borrowed from where they live (a FlatNode, or the layer tree itself),
// so that a layer can be written without being copied first. Valid only while what
// it borrows from is.
struct FlatNodeView {
#define FENWIX_MEMBER(presence, member_type, name) Borrowed<member_type>::type name{};
    FENWIX_FLAT_NODE_FIELDS(FENWIX_MEMBER)
#undef FENWIX_MEMBER
};

// The record's fields, borrowed.
FlatNodeView view_of(const FlatNode& node);

// A record of the view's fields: texts copied, raw values copied (which shares a
// parsed answer's values rather than copying them).
FlatNode to_flat_node(const FlatNodeView& view);

// The whole text of nodes.json for the records: a pretty JSON array, absent and
// false fields left out, no trailing newline.
std::string write_flat_nodes(std::span<const FlatNode> nodes);

// The text of nodes.json made record by record, appended to a buffer of the
// caller's, which the caller may empty between records (to write it out), so that a
// text of a hundred megabytes need never be held whole: the pieces, in order, are
// byte for byte write_flat_nodes' text of the records.
class FlatNodesWriter {
public:
    // Appends what comes before the record, and the record.
    void add(std::string& out, const FlatNodeView& node);
    // Appends the end of the array; nothing may be added after it.
    void finish(std::string& out) const;

private:
    size_t count_ = 0;
};

// How the failures of a nodes.json reader name the file.
struct LayerListSource {
    // The file as messages name it, "home/nodes.json".
    std::string_view file = "nodes.json";
    // The sentence put around the JSON reader's message, when not empty.
    std::string_view parse_context = {};
};

// The records of a nodes.json text. Fails with the reader's message and position
// ("missing field `depth` at line 3 column 5") when the text is not such an array,
// and with "{file} is damaged: …. Run `fenwix sync --force` to fetch the frame
// again." when its depths cannot be those of a layer tree in pre-order (the first
// layer at depth 0, every later one at most one deeper than the layer before it).
// `trim`, when given, is called on each record as soon as it is read, so that a
// reader that needs only part of each record (most of a large frame's memory is its
// raw values) never holds the rest of all of them at once.
Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text, const LayerListSource& source = {},
                                              const std::function<void(FlatNode&)>& trim = {});

// Whether drop_raw_values leaves a record's fills.
enum class Fills { dropped, kept };

// The trim of a reader that looks at no raw value but the fills when they are kept.
void drop_raw_values(FlatNode& node, Fills fills);

}  // namespace fenwix::figma::types
