// Unicode text rules over UTF-8: case folding, character classes, white space and
// counting by characters (Unicode scalar values). Every other module uses these;
// the codec itself (append_utf8, is_valid_utf8) is in utf8.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/utf8.h"

namespace fenwix::unicode {

// The full Unicode lower-case mapping of the whole text (root locale, Final_Sigma
// applied). Invalid UTF-8 sequences come out as U+FFFD.
std::string to_lower(std::string_view text);

// The case-insensitive "contains" of the name searches: true when the lower-cased
// text holds `lowered_query`, a query already put through to_lower (once, however
// many texts it is tested against).
bool lower_contains(std::string_view text, std::string_view lowered_query);

// ASCII letters and digits, and beyond ASCII every character with the Alphabetic
// property or of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// The Alphabetic property (letters, not digits or punctuation).
bool is_alphabetic(char32_t c);

// The White_Space property.
bool is_white_space(char32_t c);

// Every character that `is_alphanumeric` rejects replaced by one "-", the others
// copied: the result has as many characters as the text. Shared by account names
// and frame slugs.
std::string slug_char_map(std::string_view text);

// Decodes the character at `pos` and advances `pos` past it; false at the end.
// An invalid sequence decodes as U+FFFD and advances by its maximal invalid part.
bool next_char(std::string_view text, size_t& pos, char32_t& c);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

// The pieces between runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Removes the last character (all its bytes) of UTF-8 text; nothing when empty.
void pop_char(std::string& text);

// The number of characters (scalar values).
size_t char_count(std::string_view text);

// The first `n` characters (all of the text when it has fewer).
std::string_view take_chars(std::string_view text, size_t n);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);

}  // namespace fenwix::unicode
