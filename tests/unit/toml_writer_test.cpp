/*
 * Tests for the TOML writer. quote_string must choose a string form that toml++ parses back to
 * exactly the input, and Writer must lay out keys and array-table headers. The first test pins the
 * exact form for chosen inputs and also reparses each one. The second generates every short mix of
 * awkward characters and only checks the round trip. The third checks spacing and key quoting.
 */
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "support/toml_writer.h"

namespace fenwix::toml_writer {
namespace {

TEST(TomlWriter, StringFormsReadBackToTheSameText) {
    struct Case {
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"", R"("")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"tab\there", R"("tab\there")"},
        {std::string("nul") + '\0' +
             "bell\x07"
             "del\x7F",
         R"("nul\u0000bell\u0007del\u007F")"},
        {"C:\\Users\\dev", R"('C:\Users\dev')"},
        {"it's C:\\x", R"("it's C:\\x")"},  // a literal string cannot hold a single quote
        {"back\\slash\r", R"("back\\slash\r")"},
        {"two\nlines", "\"\"\"\ntwo\nlines\"\"\""},
        {"\nleading break", "\"\"\"\n\nleading break\"\"\""},
        {"quotes \"\"\" inside\n", "\"\"\"\nquotes \\\"\\\"\\\" inside\n\"\"\""},
        {"C:\\a\nC:\\b", "'''\nC:\\a\nC:\\b'''"},
        {"C:\\a\nends with '", "\"\"\"\nC:\\\\a\nends with '\"\"\""},
        {"café ☕", R"("café ☕")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_string(c.text), c.written);
        auto doc = ::toml::parse("v = " + quote_string(c.text) + "\n");
        EXPECT_EQ(doc["v"].value_or(std::string("<missing>")), c.text) << c.written;
    }
    // An invalid UTF-8 byte is replaced by U+FFFD, so this case cannot round-trip and is not
    // reparsed.
    EXPECT_EQ(quote_string("bad\xFF"), "\"bad\xEF\xBF\xBD\"");
}

TEST(TomlWriter, EveryShortMixOfAwkwardCharactersReadsBack) {
    const std::string alphabet[] = {"a", "\\", "'", "\"", "\n", "\r", "\t", "\x01", "é"};
    std::vector<std::string> texts = {""};
    // Each round appends every piece to every text collected so far, so the count goes 1, 10, 100,
    // 1000, 10000, covering lengths up to four pieces, duplicates included.
    for (int length = 0; length < 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& t : texts) {
            for (const auto& ch : alphabet) longer.push_back(t + ch);
        }
        texts.insert(texts.end(), longer.begin(), longer.end());
    }
    for (const auto& text : texts) {
        const std::string doc = "v = " + quote_string(text) + "\n";
        // Catching the parse error reports the offending document instead of aborting the test.
        try {
            auto table = ::toml::parse(doc);
            // ASSERT stops at the first mismatch rather than flooding thousands of failures.
            ASSERT_EQ(table["v"].value_or(std::string("<missing>")), text) << doc;
        } catch (const ::toml::parse_error& e) {
            FAIL() << doc << ": " << e.description();
        }
    }
}

// A blank line precedes each [[items]] header, and a key containing a space is quoted.
TEST(TomlWriter, LayoutOfKeysAndTables) {
    Writer w;
    w.key("version", int64_t{2});
    w.key("name", "x");
    w.array_table_header("items");
    w.key("odd key", "y");
    w.array_table_header("items");
    EXPECT_EQ(w.text(), "version = 2\nname = \"x\"\n\n[[items]]\n\"odd key\" = \"y\"\n\n[[items]]\n");
}

}  // namespace
}  // namespace fenwix::toml_writer
