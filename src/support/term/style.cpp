#include "support/term/style.h"

#include "support/term/output.h"

namespace fenwix::style {

bool enabled() { return term::console().styled(); }

std::string Style::apply(std::string_view text, bool on) const {
    if (!on || (fg_ == 0 && attrs_ == 0)) return std::string(text);
    std::string out;
    out.reserve(text.size() + 24);
    if (fg_) {
        out += "\x1b[";
        out += std::to_string(fg_);
        out += 'm';
    }
    for (unsigned code = 1; code <= 4; ++code) {
        if (attrs_ & (1u << code)) {
            out += "\x1b[";
            out += static_cast<char>('0' + code);
            out += 'm';
        }
    }
    out += text;
    out += "\x1b[0m";
    return out;
}

}  // namespace fenwix::style
