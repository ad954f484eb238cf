/*
 * Prints one synced frame's layers as an indented text tree or as JSON. run finds the project,
 * chooses the first manifest frame whose name holds the query, and reads its flattened layer list,
 * dropping raw values it won't show. An optional --root narrows the list to one subtree. A
 * DepthWindow then decides which nodes appear and at what relative depth. Output is built in a
 * string and handed to the console in pieces of about kPiece bytes through print_piece, so a large
 * frame never sits whole in memory as text; styling is passed down explicitly as Styled.
 */
#include "commands/tree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "commands/commands.h"
#include "commands/data_folder.h"
#include "config/project.h"
#include "support/json/writer.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::tree {
namespace {

namespace stdfs = std::filesystem;
using style::Style;

// Text is handed on to standard output in pieces of about this size.
constexpr size_t kPiece = 1 << 16;

// The longest layer name shown before append_clipped cuts it. A 45-character name shows as its
// first 37 characters and "...".
constexpr size_t kNameChars = 40;
// The same limit for a text layer's quoted characters, counted inside the quotes.
constexpr size_t kTextChars = 30;

// The process-wide styling decision, as the drawing functions take it.
Styled console_styled() { return style::enabled() ? Styled::yes : Styled::no; }

// With Styled::no the text goes in bare, with no escape sequences around it.
void append_styled(std::string& out, const Style& style, std::string_view text, Styled styled) {
    if (styled == Styled::yes) {
        out += style.apply(text, true);
    } else {
        out += text;
    }
}

// The shortest decimal form that reads back to the same value, never with an
// exponent or a trailing ".0": 1440, 16.5.
void append_number(std::string& out, double value) {
    char buf[400];  // room for the fixed form of any double
    // The fixed format without a precision gives the shortest digits that read back to the same
    // value, so 1440.0 prints as 1440.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec == std::errc()) out.append(buf, end);
}

void append_count(std::string& out, uint64_t value) {
    char buf[24];
    // 24 bytes hold the 20 digits of the largest uint64_t.
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

// The text whole when it has at most `max` characters, else its first `max` - 3
// characters and "...".
void append_clipped(std::string& out, std::string_view text, size_t max) {
    // Length is counted in characters, not bytes. With max 30, a 31-character text becomes its
    // first 27 characters and "...".
    if (unicode::char_count(text) <= max) {
        out += text;
    } else {
        out += unicode::take_chars(text, max - 3);
        out += "...";
    }
}

struct Tag {
    std::string_view text;
    Style style;
};

// The type is matched exactly. An unknown type such as "SLICE" is shown under its own name,
// dimmed.
Tag type_tag(std::string_view type) {
    static const std::pair<std::string_view, Tag> table[] = {
        {"TEXT", {"TEXT", Style().green()}},
        {"FRAME", {"FRAME", Style().blue()}},
        {"GROUP", {"GRP", Style().dim()}},
        {"VECTOR", {"VEC", Style().magenta()}},
        {"ELLIPSE", {"ELLI", Style().yellow()}},
        {"RECTANGLE", {"RECT", Style().yellow()}},
        {"INSTANCE", {"INST", Style().cyan()}},
        {"COMPONENT", {"COMP", Style().cyan().bold()}},
        {"COMPONENT_SET", {"CSET", Style().cyan().bold()}},
        {"BOOLEAN_OPERATION", {"BOOL", Style().dim()}},
        {"LINE", {"LINE", Style().dim()}},
    };
    for (const auto& [name, tag] : table) {
        if (name == type) return tag;
    }
    return {type, Style().dim()};
}

// One colour channel of a fill: a number times 255, kept within 0..255, its fraction
// dropped; nothing when the member is missing or not a number.
std::optional<unsigned> channel(const json::Value* color, std::string_view name) {
    const json::Value* v = color ? color->get(name) : nullptr;
    std::optional<double> d = v ? v->as_double() : std::nullopt;
    if (!d) return std::nullopt;
    // Examples: 0.5 gives 127.5 and then 127; 1.2 gives 306, clamped to 255; a negative value
    // gives 0.
    return static_cast<unsigned>(std::clamp(*d * 255.0, 0.0, 255.0));
}

bool member_is(const json::Value& value, std::string_view key, std::string_view text) {
    const json::Value* member = value.get(key);
    const std::string* s = member ? member->as_string() : nullptr;
    return s && *s == text;
}

// Two lowercase hex digits per channel: (255, 127, 0) becomes "#ff7f00".
std::string hex_colour(unsigned r, unsigned g, unsigned b) { return fmt::format("#{:02x}{:02x}{:02x}", r, g, b); }

const json::Array* fill_list(const FlatNode& node) { return node.fills ? node.fills->as_array() : nullptr; }

// The colours that JSON lists: SOLID fills whose colour has all three channels.
std::vector<std::string> solid_colours(const FlatNode& node) {
    std::vector<std::string> out;
    if (const json::Array* fills = fill_list(node)) {
        for (const json::Value& fill : *fills) {
            if (!member_is(fill, "type", "SOLID")) continue;
            const json::Value* color = fill.get("color");
            auto r = channel(color, "r"), g = channel(color, "g"), b = channel(color, "b");
            if (r && g && b) out.push_back(hex_colour(*r, *g, *b));
        }
    }
    return out;
}

// The texts of the detail lines shown with --verbose, in their order.
std::vector<std::string> details(const FlatNode& node) {
    std::vector<std::string> out;
    if (node.font_family) {
        std::string font = "font: " + *node.font_family;
        // Size and weight are shown only inside the font line, so a node with a size but no family
        // gets no font line.
        if (node.font_size) {
            font += ' ';
            append_number(font, *node.font_size);
            font += "px";
        }
        if (node.font_weight) {
            font += " w";
            append_number(font, *node.font_weight);
        }
        out.push_back(std::move(font));
    }
    if (const json::Array* fills = fill_list(node)) {
        for (const json::Value& fill : *fills) {
            const json::Value* color = fill.get("color");
            // A SOLID fill with a colour counts missing channels as 0. IMAGE fills show only their
            // type, and other fill types are skipped.
            if (member_is(fill, "type", "SOLID") && color) {
                out.push_back("fill: " + hex_colour(channel(color, "r").value_or(0), channel(color, "g").value_or(0),
                                                    channel(color, "b").value_or(0)));
            } else if (member_is(fill, "type", "IMAGE")) {
                out.push_back("fill: IMAGE");
            }
        }
    }
    if (node.has_auto_layout) {
        std::string parts;
        // Each present value adds its label and number, separated by spaces. Padding top 8 and gap
        // 4 give "layout: pt:8 gap:4"; with none present no layout line is added.
        auto part = [&](std::string_view label, const std::optional<double>& v) {
            if (!v) return;
            if (!parts.empty()) parts += ' ';
            parts += label;
            append_number(parts, *v);
        };
        part("pt:", node.padding_top);
        part("pb:", node.padding_bottom);
        part("pl:", node.padding_left);
        part("pr:", node.padding_right);
        part("gap:", node.item_spacing);
        if (!parts.empty()) out.push_back("layout: " + parts);
    }
    // A radius of zero or less is not shown, here or in the JSON.
    if (node.corner_radius && *node.corner_radius > 0) {
        std::string radius = "radius: ";
        append_number(radius, *node.corner_radius);
        out.push_back(std::move(radius));
    }
    return out;
}

// Keys are written in alphabetical order. Optional members appear only when set, and depth is
// relative to the window's base.
void write_node_json(json::PrettyWriter& w, const FlatNode& node, const DepthWindow& window) {
    w.begin_object();
    if (node.child_count > 0) {
        w.key("children");
        w.uint_value(node.child_count);
    }
    if (node.is_component) {
        w.key("component");
        w.bool_value(true);
    }
    w.key("depth");
    w.uint_value(window.relative(node));
    if (std::vector<std::string> colours = solid_colours(node); !colours.empty()) {
        w.key("fills");
        w.begin_array();
        for (const std::string& c : colours) w.string_value(c);
        w.end_array();
    }
    if (node.font_family) {
        w.key("font");
        w.begin_object();
        w.key("family");
        w.string_value(*node.font_family);
        if (node.font_size) {
            w.key("size");
            w.double_value(*node.font_size);
        }
        if (node.font_weight) {
            w.key("weight");
            w.double_value(*node.font_weight);
        }
        w.end_object();
    }
    // Width and height are written only as a pair, rounded. A node with just one of them gets
    // neither.
    const bool sized = node.width && node.height;
    if (sized) {
        w.key("height");
        w.double_value(std::round(*node.height));
    }
    w.key("id");
    w.string_value(node.id);
    if (node.has_auto_layout) {
        w.key("layout");
        if (node.layout_mode) {
            w.string_value(*node.layout_mode);
        } else {
            // An auto-layout node without a layout mode still gets the key, with null.
            w.null_value();
        }
    }
    w.key("name");
    w.string_value(node.name);
    if (node.corner_radius && *node.corner_radius > 0) {
        w.key("radius");
        w.double_value(*node.corner_radius);
    }
    if (node.characters) {
        w.key("text");
        w.string_value(*node.characters);
    }
    w.key("type");
    w.string_value(node.type);
    if (sized) {
        w.key("width");
        w.double_value(std::round(*node.width));
    }
    if (node.x && node.y) {
        w.key("x");
        w.double_value(std::round(*node.x));
        w.key("y");
        w.double_value(std::round(*node.y));
    }
    w.end_object();
}

void print_piece(std::string& text) {
    term::console().out(text);
    // Clearing lets the same buffer be filled again for the next piece.
    text.clear();
}

// Only names are matched, case-insensitively. The first frame in manifest order whose name holds
// the query wins.
const FrameManifestEntry* choose_frame(const figma::types::FigmaManifest& manifest, std::string_view query) {
    const std::string wanted = unicode::to_lower(query);
    for (const FrameManifestEntry& entry : manifest.frames) {
        if (unicode::lower_contains(entry.name, wanted)) return &entry;
    }
    return nullptr;
}

}  // namespace

// An id match anywhere in the list beats a name match, even one that comes earlier in the list.
const FlatNode* find_node_by_query(std::span<const FlatNode> nodes, std::string_view query) {
    for (const FlatNode& node : nodes) {
        if (node.id == query) return &node;
    }
    const std::string wanted = unicode::to_lower(query);
    // The name search runs only after no id matched; it returns the first node whose name holds
    // the query, case-insensitively.
    for (const FlatNode& node : nodes) {
        if (unicode::lower_contains(node.name, wanted)) return &node;
    }
    return nullptr;
}

// One pass keeps a node only when it is the root or its parent was kept earlier. Parents must
// therefore come before their children in the list.
std::vector<FlatNode> extract_subtree(std::span<const FlatNode> nodes, std::string_view root_id) {
    std::vector<FlatNode> out;
    // The set holds views into `nodes` and `root_id`, which stay valid for the length of the call.
    std::unordered_set<std::string_view> taken{root_id};
    for (const FlatNode& node : nodes) {
        if (node.id != root_id && !(node.parent_id && taken.contains(*node.parent_id))) continue;
        taken.insert(node.id);
        out.push_back(node);
    }
    return out;
}

void append_node_lines(std::string& out, const FlatNode& node, const DepthWindow& window, Detail detail,
                       Styled styled) {
    // The indent's span is remembered so the detail lines can reuse it two spaces deeper.
    const size_t indent_at = out.size();
    // Two spaces per level below the window's base: depth 5 with base 3 indents four spaces.
    out.append(2 * static_cast<size_t>(window.relative(node)), ' ');
    const size_t indent_end = out.size();
    const Tag tag = type_tag(node.type);
    append_styled(out, tag.style, tag.text, styled);
    out += ' ';
    append_clipped(out, node.name, kNameChars);
    // The size is shown only when both dimensions are present, rounded: 1439.6 by 900.2 shows as
    // [1440x900].
    if (node.width && node.height) {
        out += " [";
        append_number(out, std::round(*node.width));
        out += 'x';
        append_number(out, std::round(*node.height));
        out += ']';
    }
    out += ' ';
    append_styled(out, Style().dim(), node.id, styled);
    if (node.is_component) {
        out += ' ';
        append_styled(out, Style().cyan(), "(component)", styled);
    }
    if (node.has_auto_layout) {
        out += ' ';
        // An auto-layout node without a mode shows "[?]".
        append_styled(out, Style().dim(), fmt::format("[{}]", node.layout_mode.value_or("?")), styled);
    }
    if (node.characters) {
        std::string quoted = "\"";
        append_clipped(quoted, *node.characters, kTextChars);
        quoted += '"';
        out += ' ';
        append_styled(out, Style().green(), quoted, styled);
    }
    if (node.child_count > 0) {
        out += ' ';
        append_styled(out, Style().dim(), fmt::format("({} children)", node.child_count), styled);
    }
    out += '\n';
    // In Detail::line mode each node gets exactly one line.
    if (detail == Detail::line) return;
    const std::string indent = out.substr(indent_at, indent_end - indent_at) + "  ";
    for (const std::string& detail : details(node)) {
        out += indent;
        append_styled(out, Style().dim(), detail, styled);
        out += '\n';
    }
}

// Types are ordered by count, highest first. Nodes typed TEXT, FRAME, TEXT give "Summary: TEXT: 2,
// FRAME: 1".
std::string type_summary(std::span<const FlatNode> nodes, Styled styled) {
    // Types in the order they first appear, so that equal counts keep a stable order.
    std::vector<std::pair<std::string_view, size_t>> counts;
    std::unordered_map<std::string_view, size_t> slot;
    for (const FlatNode& node : nodes) {
        // try_emplace gives a type a new slot only the first time it appears. Later nodes of that
        // type reuse the slot's index.
        auto [it, fresh] = slot.try_emplace(node.type, counts.size());
        if (fresh) counts.emplace_back(node.type, 0);
        ++counts[it->second].second;
    }
    // stable_sort keeps the first-seen order among equal counts.
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text = "Summary: ";
    for (size_t i = 0; i < counts.size(); ++i) {
        if (i) text += ", ";
        text += counts[i].first;
        text += ": ";
        append_count(text, counts[i].second);
    }
    std::string out;
    append_styled(out, Style().dim(), text, styled);
    out += '\n';
    return out;
}

void write_json(std::string& out, std::span<const FlatNode> nodes, const DepthWindow& window,
                const FrameManifestEntry& frame, const Drain& drain) {
    // nodeCount counts only the nodes the window shows, the same ones the array holds.
    const auto shown = static_cast<uint64_t>(
        std::count_if(nodes.begin(), nodes.end(), [&](const FlatNode& n) { return window.shows(n); }));
    json::PrettyWriter w(out);
    w.begin_object();
    w.key("frame");
    w.string_value(frame.name);
    w.key("frameId");
    w.string_value(frame.id);
    w.key("nodeCount");
    w.uint_value(shown);
    w.key("nodes");
    w.begin_array();
    for (const FlatNode& node : nodes) {
        if (!window.shows(node)) continue;
        write_node_json(w, node, window);
        // A drain that empties `out`, as print_piece does, keeps memory near kPiece. Without a
        // drain the whole document builds up in `out`.
        if (drain && out.size() >= kPiece) drain(out);
    }
    w.end_array();
    w.end_object();
    out += '\n';
}

Result<> print_json(std::span<const FlatNode> nodes, uint32_t base_depth, std::optional<uint32_t> depth,
                    const FrameManifestEntry& frame) {
    term::Output::Document document(term::console(), term::Output::Content::verbatim);
    std::string text;
    write_json(text, nodes, DepthWindow{base_depth, depth}, frame, print_piece);
    // The last piece, with the closing of the array and object, is flushed after write_json
    // returns.
    print_piece(text);
    return {};
}

void print_type_summary(std::span<const FlatNode> nodes) { term::console().out(type_summary(nodes, console_styled())); }

Result<> run(cli::Tree options) {
    auto root = config::find_project_root();
    if (!root) return fail(std::move(root.error()));
    const stdfs::path data = data_folder::at(*root);
    auto manifest = data_folder::read_synced_manifest(data);
    if (!manifest) return fail(std::move(manifest.error()));

    const FrameManifestEntry* frame = choose_frame(*manifest, options.frame);
    if (!frame) {
        std::vector<std::string_view> names;
        for (const auto& entry : manifest->frames) names.push_back(entry.name);
        // The error lists every frame name in the manifest, so the user can pick one that exists.
        return fail(fmt::format("No frame matching \"{}\". Available: {}", options.frame, fmt::join(names, ", ")));
    }
    auto slug = data_folder::frame_folder(*frame);
    if (!slug) return fail(std::move(slug.error()));
    const stdfs::path folder = data_folder::frame_path(data, *slug);

    // Only what the tree shows is kept: a large frame's raw values would otherwise
    // take more memory than its file.
    const auto fills = options.json || options.verbose ? figma::types::Fills::kept : figma::types::Fills::dropped;
    // The callback runs on each node as it is read, so dropped values never collect for the whole
    // frame.
    auto read = data_folder::read_layer_list(data, *frame, data_folder::LayerListErrors::unsynced,
                                             [&](FlatNode& node) { figma::types::drop_raw_values(node, fills); });
    if (!read) return fail(std::move(read.error()));
    std::vector<FlatNode> nodes = std::move(*read);

    DepthWindow window{0, options.depth};
    if (options.root) {
        const FlatNode* found = find_node_by_query(nodes, *options.root);
        if (!found) return fail(fmt::format("No node matching \"{}\" in frame \"{}\"", *options.root, frame->name));
        // The window is rebased on the root's depth, so the root shows at relative depth 0 and
        // --depth counts from it.
        window.base_depth = found->depth;
        nodes = extract_subtree(nodes, std::string(found->id));
    }

    // JSON output has no header and no type summary.
    if (options.json) return print_json(nodes, window.base_depth, window.limit, *frame);

    const Styled styled = console_styled();
    const Detail detail = options.verbose ? Detail::verbose : Detail::line;
    term::Output::Document document(term::console());
    std::string text =
        fmt::format("{} \"{}\" ({}) — {} nodes\n", style::bold("Frame:"), frame->name, frame->id, nodes.size());
    if (options.root) text += fmt::format("  Root: \"{}\"\n", *options.root);
    if (frame->width && frame->height) {
        text += "  Size: ";
        append_number(text, *frame->width);
        text += 'x';
        append_number(text, *frame->height);
        text += '\n';
    }
    if (!options.root) {
        // The header's last line before the empty one.
        auto sections = data_folder::section_images(folder);
        if (!sections) {
            // The header built so far is printed before the error returns.
            print_piece(text);
            return fail(std::move(sections.error()));
        }
        // Section screenshots are listed only when the whole frame is shown, not under --root.
        if (!sections->empty()) text += fmt::format("  Section screenshots: {}\n", fmt::join(*sections, ", "));
    }
    text += '\n';
    for (const FlatNode& node : nodes) {
        if (!window.shows(node)) continue;
        append_node_lines(text, node, window, detail, styled);
        // A piece is flushed once the buffer reaches kPiece, which keeps memory bounded for large
        // frames.
        if (text.size() >= kPiece) print_piece(text);
    }
    text += '\n';
    print_piece(text);
    // The summary counts every node read, including those the --depth window hides.
    print_type_summary(nodes);
    return {};
}

}  // namespace fenwix::commands::tree
