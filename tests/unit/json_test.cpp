#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/json/value.h"
#include "support/json/writer.h"

namespace fenwix::json {
namespace {

TEST(JsonWriter, DoublesUseShortestDigitsAndTheNotationRule) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1440.0, "1440.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {12.5, "12.5"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {-2.5e20, "-2.5e+20"},
        {123456789012345680.0, "1.2345678901234568e+17"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-20.0, "-20.0"},
        {900.5, "900.5"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_double(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(JsonWriter, StringsEscapeOnlyQuoteBackslashAndControlCharacters) {
    struct Case {
        std::string_view text;
        const char* json;
    };
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"é/€ 🎨", "\"é/€ 🎨\""},
        {"Tab\there", "\"Tab\\there\""},
    };
    for (const auto& c : cases) {
        std::string out;
        append_string(out, c.text);
        EXPECT_EQ(out, c.json);
    }
}

Value sample() {
    Object inner(std::vector<Object::Member>{{"r", 1}, {"g", 0.5}, {"b", 0}, {"a", 1.0}});
    return Object(std::vector<Object::Member>{
        {"type", "SOLID"},
        {"color", std::move(inner)},
        {"list", Array{Value(uint64_t{18446744073709551615u}), Value(int64_t{-9223372036854775807 - 1}), nullptr,
                       true, Array{}, Object{}}},
        {"blendMode", "NORMAL"},
    });
}

TEST(JsonWriter, PrettyFormSortsKeysAndKeepsNumberKinds) {
    EXPECT_EQ(to_pretty(sample()),
              "{\n"
              "  \"blendMode\": \"NORMAL\",\n"
              "  \"color\": {\n"
              "    \"a\": 1.0,\n"
              "    \"b\": 0,\n"
              "    \"g\": 0.5,\n"
              "    \"r\": 1\n"
              "  },\n"
              "  \"list\": [\n"
              "    18446744073709551615,\n"
              "    -9223372036854775808,\n"
              "    null,\n"
              "    true,\n"
              "    [],\n"
              "    {}\n"
              "  ],\n"
              "  \"type\": \"SOLID\"\n"
              "}");
    EXPECT_EQ(to_pretty(Array{}), "[]");
    EXPECT_EQ(to_pretty(Object{}), "{}");
    EXPECT_EQ(to_pretty(Value(1440)), "1440");
    EXPECT_EQ(to_pretty(Value(1440.0)), "1440.0");
}

TEST(JsonWriter, CompactFormHasNoWhiteSpace) {
    EXPECT_EQ(to_compact(sample()),
              "{\"blendMode\":\"NORMAL\",\"color\":{\"a\":1.0,\"b\":0,\"g\":0.5,\"r\":1},"
              "\"list\":[18446744073709551615,-9223372036854775808,null,true,[],{}],\"type\":\"SOLID\"}");
}

TEST(JsonWriter, PrettyValueAtADepthIndentsBelowIt) {
    std::string out = "x";
    append_value_pretty(out, Array{Value(1), Object(std::vector<Object::Member>{{"k", "v"}})}, 2);
    EXPECT_EQ(out, "x[\n      1,\n      {\n        \"k\": \"v\"\n      }\n    ]");
}

TEST(JsonWriter, PrettyWriterWritesFieldsInCallOrderInThePrettyForm) {
    std::string out;
    PrettyWriter w(out);
    w.begin_array();
    w.begin_object();
    w.key("id");
    w.string_value("1:2");
    w.key("depth");
    w.uint_value(0);
    w.key("x");
    w.double_value(0);
    w.key("delta");
    w.int_value(-3);
    w.key("is_component");
    w.bool_value(true);
    w.key("width");
    w.null_value();
    w.key("fills");
    w.raw_value(Array{Object(std::vector<Object::Member>{{"type", "IMAGE"}, {"imageRef", "abc"}})});
    w.key("empty");
    w.begin_array();
    w.end_array();
    w.key("nothing");
    w.begin_object();
    w.end_object();
    w.end_object();
    w.begin_object();
    w.end_object();
    w.end_array();
    EXPECT_EQ(out,
              "[\n"
              "  {\n"
              "    \"id\": \"1:2\",\n"
              "    \"depth\": 0,\n"
              "    \"x\": 0.0,\n"
              "    \"delta\": -3,\n"
              "    \"is_component\": true,\n"
              "    \"width\": null,\n"
              "    \"fills\": [\n"
              "      {\n"
              "        \"imageRef\": \"abc\",\n"
              "        \"type\": \"IMAGE\"\n"
              "      }\n"
              "    ],\n"
              "    \"empty\": [],\n"
              "    \"nothing\": {}\n"
              "  },\n"
              "  {}\n"
              "]");

    std::string empty;
    PrettyWriter e(empty);
    e.begin_array();
    e.end_array();
    EXPECT_EQ(empty, "[]");
}

TEST(JsonValue, ObjectsSortKeysAndARepeatedKeyKeepsItsLastValue) {
    Object o(std::vector<Object::Member>{{"name", "a"}, {"id", "1"}, {"type", "T"}, {"id", "2"}, {"b", 1}});
    std::vector<std::string> keys;
    for (const auto& m : o) keys.push_back(m.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "id", "name", "type"}));
    EXPECT_EQ(*o.find("id"), Value("2"));
    EXPECT_EQ(o.find("missing"), nullptr);
    o.set("c", 3);
    o.set("b", 2);
    EXPECT_EQ(to_compact(Value(o)), "{\"b\":2,\"c\":3,\"id\":\"2\",\"name\":\"a\",\"type\":\"T\"}");
    Value v(std::move(o));
    EXPECT_EQ(v.get("c")->as_double(), 3.0);
    EXPECT_EQ(Value(5).get("c"), nullptr);
}

}  // namespace
}  // namespace fenwix::json
