#include "figma/flat_node.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "support/json/reader.h"
#include "support/json/writer.h"
#include "support/memory.h"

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

// A record's members sit at the second level of the array: four spaces in. Keys
// are plain ASCII, so they need no escaping.
void head(std::string& out, std::string_view key) {
    out += ",\n    \"";
    out += key;
    out += "\": ";
}

void text(std::string& out, std::string_view key, std::string_view v) {
    head(out, key);
    json::append_string(out, v);
}

void optional_text(std::string& out, std::string_view key, const std::optional<std::string>& v) {
    if (v) text(out, key, *v);
}

void optional_double(std::string& out, std::string_view key, const std::optional<double>& v) {
    if (!v) return;
    head(out, key);
    json::append_double(out, *v);
}

void optional_raw(std::string& out, std::string_view key, const std::optional<json::Value>& v) {
    if (!v) return;
    head(out, key);
    json::append_value_pretty(out, *v, 2);
}

void true_flag(std::string& out, std::string_view key, bool v) {
    if (!v) return;
    head(out, key);
    out += "true";
}

void count(std::string& out, std::string_view key, uint32_t v) {
    head(out, key);
    char buf[16];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

void write_node(std::string& out, const FlatNode& n) {
    out += "{\n    \"id\": ";
    json::append_string(out, n.id);
    text(out, "name", n.name);
    text(out, "type", n.type);
    optional_text(out, "parent_id", n.parent_id);
    count(out, "depth", n.depth);
    optional_double(out, "x", n.x);
    optional_double(out, "y", n.y);
    optional_double(out, "width", n.width);
    optional_double(out, "height", n.height);
    true_flag(out, "is_component", n.is_component);
    optional_text(out, "component_name", n.component_name);
    true_flag(out, "has_auto_layout", n.has_auto_layout);
    count(out, "child_count", n.child_count);
    optional_text(out, "characters", n.characters);
    optional_raw(out, "fills", n.fills);
    optional_raw(out, "strokes", n.strokes);
    optional_raw(out, "effects", n.effects);
    optional_double(out, "corner_radius", n.corner_radius);
    optional_text(out, "font_family", n.font_family);
    optional_double(out, "font_size", n.font_size);
    optional_double(out, "font_weight", n.font_weight);
    optional_raw(out, "line_height", n.line_height);
    optional_text(out, "layout_mode", n.layout_mode);
    optional_double(out, "padding_left", n.padding_left);
    optional_double(out, "padding_right", n.padding_right);
    optional_double(out, "padding_top", n.padding_top);
    optional_double(out, "padding_bottom", n.padding_bottom);
    optional_double(out, "item_spacing", n.item_spacing);
    optional_double(out, "opacity", n.opacity);
    out += "\n  }";
}

// The text of a large frame runs to a hundred megabytes. Its room is reserved once,
// from the size of a spread of sample records, so that it is neither copied while
// it grows nor left with up to twice the room it needs.
size_t estimated_text_size(std::span<const FlatNode> nodes) {
    constexpr size_t kSamples = 256;
    if (nodes.size() < 4 * kSamples) return 0;
    size_t step = nodes.size() / kSamples;
    std::string sample;
    size_t bytes = 0, count = 0;
    for (size_t i = 0; i < nodes.size(); i += step) {
        sample.clear();
        write_node(sample, nodes[i]);
        bytes += sample.size() + 4;
        ++count;
    }
    return static_cast<size_t>(static_cast<double>(bytes) / static_cast<double>(count) *
                               static_cast<double>(nodes.size()) * 1.05) +
           4096;
}

// Room for the records of a large file, from how often a record starts (a line
// break, two spaces, "{") in a few slices of the text. A file laid out otherwise
// gets no head start. The room never exceeds twice the text's size: a real record
// takes little more memory than its text, while a text that only looks like
// records (a brace on every line) would ask for many times its size before it
// fails to read; past the guess the list simply grows.
size_t estimated_record_count(std::string_view text) {
    constexpr size_t kSlices = 16, kSliceBytes = 1 << 16;
    if (text.size() < 4 * kSlices * kSliceBytes) return 0;
    size_t starts = 0;
    for (size_t s = 0; s < kSlices; ++s) {
        std::string_view slice = text.substr(s * (text.size() / kSlices), kSliceBytes);
        for (size_t at = slice.find("\n  {"); at != std::string_view::npos; at = slice.find("\n  {", at + 4)) ++starts;
    }
    double estimate = static_cast<double>(starts) * static_cast<double>(text.size()) /
                      static_cast<double>(kSlices * kSliceBytes) * 1.05;
    return std::min(static_cast<size_t>(estimate), 2 * text.size() / sizeof(FlatNode));
}

}  // namespace

// Straight into one string rather than through the general pretty writer: a large
// frame has hundreds of thousands of layers, and this is most of a sync's work.
std::string write_flat_nodes(std::span<const FlatNode> nodes) {
    if (nodes.empty()) return "[]";
    std::string out;
    out.reserve(estimated_text_size(nodes));
    memory::prefer_huge_pages(out.data(), out.capacity());
    out += '[';
    for (size_t i = 0; i < nodes.size(); ++i) {
        out += i == 0 ? "\n  " : ",\n  ";
        write_node(out, nodes[i]);
    }
    out += "\n]";
    return out;
}

// The array is walked here rather than by json::read, so that the list can be sized
// before it fills; the messages are the reader's own.
Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text, const std::function<void(FlatNode&)>& trim) {
    json::Parser p(text);
    std::vector<FlatNode> nodes;
    nodes.reserve(estimated_record_count(text));
    memory::prefer_huge_pages(nodes.data(), nodes.capacity() * sizeof(FlatNode));
    bool ok = p.begin_array("a sequence");
    while (ok) {
        int more = p.next_element();
        if (more <= 0) {
            ok = more == 0 && p.end_array() && p.finish();
            break;
        }
        ok = json::detail::read_value(p, nodes.emplace_back());
        if (ok && trim) trim(nodes.back());
    }
    if (!ok) return fail(p.error());
    return nodes;
}

}  // namespace fenwix::figma::types
