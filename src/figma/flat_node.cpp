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
#define FENWIX_FIELD(presence, member_type, name) , json::presence(#name, &FlatNode::name)
    return json::record<FlatNode>("FlatNode" FENWIX_FLAT_NODE_FIELDS(FENWIX_FIELD));
#undef FENWIX_FIELD
}

namespace {

// The members of one record, at the second level of the array: four spaces in, the
// first after the record's opening brace, the others after a comma; absent and false
// fields left out. Keys are plain ASCII, so they need no escaping. A member goes in
// one write: its head, then what `fill` writes at the given pointer in at most `room`
// bytes (it returns the end).
class Members {
public:
    explicit Members(std::string& out) : out_(out) {}

    void put(std::string_view key, std::string_view v) {
        if (!json::is_plain_string(v)) {
            head(key);
            json::append_string(out_, v);
            return;
        }
        member(key, v.size() + 2, [&](char* p) {
            *p++ = '"';
            p = std::copy(v.begin(), v.end(), p);
            *p++ = '"';
            return p;
        });
    }
    void put(std::string_view key, const std::optional<std::string_view>& v) {
        if (v) put(key, *v);
    }
    void put(std::string_view key, const std::optional<double>& v) {
        if (v) member(key, json::kDoubleRoom, [&](char* p) { return json::write_double(p, *v); });
    }
    void put(std::string_view key, const json::Value* v) {
        if (!v) return;
        head(key);
        json::append_value_pretty(out_, *v, 2);
    }
    void put(std::string_view key, bool v) {
        if (!v) return;
        head(key);
        out_ += "true";
    }
    void put(std::string_view key, uint32_t v) {
        member(key, 10, [&](char* p) { return std::to_chars(p, p + 10, v).ptr; });
    }

private:
    template <class Fill>
    void member(std::string_view key, size_t room, Fill&& fill) {
        static constexpr std::string_view kIndent = "\n    \"";
        static constexpr std::string_view kAfter = "\": ";
        json::append_written(out_, 1 + kIndent.size() + key.size() + kAfter.size() + room, [&](char* p) {
            *p++ = lead_;
            p = std::copy(kIndent.begin(), kIndent.end(), p);
            p = std::copy(key.begin(), key.end(), p);
            p = std::copy(kAfter.begin(), kAfter.end(), p);
            return fill(p);
        });
        lead_ = ',';
    }
    void head(std::string_view key) {
        member(key, 0, [](char* p) { return p; });
    }

    std::string& out_;
    char lead_ = '{';
};

// A record's text; its first field, the id, is always written, and opens it.
void write_node(std::string& out, const FlatNodeView& n) {
    Members members(out);
#define FENWIX_PUT(presence, member_type, name) members.put(#name, n.name);
    FENWIX_FLAT_NODE_FIELDS(FENWIX_PUT)
#undef FENWIX_PUT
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

// No layer of a nodes answer lies deeper: every level below a frame takes two of the
// reader's 127 levels of nesting. Beyond it, a chain of layers would make tree's
// indents grow with the square of the file.
constexpr uint32_t kMaxLayerDepth = 127;

// What is wrong with the depth of the last of the records, when it cannot follow
// the one before it in a pre-order walk or lies deeper than any layer tree.
std::optional<std::string> depth_fault(std::span<const FlatNode> nodes) {
    const FlatNode& last = nodes.back();
    if (nodes.size() == 1) {
        if (last.depth == 0) return std::nullopt;
        return fmt::format("its first layer \"{}\" has depth {}, not 0", last.id, last.depth);
    }
    const uint32_t before = nodes[nodes.size() - 2].depth;
    if (last.depth > uint64_t{before} + 1) {
        return fmt::format("layer \"{}\" has depth {} after a layer of depth {}", last.id, last.depth, before);
    }
    if (last.depth > kMaxLayerDepth) {
        return fmt::format("layer \"{}\" has depth {}, deeper than any layer tree Figma sends", last.id, last.depth);
    }
    return std::nullopt;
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

// One record shape filled from the other: texts and raw values go through `as`,
// which borrows or copies them; the rest is copied.
template <class To, class From, class As>
To convert(const From& n, const As& as) {
#define FENWIX_CONVERT(presence, member_type, name) .name = as(n.name),
    return {FENWIX_FLAT_NODE_FIELDS(FENWIX_CONVERT)};
#undef FENWIX_CONVERT
}

// A FlatNode member as the view holds it (see Borrowed), and back; the other
// members as they are.
struct Borrow {
    template <class T>
    const T& operator()(const T& v) const {
        return v;
    }
    std::string_view operator()(const std::string& v) const { return v; }
    std::optional<std::string_view> operator()(const std::optional<std::string>& v) const {
        return v ? std::optional<std::string_view>(*v) : std::nullopt;
    }
    const json::Value* operator()(const std::optional<json::Value>& v) const { return v ? &*v : nullptr; }
};

struct Copy {
    template <class T>
    const T& operator()(const T& v) const {
        return v;
    }
    std::string operator()(std::string_view v) const { return std::string(v); }
    std::optional<std::string> operator()(const std::optional<std::string_view>& v) const {
        return v ? std::optional<std::string>(*v) : std::nullopt;
    }
    std::optional<json::Value> operator()(const json::Value* v) const {
        return v ? std::optional<json::Value>(*v) : std::nullopt;
    }
};

}  // namespace

FlatNodeView view_of(const FlatNode& n) { return convert<FlatNodeView>(n, Borrow{}); }

FlatNode to_flat_node(const FlatNodeView& n) { return convert<FlatNode>(n, Copy{}); }

void FlatNodesWriter::add(std::string& out, const FlatNodeView& node) {
    element_start(out, count_++);
    write_node(out, node);
}

void FlatNodesWriter::finish(std::string& out) const { array_end(out, count_); }

void drop_raw_values(FlatNode& node, Fills fills) {
    node.strokes.reset();
    node.effects.reset();
    node.line_height.reset();
    if (fills == Fills::dropped) node.fills.reset();
}

// Read element by element rather than by json::read, so that the list can be sized
// before it fills; the messages are the reader's own.
Result<std::vector<FlatNode>> read_flat_nodes(std::string_view text, const LayerListSource& source,
                                              const std::function<void(FlatNode&)>& trim) {
    std::vector<FlatNode> nodes;
    nodes.reserve(estimated_record_count(text));
    memory::prefer_huge_pages(nodes.data(), nodes.capacity() * sizeof(FlatNode));
    std::optional<std::string> fault;
    auto read = json::read_elements(text, nodes, [&](std::vector<FlatNode>& so_far) {
        // The readers size indents and walk subtrees by depth, so a depth that no
        // flattening writes ends the read here.
        fault = depth_fault(so_far);
        if (fault) return false;
        if (trim) trim(so_far.back());
        return true;
    });
    if (fault) {
        return fail(
            fmt::format("{} is damaged: {}. Run `fenwix sync --force` to fetch the frame again.", source.file, *fault));
    }
    if (!read) {
        if (source.parse_context.empty()) return fail(std::move(read.error()));
        return fail(std::move(read.error()).context(std::string(source.parse_context)));
    }
    return nodes;
}

}  // namespace fenwix::figma::types
