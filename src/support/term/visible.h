// Text on its way to a terminal: control characters of outside text shown as
// harmless text, and the program's own styling turned into escape sequences.
#pragma once

#include <string>
#include <string_view>

namespace fenwix::term {

// The byte that leads the program's own styling sequences (style::Style::apply) until
// the output layer turns it into ESC. It never occurs in UTF-8, and every outside text
// the program prints is UTF-8, so such text cannot pass for the program's styling.
inline constexpr char kStyleMark = '\xff';

// The text with each control character written visibly: C0 but the line feed and the
// tab, DEL, and C1 as UTF-8 encodes it (0xC2 0x80-0x9F) become "\x" and the two
// lower-case hexadecimal digits of the code point ("\x1b", "\x7f", "\x9b"). Every
// other byte is kept.
std::string visible(std::string_view text);

// What becomes of the control characters of a text on its way to a terminal: written
// visibly (outside text), or passed as they are (the program's own screen bytes).
enum class Controls { shown, passed };

// What a terminal receives for `text`: with Controls::shown, its control characters
// written as visible() writes them; and every marked styling sequence (kStyleMark, "[",
// digits and semicolons, "m") with ESC in place of the mark. Any other kStyleMark byte
// stays. Returns `text` itself when nothing changes, else a view of `scratch`.
std::string_view terminal_text(std::string_view text, Controls controls, std::string& scratch);

// terminal_text() as a string of its own.
std::string terminal_text(std::string_view text, Controls controls);

}  // namespace fenwix::term
