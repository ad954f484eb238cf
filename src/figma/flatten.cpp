/*
 * Turns a Figma layer tree, held as parsed JSON, into flat layer records in pre-order, each with
 * its parent's id and its depth. walk_layers drives the walk with an explicit stack and calls
 * read_layer on each node. read_layer fills a FlatNodeView whose texts and raw values point into
 * the tree. flatten_node_tree copies every view into a list sized in advance by count_layers,
 * while visit_flattened_layers passes the views straight to the caller. scan_image_refs then reads
 * those records' fills to group the layers by the image reference they use.
 */
#include "figma/flatten.h"

#include <map>
#include <utility>

#include "support/memory.h"

namespace fenwix::figma::client {
namespace {

using json::Value;
using types::FlatNode;

using types::FlatNodeView;

// A value that is not a string leaves `out` as it was, so a layer whose id is not a string keeps
// the view's empty id.
void take_text(const Value& v, std::string_view& out) {
    if (const std::string* s = v.as_string()) out = *s;
}

void take_text(const Value& v, std::optional<std::string_view>& out) {
    if (const std::string* s = v.as_string()) out.emplace(*s);
}

// Unlike take_text, this always assigns, so whatever as_double gives replaces the field.
void take_number(const Value& v, std::optional<double>& out) { out = v.as_double(); }

// Null when the node has no "children" key or it is not an array; only count_layers uses this.
const json::Array* children_of(const Value& node) {
    const Value* children = node.get("children");
    return children ? children->as_array() : nullptr;
}

// Like read_layer below, one pass over the members rather than a lookup per field.
void read_bounding_box(const Value& box, FlatNodeView& n) {
    // A box that is not an object leaves x, y, width and height as they were.
    const json::Object* members = box.as_object();
    if (!members) return;
    for (const auto& [key, v] : *members) {
        std::string_view k = key;
        if (k == "x") {
            take_number(v, n.x);
        } else if (k == "y") {
            take_number(v, n.y);
        } else if (k == "width") {
            take_number(v, n.width);
        } else if (k == "height") {
            take_number(v, n.height);
        }
    }
}

void read_style(const Value& style, FlatNodeView& n) {
    const json::Object* members = style.as_object();
    if (!members) return;
    for (const auto& [key, v] : *members) {
        std::string_view k = key;
        if (k == "fontFamily") {
            take_text(v, n.font_family);
        } else if (k == "fontSize") {
            take_number(v, n.font_size);
        } else if (k == "fontWeight") {
            take_number(v, n.font_weight);
        } else if (k == "lineHeightPx") {
            // Points into the tree rather than copying, so the view is valid only while the tree
            // lives.
            n.line_height = &v;
        }
    }
}

// The fields of one layer but for its place in the tree (parent id, depth), borrowed
// from the node; returns its children when they are an array. One pass over the
// node's members, which a layer has dozens of, beats a lookup per field.
const json::Array* read_layer(const Value& node, FlatNodeView& n) {
    const json::Object* members = node.as_object();
    if (!members) return nullptr;
    const json::Array* children = nullptr;
    for (const auto& [key, v] : *members) {
        std::string_view k = key;
        // Switching on the key's length first limits the string comparisons to the keys of that
        // length. For example, "paddingTop" has 10 characters and is compared with at most three
        // names. Keys of any other length are skipped.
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
                    n.fills = &v;
                } else if (k == "style") {
                    read_style(v, n);
                }
                break;
            case 7:
                if (k == "effects") {
                    n.effects = &v;
                } else if (k == "opacity") {
                    take_number(v, n.opacity);
                } else if (k == "strokes") {
                    n.strokes = &v;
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
                if (k == "absoluteBoundingBox") read_bounding_box(v, n);
                break;
            default: break;
        }
    }
    // These are worked out after the loop because "type", "name" and "layoutMode" can come in any
    // order among the members. A "COMPONENT_SET" layer named "Button" gets is_component true and
    // component_name "Button".
    n.is_component = n.type == "COMPONENT" || n.type == "COMPONENT_SET";
    if (n.is_component) n.component_name = n.name;
    // Only "VERTICAL" and "HORIZONTAL" count; any other layout mode, or none, leaves it false.
    n.has_auto_layout = n.layout_mode && (*n.layout_mode == "VERTICAL" || *n.layout_mode == "HORIZONTAL");
    return children;
}

// A pre-order walk of the layers under `root`: `visit(view)` for each layer, its
// place in the tree filled in. The views borrow from the tree and from `parent_id`.
template <class Visit>
void walk_layers(const Value& root, const std::optional<std::string>& parent_id, uint32_t depth, Visit&& visit) {
    struct Pending {
        const Value* node;
        std::optional<std::string_view> parent_id;
        uint32_t depth;
    };
    // An explicit stack: a tree built in memory can be deeper than the call stack.
    std::vector<Pending> stack{{&root, parent_id ? std::optional<std::string_view>(*parent_id) : std::nullopt, depth}};
    // Each pass pops one layer, reads it, visits it, then pushes its children. The whole subtree
    // of a layer is visited before its next sibling.
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        FlatNodeView view;
        const json::Array* children = read_layer(*p.node, view);
        view.parent_id = p.parent_id;
        view.depth = p.depth;
        // The visitor gets a read-only view, and that view is gone once this pass ends.
        visit(std::as_const(view));
        if (children) {
            // Pushing in reverse makes the first child pop first. With children [A, B], B goes in,
            // then A, so A and all of A's layers come before B.
            for (auto it = children->rbegin(); it != children->rend(); ++it) {
                // The child's parent id points at the text of this layer's id in the tree, not at
                // the view, so it stays valid after the view is gone.
                stack.push_back({&*it, view.id, p.depth + 1});
            }
        }
    }
}

