#include "figma/flat_node.h"

#include "support/json/writer.h"

namespace fenwix::figma::types {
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

}  // namespace fenwix::figma::types
