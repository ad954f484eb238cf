/*
 * Tests how outside text is made printable. visible writes as a \xNN code every control character
 * except line break and tab, every C1 control and every byte that is not valid UTF-8, and keeps
 * valid text. terminal_text also turns the program's own styling, which style::Style writes with a
 * mark beginning 0xFF instead of ESC, back into real escape sequences. With Controls::passed it
 * lets the text's own controls through as well. The tests check that outside text cannot forge the
 * mark and that text needing no change comes back without a copy.
 */
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/term/style.h"
#include "support/term/visible.h"

namespace fenwix::term {
namespace {

TEST(Visible, EveryControlCharacterButLineBreakAndTabIsWrittenAsItsCode) {
    struct Case {
        std::string text, shown;
    };
    // C1 controls arrive as two-byte UTF-8 (0xC2 0x80 to 0xC2 0x9F) and are written as their
    // one-byte code, \x9b. U+00A0 and U+00BF share the lead byte but lie outside that range, so
    // they are kept.
    const Case cases[] = {
        {"Home page", "Home page"},
        {"copy\x1b]52;c;aGk=\x07!", "copy\\x1b]52;c;aGk=\\x07!"},
        {"\x1b[2Jgone", "\\x1b[2Jgone"},
        {"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"\xc2\x9b"
         "2J",
         "\\x9b2J"},  // C1 CSI
        {"\xc2\x80\xc2\x9f", "\\x80\\x9f"},
        {"del\x7f", "del\\x7f"},
        {"a long plain run, then del\x7f and escape\x1b", "a long plain run, then del\\x7f and escape\\x1b"},
        {"cr\rover", "cr\\x0dover"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {"é \xc2\xa0 ✓ \xc2\xbf", "é \xc2\xa0 ✓ \xc2\xbf"},  // not C1: kept
        {"lone lead \xc2", "lone lead \\xc2"},
        {"\xff[31mmark", "\\xff[31mmark"},  // the style mark's lead byte alone is no mark
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(visible(c.text), c.shown) << ::testing::PrintToString(c.text);
}

TEST(Visible, OwnStylingBecomesEscapeSequencesAndOnlyThat) {
    // apply with true writes no ESC byte, so styled text carries only the mark until terminal_text
    // converts it.
    const std::string red = style::Style().red().bold().apply("Error:", true);
    EXPECT_EQ(red.find('\x1b'), std::string::npos);
    struct Case {
        std::string text;
        Controls controls;
        std::string terminal;
    };
    // In the second case the ESC inside the styled content is still escaped while the surrounding
    // style becomes real. In the fourth, 0xFF forms without the mark's key are escaped whatever
    // follows. Only Controls::passed keeps raw ESC, C1 and BEL.
    const Case cases[] = {
        {red, Controls::shown, "\x1b[31m\x1b[1mError:\x1b[0m"},
        {style::Style().green().apply("a\x1b[2Jb", true), Controls::shown, "\x1b[32ma\\x1b[2Jb\x1b[0m"},
        {"\x1b[31mforged", Controls::shown, "\\x1b[31mforged"},
        {"\xff[2J \xff[1;2 \xff[ \xff", Controls::shown, "\\xff[2J \\xff[1;2 \\xff[ \\xff"},
        {"\x1b[H\x1b[2J" + red, Controls::passed, "\x1b[H\x1b[2J\x1b[31m\x1b[1mError:\x1b[0m"},
        {"\xc2\x9b\x07", Controls::passed, "\xc2\x9b\x07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_text(c.text, c.controls), c.terminal) << ::testing::PrintToString(c.text);
    }
}

TEST(Visible, EveryByteThatIsNotUtf8IsWrittenAsItsCodeAndValidTextIsKept) {
    struct Case {
        const char* what;
        std::string text, shown;
    };
    // Malformed bytes are escaped one by one in every mode, Controls::passed included. Where a
    // lead byte stands before a valid sequence, only that lone byte is escaped. The edge cases are
    // the lowest and highest values of each encoded length and the values around the surrogates.
    const Case cases[] = {
        {"8-bit CSI",
         "\x9b"
         "2J",
         "\\x9b2J"},
        {"stray continuation bytes", "a\x80\xbf", "a\\x80\\xbf"},
        {"bytes no character starts with", "\xc0 \xc1 \xf5 \xfe \xff", "\\xc0 \\xc1 \\xf5 \\xfe \\xff"},
        {"cut short at the end", "\xe2\x9c", "\\xe2\\x9c"},
        {"cut short before ASCII", "\xf0\x9d\x90x", "\\xf0\\x9d\\x90x"},
        {"a lead byte where a continuation belongs", "\xe2\xe2\x9c\x93", "\\xe2\xe2\x9c\x93"},
        {"overlong forms", "\xc0\xaf \xe0\x80\xaf \xf0\x80\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf \\xf0\\x80\\x80\\xaf"},
        {"surrogates", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"the edges of each length",
         "\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf \xf0\x90\x80\x80 "
         "\xf4\x8f\xbf\xbf",
         "\xc2\xa0 \xdf\xbf \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf \xf0\x90\x80\x80 "
         "\xf4\x8f\xbf\xbf"},
        {"after long runs of ASCII", "sixteen plain by\x9btes, and then sixteen\xff",
         "sixteen plain by\\x9btes, and then sixteen\\xff"},
        {"text of every length", "Café 設計 𝐀 ✓", "Café 設計 𝐀 ✓"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(visible(c.text), c.shown);
        EXPECT_EQ(terminal_text(c.text, Controls::shown), c.shown);
        EXPECT_EQ(terminal_text(c.text, Controls::passed), c.shown);
    }
}

TEST(Visible, OutsideTextCannotForgeTheStyleMark) {
    const std::string_view mark = style_mark();
    // The mark must be longer than 8 bytes, start with 0xFF and be the same on every call.
    ASSERT_GT(mark.size(), 8u);
    EXPECT_EQ(mark.front(), '\xff');
    EXPECT_EQ(style_mark(), mark) << "drawn once";
    std::string wrong_key(mark);
    // Flipping the low bit of the last key byte gives a near-miss mark that must be escaped in
    // full.
    wrong_key.back() = static_cast<char>(wrong_key.back() ^ 1);
    std::string key_shown = "\\xff";
    // The key is only known at run time, so the expected escaped form is built byte by byte.
    for (unsigned char c : wrong_key.substr(1)) key_shown += fmt::format("\\x{:02x}", c);

    const std::string bold = style::Style().bold().apply("x", true);
    struct Case {
        const char* what;
        std::string text, shown;
    };
    // The third case shows that even the real mark is escaped when it is followed by something
    // that is not styling.
    const Case cases[] = {
        {"the mark's lead byte", "\xff[8mhidden", "\\xff[8mhidden"},
        {"a mark with one key byte wrong", wrong_key + "[8mhidden", key_shown + "[8mhidden"},
        {"the mark before anything but styling", std::string(mark) + "[2J",
         "\\xff" + std::string(visible(mark.substr(1))) + "[2J"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (Controls controls : {Controls::shown, Controls::passed}) {
            EXPECT_EQ(terminal_text(c.text, controls), c.shown);
            // Prefixing the program's own bold checks that a real mark earlier in the text does
            // not let a later forged or misplaced one through.
            EXPECT_EQ(terminal_text(bold + c.text, controls), "\x1b[1mx\x1b[0m" + c.shown);
        }
    }
    // Outside text shown on its own never keeps a mark, the program's own included.
    EXPECT_EQ(visible(bold).find('\xff'), std::string::npos);
    EXPECT_EQ(visible(bold).substr(0, 4), "\\xff");
}

TEST(Visible, TextWithNothingToChangeIsHandedBackItself) {
    std::string scratch;
    const std::string_view text = "  → Home (3 nodes, 0 sections)\n";
    // When nothing needs changing, the returned view points into the input itself, not into
    // scratch. Comparing data() pointers checks that no copy was made.
    EXPECT_EQ(terminal_text(text, Controls::shown, scratch).data(), text.data());
    EXPECT_EQ(terminal_text(text, Controls::passed, scratch).data(), text.data());
}

}  // namespace
}  // namespace fenwix::term
