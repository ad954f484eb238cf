#include "support/escape.h"

#include <gtest/gtest.h>

namespace fenwix::escape {
namespace {

// The readers decode with one table and the writers encode with the other: every
// character either escapes to a letter that decodes back to it, or to nothing.
TEST(ShortEscape, EveryLetterDecodesToTheCharacterItEscapes) {
    int escaped = 0;
    for (int c = 0; c < 128; ++c) {
        const char letter = short_escape(static_cast<char32_t>(c));
        if (letter == 0) continue;
        ++escaped;
        EXPECT_EQ(unescape_short(letter), static_cast<char>(c)) << "character " << c;
    }
    EXPECT_EQ(escaped, 7);
    for (char letter : std::string_view("/u0xaz")) EXPECT_EQ(unescape_short(letter), 0) << letter;
}

}  // namespace
}  // namespace fenwix::escape
