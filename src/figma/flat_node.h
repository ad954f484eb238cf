// One layer of a frame as it is kept in the frame's nodes.json.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/fs.h"
#include "support/json/value.h"

namespace fenwix::figma::types {

// Fields in the order of the keys of nodes.json; every member has an initializer
// so that records can be written with designated initializers. Fills, strokes, effects and the
// line height are Figma's own JSON, held as received (null included).
struct FlatNode {
    std::string id{};
    std::string name{};
    std::string type{};
    std::optional<std::string> parent_id{};
    uint32_t depth = 0;
    std::optional<double> x{};
    std::optional<double> y{};
    std::optional<double> width{};
    std::optional<double> height{};
    bool is_component = false;
    std::optional<std::string> component_name{};
    bool has_auto_layout = false;
    uint32_t child_count = 0;
    std::optional<std::string> characters{};
    std::optional<json::Value> fills{};
    std::optional<json::Value> strokes{};
    std::optional<json::Value> effects{};
    std::optional<double> corner_radius{};
    std::optional<std::string> font_family{};
    std::optional<double> font_size{};
    std::optional<double> font_weight{};
    std::optional<json::Value> line_height{};
    std::optional<std::string> layout_mode{};
    std::optional<double> padding_left{};
    std::optional<double> padding_right{};
    std::optional<double> padding_top{};
    std::optional<double> padding_bottom{};
    std::optional<double> item_spacing{};
    std::optional<double> opacity{};

    friend bool operator==(const FlatNode&, const FlatNode&) = default;
};

// One layer as the nodes.json writer takes it: FlatNode's fields with the texts and
// raw values borrowed from where they live (a FlatNode, or the layer tree itself),
// so that a layer can be written without being copied first. A null raw value
// pointer is an absent field. Valid only while what it borrows from is.
struct FlatNodeView {
    std::string_view id;
    std::string_view name;
    std::string_view type;
    std::optional<std::string_view> parent_id;
    uint32_t depth = 0;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    bool is_component = false;
    std::optional<std::string_view> component_name;
    bool has_auto_layout = false;
    uint32_t child_count = 0;
    std::optional<std::string_view> characters;
    const json::Value* fills = nullptr;
    const json::Value* strokes = nullptr;
    const json::Value* effects = nullptr;
    std::optional<double> corner_radius;
    std::optional<std::string_view> font_family;
    std::optional<double> font_size;
    std::optional<double> font_weight;
    const json::Value* line_height = nullptr;
    std::optional<std::string_view> layout_mode;
    std::optional<double> padding_left;
    std::optional<double> padding_right;
    std::optional<double> padding_top;
    std::optional<double> padding_bottom;
    std::optional<double> item_spacing;
    std::optional<double> opacity;
};

// The record's fields, borrowed.
FlatNodeView view_of(const FlatNode& node);

// A record of the view's fields: texts copied, raw values copied (which shares a
// parsed answer's values rather than copying them).
FlatNode to_flat_node(const FlatNodeView& view);

// The whole text of nodes.json for the records: a pretty JSON array, absent and
// false fields left out, no trailing newline.
std::string write_flat_nodes(std::span<const FlatNode> nodes);

// nodes.json written record by record into a new file beside its path, through one
// buffer of about a megabyte, and renamed over the old file by finish(): a file of a
// hundred megabytes is never held whole, and a failure part-way leaves the old file
// as it was. The text is byte for byte that of write_flat_nodes.
class FlatNodesFile {
public:
    // The error is the system's text.
    static Result<FlatNodesFile> create(const fs::Confined& path);

    // Appends one record; a write failure is kept for finish().
    void add(const FlatNodeView& node);
    // Ends the array and puts the file in place; the first failure of any step.
    Result<> finish();

private:
    explicit FlatNodesFile(fs::AtomicFile file);
    void flush();

    fs::AtomicFile file_;
    std::string buffer_;
    size_t count_ = 0;
    std::optional<Error> failure_;
};

// Writes the records as path's nodes.json (through FlatNodesFile); the error is the
// system's text.
Result<> save_flat_nodes(const fs::Confined& path, std::span<const FlatNode> nodes);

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
