/*
 * Tests the JSON support in three layers. The writer turns doubles, strings and Values into
 * compact or pretty text. Value and Object keep sorted keys and independent copies. The reader
 * parses text either into raw Values or into typed records described by json_record. Expected
 * outputs are exact strings, so these tables fix number formatting, key order, indentation, and
 * the wording and position of every error message. The round_trip, describe and read_probe helpers
 * reduce each result or error to one comparable string.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "support/json/reader.h"
#include "support/json/value.h"
#include "support/json/writer.h"

namespace fenwix::json {
namespace {

// Magnitudes from 1e-5 up to just below 1e16 are written in plain decimal, and all others in
// exponent form with an explicit "+" on positive exponents. So 1e15 gives "1000000000000000.0" but
// 1e16 gives "1e+16", and 0.00001 stays plain while 1e-6 does not. Integral doubles keep ".0".
// Infinity and NaN have no JSON form and become null.
TEST(JsonWriter, DoublesUseShortestDigitsAndTheNotationRule) {
    struct Case {
        double value;
        const char* text;
    };
    // 0.1 + 0.2 shows that the shortest digits that read back to the same double are used, 17
    // significant digits here. The extremes 5e-324 and the largest finite double keep their
    // shortest forms too.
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
        {9007199254740991.0, "9007199254740991.0"},
        {9007199254740992.0, "9007199254740992.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {-9007199254740992.0, "-9007199254740992.0"},
        {4503599627370495.5, "4503599627370495.5"},
        {-1440.0, "-1440.0"},
        {-0.5, "-0.5"},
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

// A shared fixture that mixes integers and doubles (1 against 1.0, 0 against 0.5), the unsigned
// 64-bit maximum, the signed 64-bit minimum, null, a boolean and empty containers, with keys given
// out of order.
Value sample() {
    Object inner(std::vector<Object::Member>{{"r", 1}, {"g", 0.5}, {"b", 0}, {"a", 1.0}});
    return Object(std::vector<Object::Member>{
        {"type", "SOLID"},
        {"color", std::move(inner)},
        {"list", Array{Value(uint64_t{18446744073709551615u}), Value(int64_t{-9223372036854775807 - 1}), nullptr, true,
                       Array{}, Object{}}},
        {"blendMode", "NORMAL"},
    });
}

// Keys come out sorted at every level, indented two spaces per level with ": " after each key.
// Integers print without a fraction while doubles keep ".0", and empty containers stay on one
// line.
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
    // Value(1440) is an integer and Value(1440.0) a double, and the two kinds stay distinct when
    // written.
    EXPECT_EQ(to_pretty(Value(1440)), "1440");
    EXPECT_EQ(to_pretty(Value(1440.0)), "1440.0");
}

TEST(JsonWriter, CompactFormHasNoWhiteSpace) {
    EXPECT_EQ(to_compact(sample()),
              "{\"blendMode\":\"NORMAL\",\"color\":{\"a\":1.0,\"b\":0,\"g\":0.5,\"r\":1},"
              "\"list\":[18446744073709551615,-9223372036854775808,null,true,[],{}],\"type\":\"SOLID\"}");
}

// At depth 2 the opening bracket continues the existing text with no indent. Its members go at
// (2+1)×2 = 6 spaces, nested members at 8, and the closing bracket at 2×2 = 4.
TEST(JsonWriter, PrettyValueAtADepthIndentsBelowIt) {
    std::string out = "x";
    append_value_pretty(out, Array{Value(1), Object(std::vector<Object::Member>{{"k", "v"}})}, 2);
    EXPECT_EQ(out, "x[\n      1,\n      {\n        \"k\": \"v\"\n      }\n    ]");
}

// The streaming writer keeps keys in the order key() is called (id, depth, x, …). A Value given to
// raw_value is still written with its own keys sorted, imageRef before type.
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
    // double_value(0) writes "0.0", while uint_value(0) above writes "0".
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

    // An array opened and closed with nothing in it collapses to "[]" at the top level too.
    std::string empty;
    PrettyWriter e(empty);
    e.begin_array();
    e.end_array();
    EXPECT_EQ(empty, "[]");
}

// Members are sorted on construction, and of the two "id" members the later value "2" is kept.
// set() replaces an existing key in place and inserts a new key at its sorted position.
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
    // get() on a Value that is not an object returns nullptr.
    EXPECT_EQ(Value(5).get("c"), nullptr);
}

TEST(JsonValue, SetKeepsOrderWhereverTheKeyGoes) {
    // Keys around the 15-byte limit of in-place keys, inserted in falling order so
    // that each goes in front and the object grows past its room.
    const std::vector<std::string> keys = {"q",
                                           "p",
                                           "ooooooooooooooo",
                                           "nnnnnnnnnnnnnnnn",
                                           "m",
                                           "l",
                                           "k",
                                           "j",
                                           "i",
                                           "hhhhhhhhhhhhhhhhhhhhhhhh",
                                           "g",
                                           "f",
                                           "e",
                                           "d",
                                           "c",
                                           "b",
                                           "a",
                                           ""};
    // Each key sorts before all earlier ones, so the expected text is built by prepending, and
    // index 0 ends up last with no trailing comma. After "q" (0) and "p" (1), for example,
    // expected is "\"p\":1,\"q\":0".
    Object o;
    std::string expected;
    for (size_t i = 0; i < keys.size(); ++i) {
        o.set(keys[i], static_cast<uint64_t>(i));
        expected.insert(0, "\"" + keys[i] + "\":" + std::to_string(i) + (i ? "," : ""));
    }
    // "m" was set at index 4, so its expected text "\"m\":4" is 5 characters long; it is replaced
    // by the string value, and the key keeps its place.
    o.set("m", "mid");
    expected.replace(expected.find("\"m\":4"), 5, "\"m\":\"mid\"");
    EXPECT_EQ(to_compact(Value(o)), "{" + expected + "}");
    EXPECT_EQ(*o.find("nnnnnnnnnnnnnnnn"), Value(uint64_t{3}));
    // The 15-byte prefix of the 16-byte key is not found, so lookups compare whole keys.
    EXPECT_EQ(o.find("nnnnnnnnnnnnnnn"), nullptr);
}

TEST(JsonValue, CopiesOutliveTheParsedOriginal) {
    // Strings that repeat, strings read once, escaped ones and ones dropped with a
    // repeated key, in enough numbers
    // that the reader's shared strings are replaced on the way; copies of arrays,
    // objects and strings must stay whole once the original is gone.
    std::string text = "[";
    std::string expected = "[";
    for (int i = 0; i < 5000; ++i) {
        // Each item repeats "type", and only the last value survives; the expected text therefore
        // drops "TEXT" and lists the members sorted. For i = 4 this gives id "4:28", type FRAME (4
        // % 3 ≠ 0), name Path (4 % 11 ≠ 0), and s ending in 4. The escaped backslash in s is
        // written back escaped.
        std::string item =
            fmt::format(R"({{"type":"TEXT","id":"{}:{}","type":"{}","name":"{}","fills":[],"s":"x\\ny{}"}})", i, i * 7,
                        i % 3 ? "FRAME" : "VECTOR", i % 11 ? "Path" : "Rectangle 1", i % 5);
        if (i) {
            text += ',';
            expected += ',';
        }
        text += item;
        expected += fmt::format(R"({{"fills":[],"id":"{}:{}","name":"{}","s":"x\\ny{}","type":"{}"}})", i, i * 7,
                                i % 11 ? "Path" : "Rectangle 1", i % 5, i % 3 ? "FRAME" : "VECTOR");
    }
    text += "]";
    expected += "]";
    Value copy;
    Value element;
    {
        auto v = parse(text);
        ASSERT_TRUE(v) << v.error().message();
        copy = *v;
        element = (*v->as_array())[4];
        EXPECT_EQ(copy, *v);
    }
    EXPECT_EQ(to_compact(copy), expected);
    EXPECT_EQ(to_compact(element), R"({"fills":[],"id":"4:28","name":"Path","s":"x\\ny4","type":"FRAME"})");
    // The push changes only element: the same position inside copy still has an empty fills array,
    // so the copies are independent of each other as well as of the parsed original.
    element.as_object()->find("fills")->as_array()->push_back(Value(1));
    EXPECT_EQ(to_compact(*element.get("fills")), "[1]");
    EXPECT_EQ(to_compact(*(*copy.as_array())[4].get("fills")), "[]");
}

TEST(JsonValue, PartsOfAParsedDocumentOutliveItAndChangeOnlyThemselves) {
    // Long keys (past the 15 bytes held in place, and past the 64 of the reader's
    // shared keys), an object of more members than fit in one arena block, and an
    // array of many elements.
    const std::string long_key = "absoluteRenderBoundsOfTheLayerThatGoesOnAndOnAndOnPastSixtyFourBytes";
    std::string big = "{";
    // Keys are zero-padded to five digits so that sorted order matches numeric order, from k00000
    // to k19999.
    for (int i = 0; i < 20000; ++i) big += fmt::format("{}\"k{:05}\":{}", i ? "," : "", i, i);
    big += "}";
    std::string many = "[";
    // "s0" to "s6" repeat over 100000 elements; element 99999 is "s4" because 99999 % 7 = 4.
    for (int i = 0; i < 100000; ++i) many += fmt::format("{}\"s{}\"", i ? "," : "", i % 7);
    many += "]";
    const std::string text = fmt::format(
        R"({{"absoluteBoundingBox":{{"x":1}},"{}":[1,2],"big":{},"many":{},"t":"x\ty"}})", long_key, big, many);

    Value copy, moved, kept_big, kept_key;
    {
        auto doc = parse(text);
        ASSERT_TRUE(doc) << doc.error().message();
        const std::string before = to_compact(*doc);
        copy = *doc;
        // A move out of the document shares the part and leaves the document whole.
        moved = std::move(const_cast<Value&>(*doc->get("many")));
        kept_big = *doc->get("big");
        kept_key = *doc->get(long_key);
        // before was captured ahead of the move and the copies, so this equality covers all three.
        EXPECT_EQ(to_compact(*doc), before);

        // Changes through a copy stay in the copy.
        copy.as_object()->set("t", Value("changed"));
        // Each change reaches a different nested part: the 20000-member object here, and the array
        // under the long key below. The checks after them show the document is untouched.
        copy.as_object()->find("big")->as_object()->set("k00001", Value("one"));
        (*copy.as_object()->find(long_key)->as_array())[0] = Value(9);
        EXPECT_EQ(to_compact(*doc), before);
        EXPECT_EQ(*doc->get("t")->as_string(), "x\ty");
    }
    EXPECT_EQ(*copy.get("t")->as_string(), "changed");
    EXPECT_EQ(*copy.get("big")->get("k00001")->as_string(), "one");
    EXPECT_EQ(to_compact(*copy.get(long_key)), "[9,2]");
    EXPECT_EQ(*copy.get("absoluteBoundingBox")->get("x")->as_uint(), 1u);
    ASSERT_EQ(moved.as_array()->size(), 100000u);
    EXPECT_EQ(*(*moved.as_array())[99999].as_string(), "s4");
    EXPECT_EQ(kept_big.as_object()->size(), 20000u);
    EXPECT_EQ(*kept_big.get("k19999")->as_uint(), 19999u);
    EXPECT_EQ(*kept_big.get("k00001")->as_uint(), 1u);
    EXPECT_EQ(to_compact(kept_key), "[1,2]");
    // Keys copied out of the document are whole.
    std::vector<std::string> keys;
    // Iteration yields keys in sorted order, so long_key, which begins "absoluteR", comes after
    // "absoluteBoundingBox".
    for (const auto& [key, value] : *copy.as_object()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"absoluteBoundingBox", long_key, "big", "many", "t"}));
}

// A text read as a raw value, given back in the compact form or as the error message.
std::string round_trip(std::string_view text) {
    // A failed parse yields its message, so success and error cases share one table layout.
    auto v = parse(text);
    return v ? to_compact(*v) : v.error().message();
}

// Integer text stays an integer, while a fraction or exponent makes a double, so "1E2" reads as
// 100.0. "-0" loses its sign as an integer and becomes -0.0. One past the unsigned maximum and one
// below the signed minimum become doubles. 1e-400 underflows to 0.0 rather than failing.
TEST(JsonReader, RawValuesKeepNumberKindsAndSortKeys) {
    struct Case {
        std::string_view text;
        std::string_view result;
    };
    const Case cases[] = {
        {"1440", "1440"},
        {"1440.0", "1440.0"},
        {"1E2", "100.0"},
        {"2.50", "2.5"},
        {"-5", "-5"},
        {"0.00001", "0.00001"},
        {"1e-6", "1e-6"},
        {"1e16", "1e+16"},
        {"1.5e-7", "1.5e-7"},
        {"123456789012345680", "123456789012345680"},
        {"123456789012345680.0", "1.2345678901234568e+17"},
        {"-0.0", "-0.0"},
        {"-0", "-0.0"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "1.8446744073709552e+19"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9.223372036854776e+18"},
        {"1e-400", "0.0"},
        {"0.1e1", "1.0"},
        {" \t\r\n[ true , false , null ] \n", "[true,false,null]"},
        {R"({"name":"a","id":"1","type":"T"})", R"({"id":"1","name":"a","type":"T"})"},
        {R"({"b":1,"a":2,"b":3})", R"({"a":2,"b":3})"},
        {R"({"k":{"z":[],"y":{}}})", R"({"k":{"y":{},"z":[]}})"},
        {R"("\"\\\/\b\f\n\r\t\u00e9\u001f\ud83c\udfa8")", "\"\\\"\\\\/\\b\\f\\n\\r\\té\\u001f🎨\""},
        {"\"é/€\"", "\"é/€\""},
        {R"({"\u0061":1})", R"({"a":1})"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.text), c.result) << c.text;
}

// Lines and columns count from 1, and the column is that of the last character consumed. So empty
// text reports column 0 and "{} x" reports column 4, at the x. A number out of range reports the
// column after its whole text, 5 for "1e400", while an unfinished "1." or "1e" reports end of
// input.
TEST(JsonReader, SyntaxErrorsNameWhatAndWhere) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n  ", "EOF while parsing a value at line 2 column 2"},
        {"<html>", "expected value at line 1 column 1"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"{}\n\n  ]", "trailing characters at line 3 column 3"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a)", "EOF while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e309", "number out of range at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(round_trip(c.text), c.message) << c.text;
}

TEST(JsonReader, NestingStopsAt128Levels) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse(nested(127)));
    // 127 levels parse; 128 opening brackets fail at the 128th, column 128.
    EXPECT_EQ(round_trip(nested(128)), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 128; ++i) objects += "{\"a\":";
    // Each "{\"a\":" is 5 characters, so the 128th '{' sits at column 127 × 5 + 1 = 636.
    EXPECT_EQ(round_trip(objects), "recursion limit exceeded at line 1 column 636");
}

// The pretty text parses back to a value that prints identically, so the pretty form keeps number
// kinds and values.
TEST(JsonReader, PrettyFormReadsBackToTheSameValue) {
    const std::string text = to_pretty(sample());
    auto v = parse(text);
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(to_pretty(*v), text);
}

TEST(JsonReader, NumbersReadAsTheNearestDouble) {
    // Short decimals take a fast path; compare every one with the library conversion.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Odd i draws up to 5 digits. Even i draws up to 2^54, past the 53 bits a double holds
        // exactly, so inexact inputs are also covered.
        uint64_t digits = rng() % (i % 2 ? 100000 : uint64_t{1} << 54);
        int point = static_cast<int>(rng() % 20);
        int exp = static_cast<int>(rng() % 60) - 30;
        std::string text = std::to_string(digits);
        // A point is inserted only inside the digits: 12345 with point = 2 becomes "123.45".
        if (point > 0 && point < static_cast<int>(text.size()))
            text.insert(text.size() - static_cast<size_t>(point), ".");
        if (text.front() == '.') text.insert(0, "0");
        if (i % 3 == 0) text += "e" + std::to_string(exp);
        if (i % 5 == 0) text.insert(0, "-");
        // Text with neither "." nor "e" gets ".0" appended, so the reader produces a Double rather
        // than an integer kind.
        if (text.find_first_of(".e") == std::string::npos) text += ".0";
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        auto v = parse(text);
        ASSERT_TRUE(v) << text;
        ASSERT_EQ(v->kind(), Value::Kind::Double) << text;
        double got = *v->as_double();
        // memcmp compares bits, telling -0.0 from 0.0, which == treats as equal. Such text arises
        // when digits is 0 and i is a multiple of 5.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << text;
    }
}

TEST(JsonReader, ObjectsMatchSortingByHand) {
    // Many objects in one document, whose keys come in repeating and changing
    // orders, with repeated keys and keys sharing long prefixes, against the
    // sorting of Object itself.
    const std::vector<std::string> names = {
        "id", "name", "type",     "x",    "absoluteBoundingBox", "absoluteRenderBounds", "absolute",
        "a",  "b",    "children", "fills"};
    std::mt19937 rng(11);
    Array expected;
    std::string text = "[";
    for (int round = 0; round < 3000; ++round) {
        std::vector<Object::Member> members;
        text += round ? ",{" : "{";
        // Every 50th object gets up to 39 members, the others up to 6. Every fourth round takes
        // names in list order, wrapping after 11 so that later keys repeat; the other rounds draw
        // from the first five names, so duplicates are common.
        size_t n = rng() % (round % 50 == 0 ? 40 : 7);
        for (size_t i = 0; i < n; ++i) {
            const std::string& key = names[(round % 4 == 0 ? i : rng() % 5) % names.size()];
            if (i) text += ",";
            text += "\"" + key + "\":" + std::to_string(i);
            // The same members, duplicates included, go to Object's constructor. The parsed result
            // must match its last-value rule and its sorting.
            members.emplace_back(key, static_cast<uint64_t>(i));
        }
        text += "}";
        expected.emplace_back(Object(std::move(members)));
    }
    text += "]";
    auto v = parse(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(to_compact(*v), to_compact(Value(std::move(expected))));
}

// A record that covers each reading rule: a required string and u32, an optional double, Value and
// string, a defaulted bool and signed integer, a map with nullable values, and nested Probe
// children.
struct Probe {
    std::string id;
    uint32_t depth = 0;
    std::optional<double> x;
    bool flag = false;
    std::optional<Value> fills;
    std::optional<std::string> label;
    int64_t offset = 0;
    std::map<std::string, std::optional<std::string>> refs;
    std::vector<Probe> children;
};

// Pairs each Probe member with its JSON key and rule. As the tests show, required fields must be
// present, and optional fields may be absent or null. Defaulted fields keep the member's initial
// value when absent but reject null.
constexpr auto json_record(Tag<Probe>) {
    return record<Probe>("Probe", required("id", &Probe::id), required("depth", &Probe::depth),
                         optional("x", &Probe::x), defaulted("flag", &Probe::flag), optional("fills", &Probe::fills),
                         optional("label", &Probe::label), defaulted("offset", &Probe::offset),
                         defaulted("refs", &Probe::refs), defaulted("children", &Probe::children));
}

// Writes only fields that differ from empty or default, so an absent optional and a zero offset
// both disappear. A null map value prints as "none", and children are described recursively in
// parentheses.
std::string describe(const Probe& p) {
    std::string out = p.id + " depth=" + std::to_string(p.depth);
    if (p.x) out += " x=" + to_compact(Value(*p.x));
    if (p.flag) out += " flag";
    if (p.fills) out += " fills=" + to_compact(*p.fills);
    if (p.label) out += " label=" + *p.label;
    if (p.offset) out += " offset=" + std::to_string(p.offset);
    for (const auto& [k, v] : p.refs) out += " " + k + "->" + v.value_or("none");
    for (const auto& c : p.children) out += " (" + describe(c) + ")";
    return out;
}

std::string read_probe(std::string_view text) {
    auto p = read<Probe>(text);
    return p ? describe(*p) : p.error().message();
}

TEST(JsonRecords, FieldsReadByTheirRules) {
    struct Case {
        std::string_view text;
        std::string_view result;
    };
    // The integer 1440 is accepted into the double x and shows as 1440.0. The repeated "r1" inside
    // refs keeps its last value, u3. Unknown members of any shape are skipped, and 4294967295 is
    // the largest u32.
    const Case cases[] = {
        {R"({"id":"a","depth":3})", "a depth=3"},
        {R"({"depth":3,"id":"a","x":1440,"flag":true,"label":"L","offset":-2})",
         "a depth=3 x=1440.0 flag label=L offset=-2"},
        {R"({"id":"a","depth":0,"x":null,"fills":null,"label":null})", "a depth=0"},
        {R"({"id":"a","depth":0,"fills":[]})", "a depth=0 fills=[]"},
        {R"({"id":"a","depth":0,"fills":[{"type":"SOLID","blendMode":"NORMAL"}]})",
         R"(a depth=0 fills=[{"blendMode":"NORMAL","type":"SOLID"}])"},
        {R"({"id":"a","depth":0,"refs":{"r1":"u1","r2":null,"r1":"u3"}})", "a depth=0 r1->u3 r2->none"},
        {R"({"id":"a","depth":0,"extra":{"deep":[1,{"x":null}],"s":"\u00e9"},"more":[[]],"n":-1.5e3})", "a depth=0"},
        {R"({"id":"a","depth":0,"children":[{"id":"b","depth":1}]})", "a depth=0 (b depth=1)"},
        {R"({"id":"a","depth":4294967295})", "a depth=4294967295"},
        {" {\"id\" : \"a\" , \"depth\" : 1 } ", "a depth=1"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_probe(c.text), c.result) << c.text;
}

// Messages give the JSON kind found, with its text for scalars, and the type expected, such as u32
// or f64. An integer outside u32 is an "invalid value", while any floating point number, even 2.0,
// is an "invalid type". A missing field is reported at the closing brace, column 10 for
// {"id":"a"}. A repeated record field is an error, unlike a repeated key in a raw Object.
TEST(JsonRecords, ErrorsSayWhatWasFoundWhatWasExpectedAndWhere) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    const Case cases[] = {
        {R"({"id": null})", "invalid type: null, expected a string at line 1 column 11"},
        {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
        {R"({"id":-5})", "invalid type: integer `-5`, expected a string at line 1 column 8"},
        {R"({"id":true})", "invalid type: boolean `true`, expected a string at line 1 column 10"},
        {R"({"id":[1]})", "invalid type: sequence, expected a string at line 1 column 6"},
        {R"({"id":{}})", "invalid type: map, expected a string at line 1 column 6"},
        {R"({"id":"a","depth":"7"})", "invalid type: string \"7\", expected u32 at line 1 column 21"},
        {R"({"id":"a","depth":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
        {R"({"id":"a","depth":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
        {R"({"id":"a","depth":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
        {R"({"id":"a","depth":2.0})", "invalid type: floating point `2.0`, expected u32 at line 1 column 21"},
        {R"({"id":"a","depth":1e20})", "invalid type: floating point `1e20`, expected u32 at line 1 column 22"},
        {R"({"id":"a","depth":0,"x":"12"})", "invalid type: string \"12\", expected f64 at line 1 column 28"},
        {R"({"id":"a","depth":0,"flag":null})", "invalid type: null, expected a boolean at line 1 column 31"},
        {R"({"id":"a","depth":0,"refs":[]})", "invalid type: sequence, expected a map at line 1 column 27"},
        {R"({"id":"a","depth":0,"children":null})", "invalid type: null, expected a sequence at line 1 column 35"},
        {R"({"id":"a","depth":0,"children":[{"id":"b"}]})", "missing field `depth` at line 1 column 42"},
        {R"({"id":"a\"b\n","depth":[]})", "invalid type: sequence, expected u32 at line 1 column 23"},
        {R"({"id":"a\tb","depth":0,"label":3})", "invalid type: integer `3`, expected a string at line 1 column 32"},
        {R"({"id":"a"})", "missing field `depth` at line 1 column 10"},
        {"{\n  \"depth\": 1\n}", "missing field `id` at line 3 column 1"},
        {R"({"id":"a","depth":1,"id":"b"})", "duplicate field `id` at line 1 column 24"},
        {R"({"id":"a","depth":1,"id" :"b"})", "duplicate field `id` at line 1 column 25"},
        {R"([])", "invalid type: sequence, expected struct Probe at line 1 column 0"},
        {R"("x")", "invalid type: string \"x\", expected struct Probe at line 1 column 3"},
        {R"({"id":"a","depth":0} [])", "trailing characters at line 1 column 22"},
        {R"({"id":"a","depth":0,"extra":[1,}]})", "expected value at line 1 column 32"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_probe(c.text), c.message) << c.text;
}

// The outer record counts as one level, so 127 brackets in a skipped member make 128 levels. The
// error falls on the 127th '[', at column 28 + 127 = 155 after the 28-character prefix; with 126
// brackets the member is skipped and the record reads.
TEST(JsonRecords, SkippedValuesCountTowardsTheNestingLimit) {
    std::string deep = R"({"id":"a","depth":0,"extra":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_EQ(read_probe(deep), "recursion limit exceeded at line 1 column 155");
    std::string fine = R"({"id":"a","depth":0,"extra":)" + std::string(126, '[') + std::string(126, ']') + "}";
    EXPECT_EQ(read_probe(fine), "a depth=0");
}

}  // namespace
}  // namespace fenwix::json
