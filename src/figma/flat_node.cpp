#include "figma/flat_node.h"

#include "support/json/reader.h"
#include "support/json/writer.h"

namespace fenwix::figma::types {

constexpr auto json_record(json::Tag<FlatNode>) {
    using json::defaulted, json::optional, json::required;
    return json::record<FlatNode>(
        "FlatNode", required("id", &FlatNode::id), required("name", &FlatNode::name),
        required("type", &FlatNode::type), optional("parent_id", &FlatNode::parent_id),
        required("depth", &FlatNode::depth), optional("x", &FlatNode::x), optional("y", &FlatNode::y),
        optional("width", &FlatNode::width), optional("height", &FlatNode::height),
        defaulted("is_component", &FlatNode::is_component), optional("component_name", &FlatNode::component_name),
        defaulted("has_auto_layout", &FlatNode::has_auto_layout), defaulted("child_count", &FlatNode::child_count),
        optional("characters", &FlatNode::characters), optional("fills", &FlatNode::fills),
        optional("strokes", &FlatNode::strokes), optional("effects", &FlatNode::effects),
        optional("corner_radius", &FlatNode::corner_radius), optional("font_family", &FlatNode::font_family),
        optional("font_size", &FlatNode::font_size), optional("font_weight", &FlatNode::font_weight),
        optional("line_height", &FlatNode::line_height), optional("layout_mode", &FlatNode::layout_mode),
        optional("padding_left", &FlatNode::padding_left), optional("padding_right", &FlatNode::padding_right),
        optional("padding_top", &FlatNode::padding_top), optional("padding_bottom", &FlatNode::padding_bottom),
        optional("item_spacing", &FlatNode::item_spacing), optional("opacity", &FlatNode::opacity));
}

namespace {

void optional_text(json::PrettyWriter& w, std::string_view key, const std::optional<std::string>& v) {
    if (!v) return;
    w.key(key);
    w.string_value(*v);
}

void optional_double(json::PrettyWriter& w, std::string_view key, const std::optional<double>& v) {
    if (!v) return;
    w.key(key);
    w.double_value(*v);
}

void optional_raw(json::PrettyWriter& w, std::string_view key, const std::optional<json::Value>& v) {
    if (!v) return;
    w.key(key);
    w.raw_value(*v);
}

void true_flag(json::PrettyWriter& w, std::string_view key, bool v) {
    if (!v) return;
    w.key(key);
    w.bool_value(true);
}

void write_node(json::PrettyWriter& w, const FlatNode& n) {
    w.begin_object();
    w.key("id");
    w.string_value(n.id);
    w.key("name");
    w.string_value(n.name);
    w.key("type");
    w.string_value(n.type);
    optional_text(w, "parent_id", n.parent_id);
    w.key("depth");
    w.uint_value(n.depth);
    optional_double(w, "x", n.x);
    optional_double(w, "y", n.y);
    optional_double(w, "width", n.width);
    optional_double(w, "height", n.height);
    true_flag(w, "is_component", n.is_component);
    optional_text(w, "component_name", n.component_name);
    true_flag(w, "has_auto_layout", n.has_auto_layout);
    w.key("child_count");
    w.uint_value(n.child_count);
    optional_text(w, "characters", n.characters);
    optional_raw(w, "fills", n.fills);
    optional_raw(w, "strokes", n.strokes);
    optional_raw(w, "effects", n.effects);
    optional_double(w, "corner_radius", n.corner_radius);
    optional_text(w, "font_family", n.font_family);
    optional_double(w, "font_size", n.font_size);
    optional_double(w, "font_weight", n.font_weight);
    optional_raw(w, "line_height", n.line_height);
    optional_text(w, "layout_mode", n.layout_mode);
    optional_double(w, "padding_left", n.padding_left);
    optional_double(w, "padding_right", n.padding_right);
    optional_double(w, "padding_top", n.padding_top);
    optional_double(w, "padding_bottom", n.padding_bottom);
    optional_double(w, "item_spacing", n.item_spacing);
    optional_double(w, "opacity", n.opacity);
    w.end_object();
}

}  // namespace

std::string write_flat_nodes(std::span<const FlatNode> nodes) {
    std::string out;
    json::PrettyWriter w(out);
    w.begin_array();
    for (const FlatNode& n : nodes) write_node(w, n);
    w.end_array();
    return out;
}

Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text) { return json::read<std::vector<FlatNode>>(text); }

}  // namespace fenwix::figma::types
