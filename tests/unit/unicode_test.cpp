/*
 * Tests the Unicode text helpers: full lowercase mapping, searching in lowered text, character
 * classes, slug mapping, white-space trimming and splitting, counting and cutting by scalar
 * values, lossy UTF-8 decoding and removing the last character. Most tests build a table of input
 * and expected output in a local Case struct and loop over it. Each EXPECT_EQ streams the input,
 * so a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include "support/unicode.h"

namespace fenwix::unicode {
namespace {

TEST(UnicodeLower, FullMappingOfTheWholeText) {
    struct Case {
        const char* text;
        const char* lower;
    };
    // The last case shows that to_lower also decodes lossily: the stray 0xFF byte after A comes
    // out as U+FFFD rather than being kept or dropped.
    const Case cases[] = {
        {"ÉCRAN", "écran"},
        {"ΟΔΟΣ", "οδος"},              // final sigma at the end of a word
        {"ΟΔΟΣ ΣΟΦΟΣ", "οδος σοφος"},  // and only there
        {"İ", "i\u0307"},              // one character becomes two
        {"ǅ", "ǆ"},
        {"Straße", "straße"},
        {"HELLO World 42", "hello world 42"},
        {"𐐀", "𐐨"},  // outside the basic plane
        {"", ""},
        {"A\xFF", "a\uFFFD"},
    };
    // Compares whole strings, so a mapping that changes the length, like İ to two code points, is
    // checked exactly.
    for (const auto& c : cases) EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
}

TEST(UnicodeLower, ContainsComparesTheLowerCasedTextWithALoweredQuery) {
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    // "οσ" is not found because the text's closing Σ lowers to ς, not σ. An empty query is found
    // in "Home", but no query is found in empty text.
    const Case cases[] = {
        {"Home Screen", "home", true},
        {"Home Screen", "e s", true},
        {"ΟΔΟΣ", "ος", true},  // the text's final sigma is mapped as such
        {"ΟΔΟΣ", "οσ", false},
        {"İstanbul", "i\u0307s", true},  // one character lowered to two
        {"Home", "", true},
        {"", "a", false},
        {"Home", "Home", false},  // the query is taken as already lowered
    };
    for (const auto& c : cases) EXPECT_EQ(lower_contains(c.text, c.query), c.found) << c.text << " / " << c.query;
}

// Letter numbers like Ⅻ count as alphabetic, while decimal digits of any script, fractions,
// superscripts, symbols, emoji and NUL do not.
TEST(UnicodeClasses, AlphabeticLeavesOutDigitsAndNumbers) {
    for (char32_t c : {U'a', U'Z', U'é', U'ß', U'Ω', U'ж', U'中', U'Ⅻ'}) {
        EXPECT_TRUE(is_alphabetic(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U'0', U'9', U'٣', U'½', U'²', U'-', U'_', U' ', U'€', U'😀', U'\0'}) {
        EXPECT_FALSE(is_alphabetic(c)) << static_cast<uint32_t>(c);
    }
}

TEST(UnicodeClasses, AlphanumericAndWhiteSpace) {
    // is_alphanumeric adds every kind of number to the letters: ASCII and Arabic-Indic digits, ½,
    // ² and Ⅻ.
    for (char32_t c : {U'a', U'Z', U'0', U'é', U'ß', U'Ω', U'ж', U'中', U'٣', U'Ⅻ', U'½', U'²'}) {
        EXPECT_TRUE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
    }
    // The combining acute U+0301 and the no-break space U+00A0 are not alphanumeric, though U+00A0
    // is white space below.
    for (char32_t c : {U'-', U'_', U' ', U'.', U'@', U'€', U'😀', U'\u0301', U'\0', U'\u00A0'}) {
        EXPECT_FALSE(is_alphanumeric(c)) << static_cast<uint32_t>(c);
    }
    for (char32_t c : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u2003', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(c)) << static_cast<uint32_t>(c);
    }
    // The zero-width space U+200B is not white space.
    for (char32_t c : {U'a', U'\u200B', U'\0', U'_'}) EXPECT_FALSE(is_white_space(c)) << static_cast<uint32_t>(c);
}

TEST(UnicodeSlugCharMap, ReplacesEveryOtherCharacterByOneDash) {
    struct Case {
        const char* text;
        const char* mapped;
    };
    const Case cases[] = {
        {"Hello, World!", "Hello--World-"},
        {"café_studio", "café-studio"},
        {"a😀b", "a-b"},
        {"--x--", "--x--"},
        {"e\u0301", "e-"},  // a combining accent is not alphanumeric
        {"½ ² Ⅻ ٣", "½-²-Ⅻ-٣"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slug_char_map(c.text), c.mapped) << c.text;
        // The mapping swaps one scalar for one character, so the count stays the same: "a😀b" is 3
        // characters before and after, though the emoji takes four bytes and the dash one.
        EXPECT_EQ(char_count(slug_char_map(c.text)), char_count(c.text)) << c.text;
    }
}

TEST(UnicodeWhiteSpace, TrimAndSplit) {
    // Trimming uses the Unicode white-space class, so U+00A0, U+3000 and the newline are stripped
    // like ASCII spaces.
    EXPECT_EQ(trim("  \u00A0hello world\u3000\n"), "hello world");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim("x"), "x");
    EXPECT_EQ(split_white_space("\u2003a  b\u00A0c\n"), (std::vector<std::string_view>{"a", "b", "c"}));
    // Input made only of white space gives no pieces at all, not one empty piece.
    EXPECT_EQ(split_white_space("   "), (std::vector<std::string_view>{}));
}

TEST(UnicodeCharacters, CountAndCutByScalarValues) {
    // Counts scalar values, not bytes: "héllo😀" is 6 characters but 10 bytes (é takes 2 and 😀
    // takes 4).
    EXPECT_EQ(char_count("héllo😀"), 6u);
    EXPECT_EQ(take_chars("héllo😀", 2), "hé");
    EXPECT_EQ(take_chars("héllo😀", 6), "héllo😀");
    // A count at or past the end returns the whole text.
    EXPECT_EQ(take_chars("héllo😀", 60), "héllo😀");
    EXPECT_EQ(take_chars("héllo", 0), "");
}

TEST(UnicodeUtf8, InvalidSequencesBecomeOneReplacementEach) {
    struct Case {
        std::string bytes;
        const char* lossy;
    };
    const Case cases[] = {
        {"ok", "ok"},
        {"a\xF0\x9F\x98", "a\uFFFD"},  // a cut four-byte sequence is one maximal part
        {"\xC0\x80", "\uFFFD\uFFFD"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
        {"x\xFFy", "x\uFFFDy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_utf8_lossy(c.bytes), c.lossy);
        // Valid input is exactly the input that lossy decoding hands back unchanged, which makes
        // is_valid_utf8 checkable from the same table.
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.lossy);
    }
}

TEST(Unicode, PopCharRemovesWholeCharacters) {
    for (auto [text, left] : std::vector<std::pair<std::string, std::string>>{
             {"abc", "ab"}, {"a\u00e9", "a"}, {"\u8a2d", ""}, {"x\U0001D400", "x"}, {"", ""}}) {
        std::string s = text;
        pop_char(s);
        EXPECT_EQ(s, left) << text;
    }
}

}  // namespace
}  // namespace fenwix::unicode
