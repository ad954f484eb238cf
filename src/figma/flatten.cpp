#include "figma/flatten.h"

#include <map>

#include "support/memory.h"

namespace fenwix::figma::client {
namespace {

using json::Value;
using types::FlatNode;

// The walk reads the tree through const views. When the caller hands the tree over,
// its values are not const objects, so `kMove` may take them instead of copying.
template <bool kMove, class T>
T take(const T& v) {
    if constexpr (kMove) {
        return std::move(const_cast<T&>(v));
    } else {
        return v;
    }
}

// Texts are always copied: a string may be shared with copies of the tree held
// elsewhere, so taking its bytes would change those copies too. Whole values are
// safe to move, since a move only hands over the tree's own reference.
void take_text(const Value& v, std::string& out) {
    if (const std::string* s = v.as_string()) out = *s;
}

void take_text(const Value& v, std::optional<std::string>& out) {
    if (const std::string* s = v.as_string()) out.emplace(*s);
}

void take_number(const Value& v, std::optional<double>& out) { out = v.as_double(); }

const json::Array* children_of(const Value& node) {
    const Value* children = node.get("children");
    return children ? children->as_array() : nullptr;
}

// Fills the record of one layer but for its place in the tree (parent id, depth)
// and returns its children when they are an array. One pass over the node's
// members, which a layer has dozens of, beats a lookup per field.
template <bool kMove>
const json::Array* read_layer(const Value& node, FlatNode& n) {
    const json::Object* members = node.as_object();
    if (!members) return nullptr;
    const json::Array* children = nullptr;
    for (const auto& [key, v] : *members) {
        std::string_view k = key;
        switch (k.size()) {
            case 2:
                if (k == "id") take_text(v, n.id);
                break;
            case 4:
                if (k == "name") {
                    take_text(v, n.name);
                } else if (k == "type") {
                    take_text(v, n.type);
                }
                break;
            case 5:
                if (k == "fills") {
                    n.fills.emplace(take<kMove>(v));
                } else if (k == "style") {
                    if (const Value* f = v.get("fontFamily")) take_text(*f, n.font_family);
                    if (const Value* f = v.get("fontSize")) take_number(*f, n.font_size);
                    if (const Value* f = v.get("fontWeight")) take_number(*f, n.font_weight);
                    if (const Value* f = v.get("lineHeightPx")) n.line_height.emplace(take<kMove>(*f));
                }
                break;
            case 7:
                if (k == "effects") {
                    n.effects.emplace(take<kMove>(v));
                } else if (k == "opacity") {
                    take_number(v, n.opacity);
                } else if (k == "strokes") {
                    n.strokes.emplace(take<kMove>(v));
                }
                break;
            case 8:
                if (k == "children") {
                    children = v.as_array();
                    if (children) n.child_count = static_cast<uint32_t>(children->size());
                }
                break;
            case 10:
                if (k == "characters") {
                    take_text(v, n.characters);
                } else if (k == "layoutMode") {
                    take_text(v, n.layout_mode);
                } else if (k == "paddingTop") {
                    take_number(v, n.padding_top);
                }
                break;
            case 11:
                if (k == "itemSpacing") {
                    take_number(v, n.item_spacing);
                } else if (k == "paddingLeft") {
                    take_number(v, n.padding_left);
                }
                break;
            case 12:
                if (k == "cornerRadius") {
                    take_number(v, n.corner_radius);
                } else if (k == "paddingRight") {
                    take_number(v, n.padding_right);
                }
                break;
            case 13:
                if (k == "paddingBottom") take_number(v, n.padding_bottom);
                break;
            case 19:
                if (k == "absoluteBoundingBox") {
                    if (const Value* f = v.get("x")) take_number(*f, n.x);
                    if (const Value* f = v.get("y")) take_number(*f, n.y);
                    if (const Value* f = v.get("width")) take_number(*f, n.width);
                    if (const Value* f = v.get("height")) take_number(*f, n.height);
                }
                break;
            default:
                break;
        }
    }
    n.is_component = n.type == "COMPONENT" || n.type == "COMPONENT_SET";
    if (n.is_component) n.component_name = n.name;
    n.has_auto_layout = n.layout_mode && (*n.layout_mode == "VERTICAL" || *n.layout_mode == "HORIZONTAL");
    return children;
}

size_t count_layers(const Value& root) {
    size_t count = 0;
    std::vector<const Value*> stack{&root};
    while (!stack.empty()) {
        const Value* node = stack.back();
        stack.pop_back();
        ++count;
        if (const json::Array* list = children_of(*node)) {
            for (const Value& child : *list) stack.push_back(&child);
        }
    }
    return count;
}

template <bool kMove>
std::vector<FlatNode> flatten(const Value& node, const std::optional<std::string>& parent_id, uint32_t depth) {
    constexpr size_t kNoParent = static_cast<size_t>(-1);
    struct Pending {
        const Value* node;
        size_t parent;  // index into the result
        uint32_t depth;
    };
    std::vector<FlatNode> result;
    // Sized up front: growing a list of a few hundred thousand records would move
    // them all and could leave half of the room unused.
    result.reserve(count_layers(node));
    memory::prefer_huge_pages(result.data(), result.capacity() * sizeof(FlatNode));
    // An explicit stack: a tree built in memory can be deeper than the call stack.
    std::vector<Pending> stack{{&node, kNoParent, depth}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        FlatNode& record = result.emplace_back();
        const json::Array* children = read_layer<kMove>(*p.node, record);
        record.parent_id = p.parent == kNoParent ? parent_id : std::optional<std::string>(result[p.parent].id);
        record.depth = p.depth;
        if (children) {
            for (auto it = children->rbegin(); it != children->rend(); ++it) {
                stack.push_back({&*it, result.size() - 1, p.depth + 1});
            }
        }
    }
    return result;
}

}  // namespace

std::vector<FlatNode> flatten_node_tree(const Value& node, const std::optional<std::string>& parent_id,
                                        uint32_t depth) {
    return flatten<false>(node, parent_id, depth);
}

std::vector<FlatNode> flatten_node_tree(Value&& node, const std::optional<std::string>& parent_id, uint32_t depth) {
    return flatten<true>(node, parent_id, depth);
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
