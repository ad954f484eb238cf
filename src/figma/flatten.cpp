#include "figma/flatten.h"

#include <map>

namespace fenwix::figma::client {
namespace {

using json::Value;
using types::FlatNode;

std::string text_or_empty(const Value* v) {
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? *s : std::string();
}

std::optional<std::string> optional_text(const Value* v) {
    const std::string* s = v ? v->as_string() : nullptr;
    return s ? std::optional<std::string>(*s) : std::nullopt;
}

std::optional<double> optional_number(const Value* v) { return v ? v->as_double() : std::nullopt; }

// Present whenever the key is, whatever the value (null included).
std::optional<Value> optional_raw(const Value* v) { return v ? std::optional<Value>(*v) : std::nullopt; }

// The record of one layer without its place in the tree (parent id and depth).
FlatNode read_layer(const Value& node) {
    FlatNode n;
    n.id = text_or_empty(node.get("id"));
    n.name = text_or_empty(node.get("name"));
    n.type = text_or_empty(node.get("type"));
    if (const Value* box = node.get("absoluteBoundingBox")) {
        n.x = optional_number(box->get("x"));
        n.y = optional_number(box->get("y"));
        n.width = optional_number(box->get("width"));
        n.height = optional_number(box->get("height"));
    }
    n.is_component = n.type == "COMPONENT" || n.type == "COMPONENT_SET";
    if (n.is_component) n.component_name = n.name;
    n.layout_mode = optional_text(node.get("layoutMode"));
    n.has_auto_layout = n.layout_mode && (*n.layout_mode == "VERTICAL" || *n.layout_mode == "HORIZONTAL");
    const Value* children = node.get("children");
    if (const json::Array* list = children ? children->as_array() : nullptr) {
        n.child_count = static_cast<uint32_t>(list->size());
    }
    n.characters = optional_text(node.get("characters"));
    n.fills = optional_raw(node.get("fills"));
    n.strokes = optional_raw(node.get("strokes"));
    n.effects = optional_raw(node.get("effects"));
    n.corner_radius = optional_number(node.get("cornerRadius"));
    if (const Value* style = node.get("style")) {
        n.font_family = optional_text(style->get("fontFamily"));
        n.font_size = optional_number(style->get("fontSize"));
        n.font_weight = optional_number(style->get("fontWeight"));
        n.line_height = optional_raw(style->get("lineHeightPx"));
    }
    n.padding_left = optional_number(node.get("paddingLeft"));
    n.padding_right = optional_number(node.get("paddingRight"));
    n.padding_top = optional_number(node.get("paddingTop"));
    n.padding_bottom = optional_number(node.get("paddingBottom"));
    n.item_spacing = optional_number(node.get("itemSpacing"));
    n.opacity = optional_number(node.get("opacity"));
    return n;
}

}  // namespace

std::vector<FlatNode> flatten_node_tree(const Value& node, const std::optional<std::string>& parent_id,
                                        uint32_t depth) {
    constexpr size_t kNoParent = static_cast<size_t>(-1);
    struct Pending {
        const Value* node;
        size_t parent;  // index into the result
        uint32_t depth;
    };
    std::vector<FlatNode> result;
    // An explicit stack: a tree built in memory can be deeper than the call stack.
    std::vector<Pending> stack{{&node, kNoParent, depth}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        FlatNode record = read_layer(*p.node);
        record.parent_id = p.parent == kNoParent ? parent_id : std::optional<std::string>(result[p.parent].id);
        record.depth = p.depth;
        result.push_back(std::move(record));
        const Value* children = p.node->get("children");
        if (const json::Array* list = children ? children->as_array() : nullptr) {
            for (auto it = list->rbegin(); it != list->rend(); ++it) {
                stack.push_back({&*it, result.size() - 1, p.depth + 1});
            }
        }
    }
    return result;
}

std::vector<std::pair<std::string, std::vector<types::ImageNodeUsage>>> scan_image_refs(
    std::span<const FlatNode> nodes) {
    // Sorted by reference so that image-map.json lists its entries the same way every run.
    std::map<std::string, std::vector<types::ImageNodeUsage>, std::less<>> usages;
    for (const FlatNode& n : nodes) {
        const json::Array* fills = n.fills ? n.fills->as_array() : nullptr;
        if (!fills) continue;
        for (const Value& fill : *fills) {
            const Value* type = fill.get("type");
            const std::string* type_text = type ? type->as_string() : nullptr;
            if (!type_text || *type_text != "IMAGE") continue;
            const Value* ref = fill.get("imageRef");
            const std::string* ref_text = ref ? ref->as_string() : nullptr;
            if (!ref_text) continue;
            usages[*ref_text].push_back({n.id, n.name, n.width, n.height});
        }
    }
    return {std::make_move_iterator(usages.begin()), std::make_move_iterator(usages.end())};
}

}  // namespace fenwix::figma::client
