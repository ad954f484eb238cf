/*
 * Checks the parsers for API answers: parse_me, parse_file, parse_nodes, parse_images and
 * parse_file_images. It covers their error messages and the line and column those messages give,
 * and which parts are kept as raw json::Value. It also covers how null entries and repeated keys
 * are handled, the nesting limit, and answers read from fixture files. Each parser takes the
 * answer text and returns a Result that holds either the typed answer or an error with a message.
 */
#include <gtest/gtest.h>

#include "figma/responses.h"
#include "fixtures.h"
#include "support/json/writer.h"

namespace fenwix::figma::types {
namespace {

// A parse that succeeds gives "no error" rather than calling error() on a success, so an
// unexpected success fails the comparison with readable text.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? "no error" : r.error().message();
}

// As a worked position, the null id fails at column 11: `{"id": ` takes seven characters, so the
// final "l" of null is the eleventh.
TEST(FigmaResponses, ReaderErrorsCarryTheirPosition) {
    struct Case {
        std::string message;
        std::string expected;
    };
    // A page may leave out "children", as the next test shows, but a "children" set to null is
    // rejected. A null element in the document's list of pages is also rejected, while the next
    // test shows that null elements inside a page's own children are kept.
    const Case cases[] = {
        {error_of(parse_me("")), "EOF while parsing a value at line 1 column 0"},
        {error_of(parse_me("<html><body>Bad gateway</body></html>")), "expected value at line 1 column 1"},
        {error_of(parse_me(R"({"id":"1","email":"a@b.c","handle":"A"} x)")), "trailing characters at line 1 column 41"},
        {error_of(parse_me(R"({"id": null, "email":"a@b.c","handle":"A"})")),
         "invalid type: null, expected a string at line 1 column 11"},
        {error_of(parse_me("[]")), "invalid type: sequence, expected struct MeResponse at line 1 column 0"},
        {error_of(parse_file("{\n  \"name\": \"F\",\n  \"document\": {\"children\": []},\n  \"version\": \"1\"\n}")),
         "missing field `lastModified` at line 5 column 1"},
        {error_of(parse_file(R"({"name":"F","document":{"children":{}},"lastModified":"t","version":"1"})")),
         "invalid type: map, expected a sequence at line 1 column 35"},
        {error_of(parse_file(R"({"name":"F","document":[],"lastModified":"t","version":"1"})")),
         "invalid type: sequence, expected struct DocumentNode at line 1 column 23"},
        {error_of(parse_file(R"({"name":"F","document":{"children":[null]},"lastModified":"t","version":"1"})")),
         "invalid type: null, expected struct CanvasNode at line 1 column 40"},
        {error_of(parse_file(
             R"({"name":"F","document":{"children":[{"id":"0:1","name":"P","type":"CANVAS","children":null}]},)"
             R"("lastModified":"t","version":"1"})")),
         "invalid type: null, expected a sequence at line 1 column 90"},
        {error_of(parse_nodes(R"({"nodes":{"1:2":{}}})")), "missing field `document` at line 1 column 18"},
        {error_of(parse_nodes(R"({"nodes":{"1:2":{"document":{}}},"nodes":{}})")),
         "duplicate field `nodes` at line 1 column 40"},
        {error_of(parse_images(R"({"err":null})")), "missing field `images` at line 1 column 12"},
        {error_of(parse_file_images(R"({"meta":{"images":{"a":"https://x/a","b":null,"c":"https://x/c"}}})")),
         "invalid type: null, expected a string at line 1 column 45"},
        {error_of(parse_file_images(R"({"meta":null})")),
         "invalid type: null, expected struct FileImagesMeta at line 1 column 12"},
    };
    // EXPECT_EQ is used rather than ASSERT, so every message is checked even after one of them
    // differs.
    for (const auto& c : cases) EXPECT_EQ(c.message, c.expected);
}

// The children of a page are not parsed into typed nodes, so numbers, strings and null among them
// are kept. Fields the types don't hold, such as role, components and backgroundColor, are ignored
// without error.
TEST(FigmaResponses, FilePagesKeepTheirChildrenAsRawValues) {
    auto file = parse_file(R"({
        "name": "Design", "lastModified": "2024-01-02T03:04:05Z", "version": "42", "role": "owner",
        "document": {"id": "0:0", "type": "DOCUMENT", "children": [
            {"id": "0:1", "name": "Empty page", "type": "CANVAS"},
            {"id": "0:2", "name": "Page", "type": "CANVAS", "backgroundColor": {"r": 1},
             "children": [{"name": "Frame", "id": "1:2", "type": "FRAME"}, 7, "text", null]}
        ]},
        "components": {"1:9": {"key": "k"}}
    })");
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->name, "Design");
    EXPECT_EQ(file->last_modified, "2024-01-02T03:04:05Z");
    EXPECT_EQ(file->version, "42");
    ASSERT_EQ(file->document.children.size(), 2u);
    const CanvasNode& empty = file->document.children[0];
    EXPECT_EQ(empty.id + "|" + empty.name + "|" + empty.type, "0:1|Empty page|CANVAS");
    EXPECT_TRUE(empty.children.empty());
    // The raw children are wrapped in an array and printed compactly. The Frame object comes out
    // as id, name, type, although its input order was name, id, type, so object keys are printed
    // sorted by name.
    json::Value children(json::Array(file->document.children[1].children));
    EXPECT_EQ(json::to_compact(children), R"([{"id":"1:2","name":"Frame","type":"FRAME"},7,"text",null])");
}

// A nodes entry may be null, which leaves its optional empty, and a document may be null, which is
// kept as a null value. Neither case is an error.
TEST(FigmaResponses, NullEntriesOfNodesAndImages) {
    auto nodes = parse_nodes(R"({"name":"F","nodes":{"1:2":{"document":{"id":"1:2"},"components":{}},"3:4":null,)"
                             R"("5:6":{"document":null}}})");
    ASSERT_TRUE(nodes) << nodes.error().message();
    ASSERT_EQ(nodes->nodes.size(), 3u);
    EXPECT_EQ(json::to_compact(nodes->nodes.at("1:2")->document), R"({"id":"1:2"})");
    EXPECT_FALSE(nodes->nodes.at("3:4").has_value());
    EXPECT_TRUE(nodes->nodes.at("5:6")->document.is_null());

    // A repeated key inside the images map is accepted and the later URL replaces the earlier one,
    // which leaves two entries. A repeated field of the answer object itself, such as `nodes` in
    // the table above, is an error.
    auto images = parse_images(R"({"err":null,"images":{"1:2":"https://img/1","3:4":null,"1:2":"https://img/2"}})");
    ASSERT_TRUE(images) << images.error().message();
    EXPECT_EQ(images->images.size(), 2u);
    EXPECT_EQ(images->images.at("1:2"), "https://img/2");
    EXPECT_FALSE(images->images.at("3:4").has_value());

    // The error and status fields are not part of the parsed type and are ignored.
    auto file_images = parse_file_images(R"({"error":false,"status":200,"meta":{"images":{"ref":"https://s3/ref"}}})");
    ASSERT_TRUE(file_images) << file_images.error().message();
    EXPECT_EQ(file_images->meta.images.at("ref"), "https://s3/ref");

    // The img_url field is ignored as well.
    auto me = parse_me(R"({"id":"7","email":"ada@example.com","handle":"Ada","img_url":"https://x"})");
    ASSERT_TRUE(me) << me.error().message();
    EXPECT_EQ(me->id + "|" + me->email + "|" + me->handle, "7|ada@example.com|Ada");
}

TEST(FigmaResponses, NodesAnswerNestingLimit) {
    // The answer object, `nodes`, the wrapper and `document` make four levels.
    auto answer = [](int document_levels) {
        // The prefix `{"nodes":{"1:2":{"document":` is 28 characters long. With 125 opening
        // brackets after it, the last bracket lands at column 28 + 125 = 153, which is the column
        // the error reports.
        return R"({"nodes":{"1:2":{"document":)" + std::string(document_levels, '[') +
               std::string(document_levels, ']') + "}}}";
    };
    // 124 nested arrays plus the four outer levels make 128 levels, which still parses. One more
    // array fails.
    EXPECT_TRUE(parse_nodes(answer(124)));
    EXPECT_EQ(error_of(parse_nodes(answer(125))), "recursion limit exceeded at line 1 column 153");
}

TEST(FigmaResponses, RealFileAndNodesAnswers) {
    FENWIX_REQUIRE_FIXTURES();
    const std::string dir = "marcomontalbano-figma-export/";
    std::string text;
    ASSERT_NO_FATAL_FAILURE(testing::read_fixture(dir + "file.json", text));
    auto file = parse_file(text);
    ASSERT_TRUE(file) << file.error().message();
    EXPECT_EQ(file->name, "Figma Export");
    EXPECT_EQ(file->version, "442862168");
    EXPECT_EQ(file->last_modified, "2020-09-02T08:14:34.900026Z");
    std::string pages;
    // Each page is written as name:count in file order, so this one string checks both the page
    // order and each page's number of children.
    for (const auto& page : file->document.children)
        pages += page.name + ":" + std::to_string(page.children.size()) + " ";
    EXPECT_EQ(pages, "cover:1 icons:3 monochrome:4 unit-test:4 octicons-by-github:6 figma-styles:5 ");

    ASSERT_NO_FATAL_FAILURE(testing::read_fixture(dir + "nodes.json", text));
    auto nodes = parse_nodes(text);
    ASSERT_TRUE(nodes) << nodes.error().message();
    EXPECT_EQ(nodes->nodes.size(), 30u);
    // at() requires the id to be present, and the entry is dereferenced on the assumption that it
    // is not null in this fixture.
    const json::Value& doc = nodes->nodes.at("121:10")->document;
    std::string keys;
    // The keys listed here are in sorted order, which matches the sorted printing seen in the
    // compact output above.
    for (const auto& [key, value] : *doc.as_object()) keys += key + " ";
    EXPECT_EQ(keys,
              "absoluteBoundingBox blendMode constraints effects fills id name strokeAlign strokeWeight strokes type ");
    EXPECT_EQ(json::to_compact(*doc.get("absoluteBoundingBox")), R"({"height":100.0,"width":100.0,"x":0.0,"y":0.0})");

    // A later answer of the same endpoint must also parse. Only its number of entries is checked.
    ASSERT_NO_FATAL_FAILURE(testing::read_fixture(dir + "nodes-2025.json", text));
    auto later = parse_nodes(text);
    ASSERT_TRUE(later) << later.error().message();
    EXPECT_EQ(later->nodes.size(), 31u);
}

}  // namespace
}  // namespace fenwix::figma::types
