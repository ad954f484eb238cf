/*
 * Tests the layer list. flatten_node_tree turns a JSON node tree into FlatNode records, and
 * write_flat_nodes renders them as text. read_flat_nodes parses that text back, taking an optional
 * source for messages and a trim callback applied as each record is read. write_layer_list saves
 * the text into a Confined folder. Fixtures under tests/data pin the written form byte for byte,
 * and the failure tests pin each message with its line and column.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/data_folder.h"
#include "e2e/harness.h"
#include "figma/flat_node.h"
#include "figma/flatten.h"
#include "support/fs.h"
#include "support/json/reader.h"

namespace fenwix::figma::types {

// Lets gtest print a FlatNode that fails a comparison as its written JSON. It sits in the type's
// namespace so gtest can find it.
[[maybe_unused]] static void PrintTo(const FlatNode& n, std::ostream* os) { *os << write_flat_nodes({&n, 1}); }

namespace {

const std::filesystem::path kDataDir = std::filesystem::path(FENWIX_SOURCE_DIR) / "tests" / "data";

// A parse failure is recorded as a test failure, and an empty Value is returned so the test goes
// on instead of crashing.
json::Value parse_or_die(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << v.error().message();
    return v ? std::move(*v) : json::Value();
}

TEST(NodesJson, CraftedFrameIsWrittenByteForByte) {
    std::string input = testing::slurp(kDataDir / "crafted-frame.json");
    ASSERT_FALSE(input.empty());
    auto nodes = client::flatten_node_tree(parse_or_die(input), std::nullopt, 0);
    EXPECT_EQ(write_flat_nodes(nodes), testing::slurp(kDataDir / "crafted-frame.nodes.json"));
}

TEST(NodesJson, ReadsBackWhatWasWrittenWithNullRawValuesAbsent) {
    auto nodes =
        client::flatten_node_tree(parse_or_die(testing::slurp(kDataDir / "crafted-frame.json")), std::nullopt, 0);
    ASSERT_EQ(nodes.size(), 6u);
    // The fixture's second layer has an explicit null fills. Reading leaves null raw values
    // absent, so it is reset before the records are compared.
    ASSERT_TRUE(nodes[1].fills && nodes[1].fills->is_null());
    auto read = read_flat_nodes(write_flat_nodes(nodes));
    ASSERT_TRUE(read) << read.error().message();
    nodes[1].fills.reset();
    EXPECT_EQ(*read, nodes);
}

// Only one record is read, yet the text holds about 874,000 lines starting with "{" (5 MiB over
// six bytes each). The capacity check keeps the room reserved for records within twice the text's
// byte count.
TEST(NodesJson, RoomForTheRecordsStaysWithinTwiceTheText) {
    // One record whose fills start a line with "{" every six bytes, over 5 MiB.
    std::string text = R"([{"id": "1", "name": "A", "type": "FRAME", "depth": 0, "fills": [)";
    while (text.size() < (5u << 20)) text += "\n  {},";
    text += "\n  {}]}]";
    auto read = read_flat_nodes(text);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_LE(read->capacity() * sizeof(FlatNode), 2 * text.size());
}

// An empty list writes as "[]" with no line break, and whitespace around it is accepted on
// reading.
TEST(NodesJson, EmptyListIsAnEmptyArray) {
    EXPECT_EQ(write_flat_nodes({}), "[]");
    auto read = read_flat_nodes(" [] \n");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->empty());
}

// A null optional reads as absent, missing fields take their defaults, and an unknown key with
// nested content is skipped. A number keeps its integer form as a json::Value.
TEST(NodesJson, ReadingFillsInDefaultsAndIgnoresUnknownKeys) {
    auto read = read_flat_nodes(R"([
  {"id": "1", "name": "A", "type": "FRAME", "depth": 0, "child_count": 1, "has_auto_layout": true,
   "fills": null, "line_height": null, "x": null, "extra": {"deep": [1, 2]}},
  {"id": "2", "name": "B", "type": "TEXT", "parent_id": "1", "depth": 1, "line_height": 24}
])");
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0],
              (FlatNode{.id = "1", .name = "A", .type = "FRAME", .has_auto_layout = true, .child_count = 1}));
    EXPECT_EQ((*read)[1], (FlatNode{.id = "2",
                                    .name = "B",
                                    .type = "TEXT",
                                    .parent_id = "1",
                                    .depth = 1,
                                    .line_height = json::Value(uint64_t{24})}));
}

// The crafted frame's layers repeated: a text of several megabytes, many times the
// buffer the file is written through.
std::vector<FlatNode> many_layers() {
    // Six layers a copy times 5,000 copies gives 30,000 records.
    auto crafted =
        client::flatten_node_tree(parse_or_die(testing::slurp(kDataDir / "crafted-frame.json")), std::nullopt, 0);
    std::vector<FlatNode> many;
    for (int i = 0; i < 5000; ++i) many.insert(many.end(), crafted.begin(), crafted.end());
    return many;
}

// Counts the folder's entries so a test can check that a save leaves no temporary file beside its
// target.
size_t entries_in(const std::filesystem::path& dir) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

// Each save first replaces the file with older text. The layer lists cover an ordinary one, an
// empty one and one larger than the write buffer. Afterwards the file must equal write_flat_nodes
// exactly and be alone in its folder.
TEST(NodesJson, SavedFileHoldsTheWrittenTextByteForByte) {
    testing::TempDir dir;
    const auto folder = *fs::Confined::at(dir.path());
    const auto path = folder / "nodes.json";
    const auto crafted =
        client::flatten_node_tree(parse_or_die(testing::slurp(kDataDir / "crafted-frame.json")), std::nullopt, 0);
    const std::vector<FlatNode> none;
    const std::vector<FlatNode> many = many_layers();
    for (const auto* nodes : {&crafted, &none, &many}) {
        ASSERT_TRUE(fs::write_file(path.path(), "an older file"));
        auto saved = commands::data_folder::write_layer_list(folder, *nodes);
        ASSERT_TRUE(saved) << saved.error().message();
        EXPECT_EQ(testing::slurp(path.path()), write_flat_nodes(*nodes)) << nodes->size();
        EXPECT_EQ(entries_in(dir.path()), 1u) << "nothing is left beside the file";
    }
    // A final save of the crafted frame must match the checked-in fixture byte for byte.
    ASSERT_TRUE(commands::data_folder::write_layer_list(folder, crafted));
    EXPECT_EQ(testing::slurp(path.path()), testing::slurp(kDataDir / "crafted-frame.nodes.json"));
}

// A save cut short by the system must leave the previous file whole, with no partial file beside
// it.
TEST(NodesJson, SaveThatFailsPartWayLeavesTheOldFileWhole) {
    testing::TempDir dir;
    const auto folder = *fs::Confined::at(dir.path());
    const auto path = folder / "nodes.json";
    ASSERT_TRUE(fs::write_file(path.path(), "an older file"));
    const std::vector<FlatNode> many = many_layers();

    // A file size limit makes the system refuse the writes past its first megabyte.
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // One MiB, well below the several megabytes the 30,000 layers write, so writes past it are
    // refused.
    limited.rlim_cur = 1 << 20;
    // Left at its default, SIGXFSZ kills the process once the limit is passed. Ignored, the write
    // fails with EFBIG, reported as os error 27.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    auto saved = commands::data_folder::write_layer_list(folder, many);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "File too large (os error 27)");
    EXPECT_EQ(testing::slurp(path.path()), "an older file");
    EXPECT_EQ(entries_in(dir.path()), 1u);

    // A missing target folder fails with the OS error rather than being created.
    auto missing = commands::data_folder::write_layer_list(folder / "no-such-folder", many);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

// A missing field is reported at the object's closing brace, for example column 32 in the second
// case. A wrong type or value is reported at the end of the value. Integers outside the u32 range
// are an invalid value, not an invalid type.
TEST(NodesJson, ReadFailuresNameTheFieldAndPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"[\n  {\n    \"id\": \"a\",\n    \"name\": \"b\",\n    \"type\": \"c\"\n  }\n]",
         "missing field `depth` at line 6 column 3"},
        {R"([{"id":"a","name":"b","depth":0}])", "missing field `type` at line 1 column 32"},
        {R"([{"id":"a","id":"b"}])", "duplicate field `id` at line 1 column 15"},
        {R"([{"id":"a","name":"b","type":"c","depth":1.5}])",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 44"},
        {R"([{"id":"a","name":"b","type":"c","depth":-1}])",
         "invalid value: integer `-1`, expected u32 at line 1 column 43"},
        {R"([{"id":"a","name":"b","type":"c","depth":4294967296}])",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 51"},
        {R"([{"id":"a","name":"b","type":"c","depth":1,"is_component":null}])",
         "invalid type: null, expected a boolean at line 1 column 62"},
        {R"([{"id":"a","name":"b","type":"c","depth":1,"x":"12"}])",
         "invalid type: string \"12\", expected f64 at line 1 column 51"},
        {"[5]", "invalid type: integer `5`, expected struct FlatNode at line 1 column 2"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {"[] x", "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto read = read_flat_nodes(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.message) << c.text;
    }
}

// The trim callback runs on each record right after it is read, in file order, and may change it.
// The result holds the changed records.
TEST(NodesJson, TrimSeesEachRecordInOrderAsItIsRead) {
    auto full =
        client::flatten_node_tree(parse_or_die(testing::slurp(kDataDir / "crafted-frame.json")), std::nullopt, 0);
    std::vector<std::string> seen;
    auto trimmed = read_flat_nodes(write_flat_nodes(full), {}, [&](FlatNode& n) {
        seen.push_back(n.id);
        n.fills.reset();
        n.effects.reset();
    });
    ASSERT_TRUE(trimmed) << trimmed.error().message();
    ASSERT_EQ(trimmed->size(), full.size());
    for (size_t i = 0; i < full.size(); ++i) {
        EXPECT_EQ(seen[i], full[i].id);
        full[i].fills.reset();
        full[i].effects.reset();
        EXPECT_EQ((*trimmed)[i], full[i]);
    }
    // A failure still names its place.
    auto bad = read_flat_nodes(R"([{"id":"a","name":"b","type":"c","depth":0},{"id":"x"}])", {}, [](FlatNode&) {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "missing field `name` at line 1 column 54");
}

// A layer list of depths no pre-order walk gives is refused as soon as the layer
// that shows it is read; the JSON reader's own failures keep their message, with
// the caller's sentence around them when it gives one.
TEST(NodesJson, DepthsThatNoLayerTreeHasAreADamagedFile) {
    // Builds a list whose ids run "1:1", "2:2" and so on, with the given depths in order.
    auto list = [](std::initializer_list<uint64_t> depths) {
        std::string text = "[";
        int n = 0;
        for (uint64_t d : depths) {
            text += fmt::format(R"({}{{"id":"{}:{}","name":"n","type":"FRAME","depth":{}}})", n ? "," : "", n + 1,
                                n + 1, d);
            ++n;
        }
        return text + "]";
    };
    // Layers each one deeper than the one before, from depth 0.
    auto chain = [&](uint64_t n) {
        std::string text = "[";
        for (uint64_t d = 0; d < n; ++d) {
            text += fmt::format(R"({}{{"id":"{}:{}","name":"n","type":"FRAME","depth":{}}})", d ? "," : "", d + 1,
                                d + 1, d);
        }
        return text + "]";
    };
    struct Case {
        std::string text;
        std::optional<std::string> fault;  // none: the list reads
    };
    const Case cases[] = {
        {list({0, 1, 2, 3, 1, 2, 0, 1}), std::nullopt},
        {list({0, 0, 0}), std::nullopt},
        {chain(128), std::nullopt},
        {chain(129), R"(layer "129:129" has depth 128, deeper than any layer tree Figma sends)"},
        {list({0, 4294967295}), R"(layer "2:2" has depth 4294967295 after a layer of depth 0)"},
        {list({0, 1, 3, 1}), R"(layer "3:3" has depth 3 after a layer of depth 1)"},
        {list({1, 2}), R"(its first layer "1:1" has depth 1, not 0)"},
        {list({4294967295}), R"(its first layer "1:1" has depth 4294967295, not 0)"},
        // The damage is found before the rest of the file is read.
        {list({0, 2}).substr(0, list({0, 2}).size() - 1) + ", {",
         R"(layer "2:2" has depth 2 after a layer of depth 0)"},
    };
    // With a source, a depth fault becomes one sentence naming the file and the sync command,
    // while JSON errors get parse_context as their outer sentence.
    const LayerListSource source{.file = "home/nodes.json", .parse_context = "Failed to parse home/nodes.json"};
    for (const Case& c : cases) {
        auto read = read_flat_nodes(c.text, source);
        if (!c.fault) {
            EXPECT_TRUE(read) << c.text << ": " << read.error().message();
            continue;
        }
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().chain(),
                  std::vector<std::string>{"home/nodes.json is damaged: " + *c.fault +
                                           ". Run `fenwix sync --force` to fetch the frame again."})
            << c.text;
    }
    // A JSON type error keeps its own message under the caller's parse context, not the
    // damaged-file sentence.
    auto unreadable = read_flat_nodes("[5]", source);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().chain(),
              (std::vector<std::string>{"Failed to parse home/nodes.json",
                                        "invalid type: integer `5`, expected struct FlatNode at line 1 column 2"}));
}

}  // namespace
}  // namespace fenwix::figma::types
