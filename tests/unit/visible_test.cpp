#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/term/style.h"
#include "support/term/visible.h"

namespace fenwix::term {
namespace {

TEST(Visible, EveryControlCharacterButLineBreakAndTabIsWrittenAsItsCode) {
    struct Case {
        std::string text, shown;
    };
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
        {"cr\rover", "cr\\x0dover"},
        {std::string("nul\0!", 5), "nul\\x00!"},
        {"two\nlines\tand a tab", "two\nlines\tand a tab"},
        {"é \xc2\xa0 ✓ \xc2\xbf", "é \xc2\xa0 ✓ \xc2\xbf"},  // not C1: kept
        {"lone lead \xc2", "lone lead \xc2"},
        {"\xff[31mmark", "\xff[31mmark"},  // the style mark is not a control character
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(visible(c.text), c.shown) << ::testing::PrintToString(c.text);
}

TEST(Visible, OwnStylingBecomesEscapeSequencesAndOnlyThat) {
    const std::string red = style::Style().red().bold().apply("Error:", true);
    EXPECT_EQ(red.find('\x1b'), std::string::npos);
    struct Case {
        std::string text;
        Controls controls;
        std::string terminal;
    };
    const Case cases[] = {
        {red, Controls::shown, "\x1b[31m\x1b[1mError:\x1b[0m"},
        {style::Style().green().apply("a\x1b[2Jb", true), Controls::shown, "\x1b[32ma\\x1b[2Jb\x1b[0m"},
        {"\x1b[31mforged", Controls::shown, "\\x1b[31mforged"},
        {"\xff[2J \xff[1;2 \xff[ \xff", Controls::shown, "\xff[2J \xff[1;2 \xff[ \xff"},  // not the marked styling form
        {"\x1b[H\x1b[2J" + red, Controls::passed, "\x1b[H\x1b[2J\x1b[31m\x1b[1mError:\x1b[0m"},
        {"\xc2\x9b\x07", Controls::passed, "\xc2\x9b\x07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_text(c.text, c.controls), c.terminal) << ::testing::PrintToString(c.text);
    }
}

TEST(Visible, TextWithNothingToChangeIsHandedBackItself) {
    std::string scratch;
    const std::string_view text = "  → Home (3 nodes, 0 sections)\n";
    EXPECT_EQ(terminal_text(text, Controls::shown, scratch).data(), text.data());
    EXPECT_EQ(terminal_text(text, Controls::passed, scratch).data(), text.data());
}

}  // namespace
}  // namespace fenwix::term
