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

// The whole text of nodes.json for the records: a pretty JSON array, absent and
// false fields left out, no trailing newline.
std::string write_flat_nodes(std::span<const FlatNode> nodes);

// The records of a nodes.json text; fails with the reader's message and position
// ("missing field `depth` at line 3 column 5") when the text is not such an array.
// `trim`, when given, is called on each record as soon as it is read, so that a
// reader that needs only part of each record (most of a large frame's memory is its
// raw values) never holds the rest of all of them at once.
Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text,
                                              const std::function<void(FlatNode&)>& trim = {});

}  // namespace fenwix::figma::types
