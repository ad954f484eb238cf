/*
 * Tests for the tree command: finding a node by query, cutting a subtree from a flat list,
 * rendering node lines (plain, styled and verbose), summarising types, and writing JSON through a
 * depth window with optional draining. The line helper renders one node and passes it through
 * terminal_text with controls shown, so styled expectations can spell out escape sequences. kList
 * is a shared flat list in parent-before-child order that the query and subtree tests read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/tree.h"
#include "support/json/reader.h"
#include "support/term/visible.h"

namespace fenwix::commands::tree {
namespace {

// A failed parse records a test failure but returns an empty Value, so the remaining checks still
// run.
json::Value parse_or_die(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// Reduces nodes to their ids so order can be compared directly.
std::vector<std::string> ids(const std::vector<FlatNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}

// The node's lines as the terminal receives them.
std::string line(const FlatNode& node, Detail detail = Detail::line, Styled styled = Styled::no,
                 DepthWindow window = {}) {
    std::string out;
    append_node_lines(out, node, window, detail, styled);
    return term::terminal_text(out, term::Controls::shown);
}

// Depth-first order: each node follows its parent at depth one greater. The first name
// deliberately contains the id of a later node.
const std::vector<FlatNode> kList = {
    {.id = "1:1", .name = "Frame 12:34", .type = "FRAME", .depth = 0},
    {.id = "1:2", .name = "Top NAVIGATION", .type = "FRAME", .parent_id = "1:1", .depth = 1},
    {.id = "12:34", .name = "Link", .type = "TEXT", .parent_id = "1:2", .depth = 2},
    {.id = "1:4", .name = "Icon", .type = "VECTOR", .parent_id = "12:34", .depth = 3},
    {.id = "1:5", .name = "Nav footer", .type = "GROUP", .parent_id = "1:1", .depth = 1},
    {.id = "1:6", .name = "Dot", .type = "ELLIPSE", .parent_id = "1:5", .depth = 2},
};

TEST(TreeQuery, ExactIdWinsOverAnEarlierNameAndNamesMatchInAnyCase) {
    struct Case {
        std::string query;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"12:34", "12:34"},                 // "Frame 12:34" comes first but only contains the id
        {"nav", "1:2"},                     // first name holding it, in any case
        {"FOOTER", "1:5"},    {"", "1:1"},  // every name holds the empty text
        {"1:", std::nullopt},               // ids are compared whole, names hold no "1:"
    };
    for (const auto& c : cases) {
        // The result is a pointer into the list, or null when nothing matches.
        const FlatNode* found = find_node_by_query(kList, c.query);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.query;
    }
}

TEST(TreeQuery, SubtreeIsTheRootAndItsDescendantsWithDepthsKept) {
    // The subtree is the root plus the run of following nodes that lie deeper; it stops at "1:5",
    // back at depth 1.
    auto sub = extract_subtree(kList, "1:2");
    EXPECT_EQ(ids(sub), (std::vector<std::string>{"1:2", "12:34", "1:4"}));
    // Entries are copied unchanged, keeping their original depth of 3 rather than being rebased.
    EXPECT_EQ(sub[2], kList[3]);
    EXPECT_EQ(ids(extract_subtree(kList, "1:6")), (std::vector<std::string>{"1:6"}));
    EXPECT_TRUE(extract_subtree(kList, "9:9").empty());
}

// Names are capped at 40 characters and texts at 30, counted in characters, not bytes ("É" is two
// bytes). An overlong value keeps 37 or 27 characters plus "...", exactly filling the cap.
TEST(TreeLines, NamesAndTextsAreClippedByCharacters) {
    const std::string name40 = "É" + std::string(39, 'n');
    const std::string name41 = "É" + std::string(40, 'n');
    const std::string text30 = "ä" + std::string(29, 't');
    const std::string text31 = "ä" + std::string(30, 't');
    EXPECT_EQ(line({.id = "1", .name = name40, .type = "TEXT", .characters = text30}),
              "TEXT " + name40 + " 1 \"" + text30 + "\"\n");
    EXPECT_EQ(line({.id = "1", .name = name41, .type = "TEXT", .characters = text31}),
              "TEXT É" + std::string(36, 'n') + "... 1 \"ä" + std::string(26, 't') + "...\"\n");
}

TEST(TreeLines, PiecesInTheirOrder) {
    struct Case {
        FlatNode node;
        std::string line;
    };
    // Pieces come in this order: type tag, name, size, id, component, layout, text, child count.
    // The indent is two spaces per level below the window start. Sizes round half away from zero
    // (99.5 to 100, -2.5 to -3, 0.5 to 1), and appear only when both width and height are set.
    // Auto layout without a mode shows "[?]". Text keeps its newline unescaped.
    const Case cases[] = {
        {{.id = "1:1",
          .name = "Card",
          .type = "FRAME",
          .depth = 2,
          .width = 99.5,
          .height = 40.49,
          .has_auto_layout = true,
          .child_count = 3,
          .layout_mode = "VERTICAL"},
         "  FRAME Card [100x40] 1:1 [VERTICAL] (3 children)\n"},
        {{.id = "2",
          .name = "Button",
          .type = "COMPONENT_SET",
          .depth = 1,
          .width = -2.5,
          .height = 0.5,
          .is_component = true,
          .has_auto_layout = true},
         "CSET Button [-3x1] 2 (component) [?]\n"},
        {{.id = "3", .name = "Only width", .type = "BOOLEAN_OPERATION", .depth = 1, .width = 10.0},
         "BOOL Only width 3\n"},
        {{.id = "4", .name = "Note", .type = "STICKY", .depth = 1, .characters = "two\nlines"},
         "STICKY Note 4 \"two\nlines\"\n"},
    };
    // A window starting at depth 1 puts depth-1 nodes at no indent.
    for (const auto& c : cases) EXPECT_EQ(line(c.node, Detail::line, Styled::no, DepthWindow{1, std::nullopt}), c.line);
}

TEST(TreeLines, StyledPiecesCarryTheirStyles) {
    FlatNode node{.id = "1:2",
                  .name = "Title",
                  .type = "TEXT",
                  .depth = 1,
                  .is_component = true,
                  .has_auto_layout = true,
                  .child_count = 2,
                  .characters = "Hi",
                  .font_family = "Inter",
                  .layout_mode = "HORIZONTAL"};
    // Each piece carries its own colour followed by a reset. The verbose font line is indented two
    // more spaces and dimmed.
    EXPECT_EQ(line(node, Detail::verbose, Styled::yes),
              "  \x1b[32mTEXT\x1b[0m Title \x1b[2m1:2\x1b[0m \x1b[36m(component)\x1b[0m \x1b[2m[HORIZONTAL]\x1b[0m "
              "\x1b[32m\"Hi\"\x1b[0m \x1b[2m(2 children)\x1b[0m\n"
              "    \x1b[2mfont: Inter\x1b[0m\n");
    struct Case {
        std::string type, tag;
    };
    // Known types get a colour and often a shorter tag. Matching is case-sensitive, so lowercase
    // "frame" falls to the dim default with its text unchanged.
    const Case tags[] = {
        {"FRAME", "\x1b[34mFRAME"},
        {"GROUP", "\x1b[2mGRP"},
        {"VECTOR", "\x1b[35mVEC"},
        {"ELLIPSE", "\x1b[33mELLI"},
        {"RECTANGLE", "\x1b[33mRECT"},
        {"INSTANCE", "\x1b[36mINST"},
        {"COMPONENT", "\x1b[36m\x1b[1mCOMP"},
        {"COMPONENT_SET", "\x1b[36m\x1b[1mCSET"},
        {"BOOLEAN_OPERATION", "\x1b[2mBOOL"},
        {"LINE", "\x1b[2mLINE"},
        {"frame", "\x1b[2mframe"},
    };
    for (const auto& t : tags) {
        EXPECT_EQ(line({.id = "1", .name = "n", .type = t.type}, Detail::line, Styled::yes),
                  t.tag + "\x1b[0m n \x1b[2m1\x1b[0m\n");
    }
}

TEST(TreeLines, VerboseDetailsFollowTheNodeIndentedTwoMore) {
    FlatNode node{.id = "5",
                  .name = "Box",
                  .type = "RECTANGLE",
                  .depth = 1,
                  .has_auto_layout = true,
                  .fills = parse_or_die(R"([
                      {"type": "SOLID", "color": {"r": 1, "g": 0.5, "b": 0}},
                      {"type": "SOLID", "color": {"r": 2, "g": -1, "b": 0.999}},
                      {"type": "SOLID", "color": {"r": 0.2, "g": 1}},
                      {"type": "SOLID", "color": {"r": "1", "g": null, "b": 1}},
                      {"type": "SOLID"},
                      {"type": "IMAGE", "imageRef": "abc"},
                      {"type": "GRADIENT_LINEAR", "color": {"r": 1, "g": 1, "b": 1}},
                      "not a fill"])"),
                  .corner_radius = 4.5,
                  .font_family = "Inter",
                  .font_size = 16.0,
                  .font_weight = 600.0,
                  .padding_left = 24.0,
                  .padding_top = 16.5,
                  .item_spacing = 8.0};
    // Fill channels are clamped to 0..1 and scaled by 255 with truncation: 0.5 gives 7f, 0.999
    // gives fe, and 2 and -1 clamp to ff and 00. Missing or non-numeric channels count as 0. Solid
    // fills without a colour, gradients and non-objects print nothing, while image fills print
    // "IMAGE". The layout line keeps 16.5 but prints 24 and 8 without decimals.
    EXPECT_EQ(line(node, Detail::verbose),
              "  RECT Box 5 [?]\n"
              "    font: Inter 16px w600\n"
              "    fill: #ff7f00\n"
              "    fill: #ff00fe\n"
              "    fill: #33ff00\n"
              "    fill: #0000ff\n"
              "    fill: IMAGE\n"
              "    layout: pt:16.5 pl:24 gap:8\n"
              "    radius: 4.5\n");
    // A zero radius and auto layout without any spacing print nothing.
    EXPECT_EQ(line({.id = "6",
                    .name = "Flat",
                    .type = "FRAME",
                    .has_auto_layout = true,
                    .corner_radius = 0.0,
                    .font_family = "Mono",
                    .font_weight = 400.0},
                   Detail::verbose),
              "FRAME Flat 6 [?]\n  font: Mono w400\n");
}

TEST(TreeSummary, CountsEveryTypeLargestFirst) {
    std::vector<FlatNode> nodes;
    for (std::string type : {"FRAME", "TEXT", "TEXT", "RECTANGLE", "TEXT", "RECTANGLE", "VECTOR"}) {
        nodes.push_back({.type = type});
    }
    // Counts sort largest first. The tie here comes out as FRAME, then VECTOR.
    EXPECT_EQ(type_summary(nodes, Styled::no), "Summary: TEXT: 3, RECTANGLE: 2, FRAME: 1, VECTOR: 1\n");
    // An empty list still prints the prefix, and the styled form dims it.
    EXPECT_EQ(type_summary({}, Styled::no), "Summary: \n");
    EXPECT_EQ(term::terminal_text(type_summary({}, Styled::yes), term::Controls::shown), "\x1b[2mSummary: \x1b[0m\n");
}

TEST(TreeJson, KeysSortedOnlyThoseThatApplyAndLargeDocumentsDrainInPieces) {
    std::vector<FlatNode> nodes = {
        {.id = "1",
         .name = "Root",
         .type = "FRAME",
         .depth = 3,
         .x = -0.5,
         .y = 10.4,
         .width = 1440.0,
         .height = 900.5,
         .has_auto_layout = true,
         .child_count = 1,
         .fills = parse_or_die(R"([{"type":"SOLID","color":{"r":1,"g":0.5,"b":0}},
                                   {"type":"SOLID","color":{"r":1,"g":0.5}}, {"type":"IMAGE"}])"),
         .corner_radius = 2.25},
        {.id = "2",
         .name = "Label",
         .type = "TEXT",
         .parent_id = "1",
         .depth = 4,
         .x = 1.0,
         .width = 5.0,
         .is_component = true,
         .characters = std::string(40, 'x'),
         .fills = parse_or_die(R"([{"type":"IMAGE"}])"),
         .font_family = "Inter",
         .font_weight = 600.0,
         .layout_mode = "NONE"},
        {.id = "3", .name = "Deep", .type = "TEXT", .parent_id = "2", .depth = 5},
    };
    FrameManifestEntry frame;
    frame.id = "0:1";
    frame.name = "Home \"page\"";
    std::string out;
    // Window {3, 1} keeps depths 3 and 4 and drops "Deep", so nodeCount is 2 and depths are
    // rebased to 0 and 1. Keys are sorted and only those that apply appear. Numbers round: -0.5 to
    // -1.0, 900.5 to 901.0. Only fully specified solid fills are listed. Auto layout without a
    // mode gives "layout": null. Label lacks y and height, and none of its position or size
    // appears. Its 40-character text is not clipped.
    write_json(out, nodes, DepthWindow{3, 1}, frame);
    EXPECT_EQ(out, R"({
  "frame": "Home \"page\"",
  "frameId": "0:1",
  "nodeCount": 2,
  "nodes": [
    {
      "children": 1,
      "depth": 0,
      "fills": [
        "#ff7f00"
      ],
      "height": 901.0,
      "id": "1",
      "layout": null,
      "name": "Root",
      "radius": 2.25,
      "type": "FRAME",
      "width": 1440.0,
      "x": -1.0,
      "y": 10.0
    },
    {
      "component": true,
      "depth": 1,
      "font": {
        "family": "Inter",
        "weight": 600.0
      },
      "id": "2",
      "name": "Label",
      "text": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
      "type": "TEXT"
    }
  ]
}
)");

    // Drained in pieces, the document is the same text.
    std::vector<FlatNode> many(5000, nodes[0]);
    std::string whole, pieces, rest;
    write_json(whole, many, {}, frame);
    size_t drains = 0;
    // The callback receives the buffer mid-write and must empty it. Whatever remains after the
    // last drain stays in rest.
    write_json(rest, many, {}, frame, [&](std::string& text) {
        ++drains;
        pieces += text;
        text.clear();
    });
    // Five thousand nodes are enough to trigger more than one drain.
    EXPECT_GT(drains, 1u);
    EXPECT_EQ(pieces + rest, whole);

    std::string empty;
    // With no nodes the header is still written, with the frame name escaped and an empty nodes
    // array.
    write_json(empty, {}, {}, frame);
    EXPECT_EQ(
        empty,
        "{\n  \"frame\": \"Home \\\"page\\\"\",\n  \"frameId\": \"0:1\",\n  \"nodeCount\": 0,\n  \"nodes\": []\n}\n");
}

}  // namespace
}  // namespace fenwix::commands::tree
