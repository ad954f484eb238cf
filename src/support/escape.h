// What the string escapes of the JSON and TOML code have in common.
#pragma once

#include <string>
#include <string_view>

namespace fenwix::escape {

// The letter of the short escape that JSON and TOML strings both have for `c` ("\n"
// for a line feed gives 'n'): for the double quote, the backslash, backspace, tab,
// line feed, form feed and carriage return; 0 for every other character.
constexpr char short_escape(char32_t c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\f': return 'f';
        case '\r': return 'r';
        default: return 0;
    }
}

// The character a short escape letter of both JSON and TOML stands for ('n' gives a
// line feed): the inverse of short_escape; 0 for any other letter.
constexpr char unescape_short(char letter) {
    switch (letter) {
        case '"': return '"';
        case '\\': return '\\';
        case 'b': return '\b';
        case 't': return '\t';
        case 'n': return '\n';
        case 'f': return '\f';
        case 'r': return '\r';
        default: return 0;
    }
}

// Appends UTF-8 text as the readers' type messages show a string: in double quotes,
// with the quote, the backslash, \t \r \n \0 escaped and the other control
// characters (U+0001..U+001F, U+007F..U+009F) written as "\u{1f}".
void append_quoted_for_message(std::string& out, std::string_view text);

}  // namespace fenwix::escape
