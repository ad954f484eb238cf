/*
 * Checks that flattening a parsed node tree gives one record per node in pre-order, and that
 * scanning the records collects image fills by reference. Hand-written cases pin down several
 * rules: each field is read only from a JSON value of the expected kind, component and auto-layout
 * flags are set only for exact type strings, and parent ids and depths are threaded from the given
 * start. Cases built on fixture files add more checks: child counts must agree with the depth
 * sequence, records must survive a write and read-back, and the layer-list file written straight
 * from a tree must match the written records. The PrintTo overloads make failing records print in
 * their written form.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/data_folder.h"
#include "figma/flatten.h"
#include "fixtures.h"
#include "support/json/reader.h"
#include "support/json/writer.h"

namespace fenwix::figma::types {
// gtest finds PrintTo by argument-dependent lookup, so these overloads must sit in the records'
// own namespace. A failing comparison then shows the node as write_flat_nodes writes it, using a
// one-element span.
[[maybe_unused]] static void PrintTo(const FlatNode& n, std::ostream* os) { *os << write_flat_nodes({&n, 1}); }
// A missing width or height prints as -1.
[[maybe_unused]] static void PrintTo(const ImageNodeUsage& u, std::ostream* os) {
    *os << u.node_id << " " << u.node_name << " " << u.width.value_or(-1) << "x" << u.height.value_or(-1);
}
}  // namespace fenwix::figma::types

namespace fenwix::figma::client {
namespace {

using types::FlatNode;
using types::ImageNodeUsage;

// Uses EXPECT rather than ASSERT, because an ASSERT can only return from a void function. A parse
// failure is recorded with the text and its error, and an empty Value is returned so the test goes
// on.
json::Value parse_or_die(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text << ": " << v.error().message();
    return v ? std::move(*v) : json::Value();
}

// Fills an out-parameter instead of returning, so the ASSERT macros can end it early. Callers wrap
// it in ASSERT_NO_FATAL_FAILURE so a missing or unparsable fixture stops the test.
void fixture(const std::string& relative, json::Value& out) {
    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::read_fixture(relative, text));
    auto v = json::parse(text);
    ASSERT_TRUE(v) << relative << ": " << v.error().message();
    out = std::move(*v);
}

// The node at a path of `children` indices below the document.
const json::Value& descend(const json::Value& file, std::initializer_list<size_t> path) {
    // Starts at the file's "document" object. Each index then picks an entry of the current node's
    // "children" array, so {0, 1} is the second child of the first page.
    const json::Value* node = file.get("document");
    for (size_t i : path) node = &(*node->get("children")->as_array())[i];
    return *node;
}

TEST(FlattenNodeTree, ReadsEachFieldOnlyFromItsKindOfValue) {
    struct Case {
        std::string node;
        FlatNode record;
    };
    // Each case is a lone node flattened with no parent at depth 0. A value of the wrong kind
    // leaves its field at the default instead of being converted. The string "x" is dropped while
    // the numeric y and width are kept. The component flag is set only for exact upper-case
    // COMPONENT or COMPONENT_SET, and component_name copies the name, or "" when there is none.
    // fills, strokes, effects and a null lineHeightPx are kept as raw JSON. The largest uint64
    // becomes 2^64 as a double, and 1e2 gives 100.
    const Case cases[] = {
        {R"({"id": "1", "name": "N", "type": "FRAME", "absoluteBoundingBox": {"x": "1", "y": 2, "width": 3.5}})",
         {.id = "1", .name = "N", .type = "FRAME", .y = 2.0, .width = 3.5}},
        {R"({"absoluteBoundingBox": [1, 2], "style": "bold", "characters": 7, "cornerRadius": "4",
             "paddingLeft": true, "opacity": null, "layoutMode": 5})",
         {}},
        {R"({"id": 7, "name": null, "type": ["FRAME"]})", {}},
        {"42", {}},
        {"null", {}},
        {R"({"type": "COMPONENT_SET", "name": "Button"})",
         {.name = "Button", .type = "COMPONENT_SET", .is_component = true, .component_name = "Button"}},
        {R"({"type": "COMPONENT"})", {.type = "COMPONENT", .is_component = true, .component_name = ""}},
        {R"({"type": "component", "name": "B"})", {.name = "B", .type = "component"}},
        {R"({"type": "INSTANCE", "name": "B"})", {.name = "B", .type = "INSTANCE"}},
        {R"({"layoutMode": "NONE"})", {.layout_mode = "NONE"}},
        {R"({"layoutMode": "HORIZONTAL"})", {.has_auto_layout = true, .layout_mode = "HORIZONTAL"}},
        {R"({"layoutMode": "vertical"})", {.layout_mode = "vertical"}},
        {R"({"children": "none"})", {}},
        {R"({"children": {}})", {}},
        {R"({"children": []})", {}},
        {R"({"style": {"fontFamily": "Inter", "fontSize": 16, "fontWeight": 600, "lineHeightPx": 24}})",
         {.font_family = "Inter", .font_size = 16.0, .font_weight = 600.0, .line_height = json::Value(uint64_t{24})}},
        {R"({"style": {"lineHeightPx": null}, "fills": 3, "strokes": {}, "effects": []})",
         {.fills = json::Value(uint64_t{3}),
          .strokes = json::Value(json::Object()),
          .effects = json::Value(json::Array()),
          .line_height = json::Value()}},
        {R"({"opacity": 18446744073709551615, "itemSpacing": -2, "paddingTop": 1e2})",
         {.padding_top = 100.0, .item_spacing = -2.0, .opacity = 18446744073709551616.0}},
    };
    // Every case must yield exactly one record. A node whose "children" is missing, empty or not
    // an array yields only itself.
    for (const auto& c : cases) {
        auto records = flatten_node_tree(parse_or_die(c.node), std::nullopt, 0);
        ASSERT_EQ(records.size(), 1u) << c.node;
        EXPECT_EQ(records[0], c.record) << c.node;
    }
}

TEST(FlattenNodeTree, WalksInPreOrderWithParentsAndDepths) {
    // The given parent "0:1" and depth 3 apply only to the root, and each child gets its parent's
    // id and depth plus one. The second child has no id, so its children get "" as their parent:
    // an empty id still counts as a parent. The bare 5 still becomes a record and counts toward
    // its parent's child_count of 2.
    auto records = flatten_node_tree(parse_or_die(R"({"id": "f", "children": [
        {"id": "a", "children": [{"id": "a1"}]},
        {"children": [{"id": "b1"}, 5]}
    ]})"),
                                     "0:1", 3);
    struct Row {
        std::string id;
        std::optional<std::string> parent_id;
        uint32_t depth, child_count;
    };
    // In pre-order: f at 3, a at 4, a1 at 5, then the unnamed node at 4 with b1 and the bare value
    // at 5.
    const std::vector<Row> expected = {
        {"f", "0:1", 3, 2}, {"a", "f", 4, 1}, {"a1", "a", 5, 0}, {"", "f", 4, 2}, {"b1", "", 5, 0}, {"", "", 5, 0},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].id, expected[i].id) << i;
        EXPECT_EQ(records[i].parent_id, expected[i].parent_id) << i;
        EXPECT_EQ(records[i].depth, expected[i].depth) << i;
        EXPECT_EQ(records[i].child_count, expected[i].child_count) << i;
    }
    // A root given nullopt keeps no parent at all, not an empty string.
    EXPECT_FALSE(flatten_node_tree(parse_or_die(R"({"id": "r"})"), std::nullopt, 0)[0].parent_id);
}

TEST(FlattenNodeTree, RealAutoLayoutFrame) {
    FENWIX_REQUIRE_FIXTURES();
    json::Value file;
    ASSERT_NO_FATAL_FAILURE(fixture("cdmvision-unity-figma-importer/file.json", file));
    // Walking from a subtree with nullopt makes that subtree the root at depth 0, whatever its
    // depth in the file.
    auto records = flatten_node_tree(descend(file, {0, 0}), std::nullopt, 0);
    std::vector<std::string> ids, parents;
    std::vector<uint32_t> depths;
    for (const auto& r : records) {
        ids.push_back(r.id);
        parents.push_back(r.parent_id.value_or("(none)"));
        depths.push_back(r.depth);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"1:3", "4:51", "I4:51;4:16", "I4:51;4:17", "I4:51;4:18", "I4:51;4:19",
                                             "I4:51;4:20"}));
    // Records 2 and 3 have parent 4:51, and records 4 to 6 have parent I4:51;4:17. A node's whole
    // subtree thus comes before its next sibling.
    EXPECT_EQ(parents,
              (std::vector<std::string>{"(none)", "1:3", "4:51", "4:51", "I4:51;4:17", "I4:51;4:17", "I4:51;4:17"}));
    EXPECT_EQ(depths, (std::vector<uint32_t>{0, 1, 2, 2, 3, 3, 3}));
    const FlatNode& frame = records[0];
    EXPECT_TRUE(frame.has_auto_layout);
    EXPECT_EQ(frame.layout_mode, "VERTICAL");
    EXPECT_EQ(frame.item_spacing, 12.0);
    EXPECT_EQ(frame.padding_left, 8.0);
    EXPECT_EQ(frame.width, 500.0);
    const FlatNode& label = records[2];
    EXPECT_EQ(label.characters, "Off");
    EXPECT_EQ(label.font_family, "Segoe UI");
    // line_height keeps the raw JSON number rather than a parsed double field.
    EXPECT_EQ(label.line_height, json::Value(25.1953125));
    EXPECT_EQ(records[4].corner_radius, 26.081010818481445);

    // The second child of the first page flattens to 37 records, and its root is the component
    // whose name fills component_name.
    auto set = flatten_node_tree(descend(file, {0, 1}), std::nullopt, 0);
    EXPECT_EQ(set.size(), 37u);
    EXPECT_TRUE(set[0].is_component);
    EXPECT_EQ(set[0].component_name, "Generic Toggle Switch");
}

// Over every page of real files: each record's child count matches the records one
// level below it in its subtree, the written file reads back to the same records,
// and a tree handed over gives the same records as one that is only read.
TEST(FlattenNodeTree, RealFilesAgreeWithTheirChildCountsAndReadBack) {
    FENWIX_REQUIRE_FIXTURES();
    for (const char* name : {"marcomontalbano-figma-export/file.json", "cdmvision-unity-figma-importer/file.json",
                             "figma-code-connect/file-many-components.json"}) {
        json::Value file;
        ASSERT_NO_FATAL_FAILURE(fixture(name, file));
        auto records = flatten_node_tree(*file.get("document"), std::nullopt, 0);
        EXPECT_GT(records.size(), 40u) << name;
        for (size_t i = 0; i < records.size(); ++i) {
            uint32_t direct = 0;
            // Child counts are checked from depths alone. Scanning forward from i while depth
            // stays greater stays inside i's subtree, and the records exactly one level deeper are
            // its direct children. For example, depths 0,1,2,2,1 give the first record 2.
            for (size_t j = i + 1; j < records.size() && records[j].depth > records[i].depth; ++j) {
                if (records[j].depth == records[i].depth + 1) ++direct;
            }
            ASSERT_EQ(records[i].child_count, direct) << name << " " << records[i].id;
        }
        auto read = types::read_flat_nodes(types::write_flat_nodes(records));
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, records) << name;
        // Passes a temporary copy built from the document rather than the document itself.
        EXPECT_EQ(flatten_node_tree(json::Value(*file.get("document")), std::nullopt, 0), records) << name;
    }
}

TEST(FlattenNodeTree, HandingOverACopyOfAParsedTreeLeavesTheTreeAsItWas) {
    const json::Value tree = parse_or_die(R"({"id": "1", "strokes": [], "fills": null, "effects": [{"radius": 2}],
        "style": {"lineHeightPx": 25.5}, "children": [{"id": "2", "strokes": [], "style": {"lineHeightPx": 12}}]})");
    // Comparing the compact text before and after shows that flattening a temporary copy leaves
    // the original unchanged. The second call on a fresh copy must give equal records.
    const std::string before = json::to_compact(tree);
    auto first = flatten_node_tree(json::Value(tree), std::nullopt, 0);
    auto second = flatten_node_tree(json::Value(tree), std::nullopt, 0);
    EXPECT_EQ(json::to_compact(tree), before);
    EXPECT_EQ(first, second);
    ASSERT_EQ(first.size(), 2u);
    // Line height and the empty strokes array must still reach the records.
    EXPECT_EQ(first[0].line_height, json::Value(25.5));
    EXPECT_EQ(first[1].strokes, json::Value(json::Array()));
}

// Straight to the file: the bytes of the flattened list's file, its count, and each
// record handed over as it is written, wherever the walk starts.
TEST(SaveFlattenedNodeTree, WritesTheFileOfTheFlattenedListAndHandsOverEachRecord) {
    FENWIX_REQUIRE_FIXTURES();
    testing::TempDir dir;
    // folder confines writes to the temporary folder; write_layer_list writes nodes.json in it,
    // read back below.
    const auto folder = *fs::Confined::at(dir.path());
    const auto path = folder / "nodes.json";
    struct Start {
        std::optional<std::string> parent_id;
        uint32_t depth;
    };
    for (const char* name :
         {"marcomontalbano-figma-export/file.json", "figma-code-connect/file-many-components.json"}) {
        json::Value file;
        ASSERT_NO_FATAL_FAILURE(fixture(name, file));
        // Both starts must reach every record: a root with no parent at depth 0, and a made-up
        // parent "9:9" at depth 3.
        for (const Start& start : {Start{std::nullopt, 0}, Start{"9:9", 3}}) {
            const json::Value& root = *file.get("document");
            auto records = flatten_node_tree(root, start.parent_id, start.depth);
            size_t seen = 0;
            // The callback gets one view per record, in flatten_node_tree's order. seen indexes
            // the expected records, so a difference in order or count fails. ASSERT_LT inside the
            // lambda ends only that call.
            auto count = commands::data_folder::write_layer_list(folder, root, start.parent_id, start.depth,
                                                                 [&](const types::FlatNodeView& view) {
                                                                     ASSERT_LT(seen, records.size());
                                                                     const FlatNode& r = records[seen++];
                                                                     EXPECT_EQ(view.id, r.id);
                                                                     EXPECT_EQ(view.type, r.type);
                                                                     EXPECT_EQ(view.parent_id, r.parent_id);
                                                                     EXPECT_EQ(view.depth, r.depth);
                                                                     EXPECT_EQ(view.width, r.width);
                                                                     EXPECT_EQ(view.height, r.height);
                                                                 });
            ASSERT_TRUE(count) << count.error().message();
            // The file's bytes must equal write_flat_nodes of the records, and the returned count
            // must equal their number.
            EXPECT_EQ(testing::slurp(path.path()), types::write_flat_nodes(records)) << name;
            EXPECT_EQ(*count, records.size()) << name;
            EXPECT_EQ(seen, records.size()) << name;
        }
    }
    // With the callback left out, writing into a folder that does not exist fails with the
    // system's ENOENT text, in the "(os error N)" form.
    auto failed = commands::data_folder::write_layer_list(folder / "missing", json::Value(), std::nullopt, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "No such file or directory (os error 2)");
}

// Builds a layer named "n" plus its id, with height 20, the given width (10 by default) and fills
// parsed from text.
FlatNode layer(std::string id, std::string fills, std::optional<double> width = 10.0) {
    return {.id = id, .name = "n" + id, .width = width, .height = 20.0, .fills = parse_or_die(fills)};
}

TEST(ScanImageRefs, CollectsImageFillsByReferenceInLayerAndFillOrder) {
    // Layer 2 repeats a reference, layer 3 mixes entries that should not count, layers 4 to 6 have
    // object, null or no fills, and layer 7's fill is marked invisible.
    std::vector<FlatNode> layers = {
        layer("1", R"([{"type": "IMAGE", "imageRef": "zz"}, {"type": "SOLID"}])"),
        layer("2", R"([{"type": "IMAGE", "imageRef": "abc"}, {"type": "IMAGE", "imageRef": "abc"}])", std::nullopt),
        layer("3", R"([{"type": "image", "imageRef": "x"}, {"type": "IMAGE", "imageRef": null},
                       {"type": "IMAGE"}, 5, "IMAGE", {"type": "IMAGE", "imageRef": ""}])"),
        layer("4", R"({"type": "IMAGE", "imageRef": "obj"})"),
        layer("5", "null"),
        {.id = "6"},
        layer("7", R"([{"visible": false, "type": "IMAGE", "imageRef": "zz"}])"),
    };
    // Results are grouped by reference in sorted order here: "" before "abc" before "zz". Only
    // object entries of a fills array whose type is exactly "IMAGE" and whose imageRef is a string
    // count, so layer 3 adds only its "" usage. Each matching fill adds one usage, so layer 2
    // appears twice. Invisible fills still count. A missing width passes through as nullopt.
    auto pairs = scan_image_refs(layers);
    using Usages = std::vector<ImageNodeUsage>;
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].first, "");
    EXPECT_EQ(pairs[0].second, (Usages{{"3", "n3", 10.0, 20.0}}));
    EXPECT_EQ(pairs[1].first, "abc");
    EXPECT_EQ(pairs[1].second, (Usages{{"2", "n2", std::nullopt, 20.0}, {"2", "n2", std::nullopt, 20.0}}));
    EXPECT_EQ(pairs[2].first, "zz");
    EXPECT_EQ(pairs[2].second, (Usages{{"1", "n1", 10.0, 20.0}, {"7", "n7", 10.0, 20.0}}));
    EXPECT_TRUE(scan_image_refs({}).empty());
}

TEST(ScanImageRefs, FindsTheImageFillOfARealFile) {
    FENWIX_REQUIRE_FIXTURES();
    json::Value file;
    ASSERT_NO_FATAL_FAILURE(fixture("marcomontalbano-figma-export/file.json", file));
    auto pairs = scan_image_refs(flatten_node_tree(*file.get("document"), std::nullopt, 0));
    // This file has exactly one image reference, used by one layer, with that layer's box size.
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "fa58454b70245545d8e5cafcfb9734a0ece9cfd8");
    EXPECT_EQ(pairs[0].second, (std::vector<ImageNodeUsage>{{"339:6", "color-image", 125.0, 50.0}}));
}

}  // namespace
}  // namespace fenwix::figma::client