// Follows the same "children" arrays as the walk, root included, so the count matches the number
// of records the walk produces.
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

}  // namespace

std::vector<FlatNode> flatten_node_tree(const Value& node, const std::optional<std::string>& parent_id,
                                        uint32_t depth) {
    std::vector<FlatNode> result;
    // Sized up front: growing a list of a few hundred thousand records would move
    // them all and could leave half of the room unused.
    result.reserve(count_layers(node));
    // Asks for huge pages on the whole reserved block, because that is where a large frame's
    // records will live.
    memory::prefer_huge_pages(result.data(), result.capacity() * sizeof(FlatNode));
    // Each view is copied into a record because the views point into the tree, which the caller
    // may free after this returns.
    walk_layers(node, parent_id, depth, [&](const FlatNodeView& view) { result.push_back(types::to_flat_node(view)); });
    return result;
}

void visit_flattened_layers(const Value& node, const std::optional<std::string>& parent_id, uint32_t depth,
                            const std::function<void(const FlatNodeView&)>& visit) {
    // No record is built; a visitor that keeps anything past its call must copy it, since each
    // view ends with its step of the walk.
    walk_layers(node, parent_id, depth, visit);
}

std::vector<std::pair<std::string, std::vector<types::ImageNodeUsage>>> scan_image_refs(
    std::span<const FlatNode> nodes) {
    // Sorted by reference so that image-map.json lists its entries the same way every run.
    std::map<std::string, std::vector<types::ImageNodeUsage>, std::less<>> usages;
    for (const FlatNode& n : nodes) {
        // Records with no fills, or fills that are not an array, are skipped. This includes
        // records read with Fills::dropped.
        const json::Array* fills = n.fills ? n.fills->as_array() : nullptr;
        if (!fills) continue;
        for (const Value& fill : *fills) {
            const Value* type = fill.get("type");
            const std::string* type_text = type ? type->as_string() : nullptr;
            if (!type_text || *type_text != "IMAGE") continue;
            const Value* ref = fill.get("imageRef");
            const std::string* ref_text = ref ? ref->as_string() : nullptr;
            if (!ref_text) continue;
            // One entry per matching fill, so a layer with two image fills of the same reference
            // is listed twice under it.
            usages[*ref_text].push_back({n.id, n.name, n.width, n.height});
        }
    }
    // Moves the groups out of the map in its sorted key order.
    return {std::make_move_iterator(usages.begin()), std::make_move_iterator(usages.end())};
}

}  // namespace fenwix::figma::client
