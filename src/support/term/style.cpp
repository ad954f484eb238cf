#include "support/term/style.h"

#include "support/term/output.h"
#include "support/term/visible.h"

namespace fenwix::style {

bool enabled() { return term::console().styled(); }

// Each sequence is led by the output layer's style mark, which it turns into ESC on the
// way to the terminal: only the program's own styling becomes escape sequences there.
std::string Style::apply(std::string_view text, bool on) const {
    if (!on || (fg_ == 0 && attrs_ == 0)) return std::string(text);
    const std::string_view mark = term::style_mark();
    if (mark.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size() + 4 * (mark.size() + 4));
    auto sequence = [&](std::string_view code) {
        out += mark;
        out += '[';
        out += code;
        out += 'm';
    };
    if (fg_) sequence(std::to_string(fg_));
    for (unsigned code = 1; code <= 4; ++code) {
        const char digit = static_cast<char>('0' + code);
        if (attrs_ & (1u << code)) sequence(std::string_view(&digit, 1));
    }
    out += text;
    sequence("0");
    return out;
}

}  // namespace fenwix::style
