// Text on its way to a terminal: control characters and bytes that are not UTF-8
// shown as harmless text, and the program's own styling turned into escape sequences.
#pragma once

#include <string>
#include <string_view>

namespace fenwix::term {

// What leads the program's own styling sequences (style::Style::apply) until the
// output layer turns it into ESC: the byte 0xFF, which no UTF-8 text holds, and
// bytes drawn at random once per process, at the first call. The output layer
// writes every byte of outside text that is not UTF-8 visibly, so outside text can
// pass for this only by guessing the drawn bytes. Empty when the system gives no
// random bytes: the program's text then goes unstyled.
std::string_view style_mark();

// The text with each control character and each byte that is not part of
// well-formed UTF-8 written visibly: C0 but the line feed and the tab, DEL, and C1
// as UTF-8 encodes it (0xC2 0x80-0x9F) become "\x" and the two lower-case
// hexadecimal digits of the code point ("\x1b", "\x7f", "\x9b"); a stray byte
// becomes "\x" and its own two digits ("\xff"). Valid UTF-8 is kept.
std::string visible(std::string_view text);

// What becomes of the control characters of a text on its way to a terminal: written
// visibly (outside text), or passed as they are (the program's own screen bytes).
enum class Controls { shown, passed };

// What a terminal receives for `text`: with Controls::shown, its control characters
// written as visible() writes them; in both cases every byte that is not UTF-8
// written visibly, but every marked styling sequence (style_mark(), "[", digits and
// semicolons, "m"), whose mark becomes ESC. Returns `text` itself when nothing
// changes, else a view of `scratch`.
std::string_view terminal_text(std::string_view text, Controls controls, std::string& scratch);

// terminal_text() as a string of its own.
std::string terminal_text(std::string_view text, Controls controls);

}  // namespace fenwix::term
