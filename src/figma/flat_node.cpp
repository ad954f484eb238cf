#include "figma/flat_node.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>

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
// are plain ASCII, so they need no escaping. A member goes in one write: its head,
// then what `fill` writes at the given pointer in at most `room` bytes (it returns
// the end).
template <class Fill>
void member(std::string& out, std::string_view key, size_t room, Fill&& fill) {
    static constexpr std::string_view kBefore = ",\n    \"";
    static constexpr std::string_view kAfter = "\": ";
    json::append_written(out, kBefore.size() + key.size() + kAfter.size() + room, [&](char* p) {
        p = std::copy(kBefore.begin(), kBefore.end(), p);
        p = std::copy(key.begin(), key.end(), p);
        p = std::copy(kAfter.begin(), kAfter.end(), p);
        return fill(p);
    });
}

void head(std::string& out, std::string_view key) {
    member(out, key, 0, [](char* p) { return p; });
}

void text(std::string& out, std::string_view key, std::string_view v) {
    if (!json::is_plain_string(v)) {
        head(out, key);
        json::append_string(out, v);
        return;
    }
    member(out, key, v.size() + 2, [&](char* p) {
        *p++ = '"';
        p = std::copy(v.begin(), v.end(), p);
        *p++ = '"';
        return p;
    });
}

void optional_text(std::string& out, std::string_view key, const std::optional<std::string_view>& v) {
    if (v) text(out, key, *v);
}

void optional_double(std::string& out, std::string_view key, const std::optional<double>& v) {
    if (v) member(out, key, json::kDoubleRoom, [&](char* p) { return json::write_double(p, *v); });
}

void optional_raw(std::string& out, std::string_view key, const json::Value* v) {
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
    member(out, key, 10, [&](char* p) { return std::to_chars(p, p + 10, v).ptr; });
}

void write_node(std::string& out, const FlatNodeView& n) {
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

// What comes before the record numbered `index` of the array, and after the last.
void element_start(std::string& out, size_t index) { out += index == 0 ? "[\n  " : ",\n  "; }
void array_end(std::string& out, size_t count) { out += count == 0 ? "[]" : "\n]"; }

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
        write_node(sample, view_of(nodes[i]));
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

// What is wrong with the depth of the last of the records, when it cannot follow
// the one before it in a pre-order walk.
// No layer of a nodes answer lies deeper: every level below a frame takes two of the
// reader's 127 levels of nesting. Beyond it, a chain of layers would make tree's
// indents grow with the square of the file.
constexpr uint32_t kMaxLayerDepth = 127;

std::optional<std::string> depth_fault(std::span<const FlatNode> nodes) {
    const FlatNode& last = nodes.back();
    if (last.depth > kMaxLayerDepth && nodes.size() > 1 &&
        last.depth <= uint64_t{nodes[nodes.size() - 2].depth} + 1) {
        return fmt::format("layer \"{}\" has depth {}, deeper than any layer tree Figma sends", last.id, last.depth);
    }
    if (nodes.size() == 1) {
        if (last.depth == 0) return std::nullopt;
        return fmt::format("its first layer \"{}\" has depth {}, not 0", last.id, last.depth);
    }
    const uint32_t before = nodes[nodes.size() - 2].depth;
    if (last.depth <= uint64_t{before} + 1) return std::nullopt;
    return fmt::format("layer \"{}\" has depth {} after a layer of depth {}", last.id, last.depth, before);
}

}  // namespace

// Straight into one string rather than through the general pretty writer: a large
// frame has hundreds of thousands of layers, and this is most of a sync's work.
std::string write_flat_nodes(std::span<const FlatNode> nodes) {
    std::string out;
    out.reserve(estimated_text_size(nodes));
    memory::prefer_huge_pages(out.data(), out.capacity());
    for (size_t i = 0; i < nodes.size(); ++i) {
        element_start(out, i);
        write_node(out, view_of(nodes[i]));
    }
    array_end(out, nodes.size());
    return out;
}

namespace {

// One record shape filled from the other, each field named once: texts and raw
// values go through `as`, which borrows or copies them; the rest is copied.
template <class To, class From, class As>
To convert(const From& n, const As& as) {
    return {
        .id = as.text(n.id),
        .name = as.text(n.name),
        .type = as.text(n.type),
        .parent_id = as.text(n.parent_id),
        .depth = n.depth,
        .x = n.x,
        .y = n.y,
        .width = n.width,
        .height = n.height,
        .is_component = n.is_component,
        .component_name = as.text(n.component_name),
        .has_auto_layout = n.has_auto_layout,
        .child_count = n.child_count,
        .characters = as.text(n.characters),
        .fills = as.raw(n.fills),
        .strokes = as.raw(n.strokes),
        .effects = as.raw(n.effects),
        .corner_radius = n.corner_radius,
        .font_family = as.text(n.font_family),
        .font_size = n.font_size,
        .font_weight = n.font_weight,
        .line_height = as.raw(n.line_height),
        .layout_mode = as.text(n.layout_mode),
        .padding_left = n.padding_left,
        .padding_right = n.padding_right,
        .padding_top = n.padding_top,
        .padding_bottom = n.padding_bottom,
        .item_spacing = n.item_spacing,
        .opacity = n.opacity,
    };
}

struct Borrow {
    std::string_view text(const std::string& v) const { return v; }
    std::optional<std::string_view> text(const std::optional<std::string>& v) const {
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    }
    const json::Value* raw(const std::optional<json::Value>& v) const { return v ? &*v : nullptr; }
};

struct Copy {
    std::string text(std::string_view v) const { return std::string(v); }
    std::optional<std::string> text(const std::optional<std::string_view>& v) const {
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
    std::optional<json::Value> raw(const json::Value* v) const {
        return v ? std::optional<json::Value>(*v) : std::nullopt;
    }
};

}  // namespace

FlatNodeView view_of(const FlatNode& n) { return convert<FlatNodeView>(n, Borrow{}); }

FlatNode to_flat_node(const FlatNodeView& n) { return convert<FlatNode>(n, Copy{}); }

namespace {

// Big enough that the system sees few writes, small enough to stay in the caches
// and to be the only text of a large frame held at once.
constexpr size_t kFileBuffer = size_t{1} << 20;

}  // namespace

FlatNodesFile::FlatNodesFile(fs::AtomicFile file) : file_(std::move(file)) {
    // Room for the largest record past the mark, so the buffer is not regrown.
    buffer_.reserve(kFileBuffer + kFileBuffer / 4);
}

Result<FlatNodesFile> FlatNodesFile::create(const fs::Confined& path) {
    auto file = fs::AtomicFile::create(path);
    if (!file) return fail(std::move(file.error()));
    return FlatNodesFile(std::move(*file));
}

void FlatNodesFile::flush() {
    if (!failure_) {
        if (auto written = file_.write(buffer_); !written) failure_ = std::move(written.error());
    }
    buffer_.clear();
}

void FlatNodesFile::add(const FlatNodeView& node) {
    element_start(buffer_, count_++);
    write_node(buffer_, node);
    if (buffer_.size() >= kFileBuffer) flush();
}

Result<> FlatNodesFile::finish() {
    array_end(buffer_, count_);
    flush();
    if (failure_) return fail(std::move(*failure_));
    return file_.commit();
}

Result<> save_flat_nodes(const fs::Confined& path, std::span<const FlatNode> nodes) {
    auto file = FlatNodesFile::create(path);
    if (!file) return fail(std::move(file.error()));
    for (const FlatNode& n : nodes) file->add(view_of(n));
    return file->finish();
}

// The array is walked here rather than by json::read, so that the list can be sized
// before it fills; the messages are the reader's own.
void drop_raw_values(FlatNode& node, Fills fills) {
    node.strokes.reset();
    node.effects.reset();
    node.line_height.reset();
    if (fills == Fills::dropped) node.fills.reset();
}

Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text, const LayerListSource& source,
                                              const std::function<void(FlatNode&)>& trim) {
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
        if (!ok) break;
        // The readers size indents and walk subtrees by depth, so a depth that no
        // flattening writes ends the read here.
        if (auto fault = depth_fault(nodes)) {
            return fail(fmt::format("{} is damaged: {}. Run `fenwix sync --force` to fetch the frame again.",
                                    source.file, *fault));
        }
        if (trim) trim(nodes.back());
    }
    if (!ok) {
        if (source.parse_context.empty()) return fail(p.error());
        return fail(p.error().context(std::string(source.parse_context)));
    }
    return nodes;
}

}  // namespace fenwix::figma::types
