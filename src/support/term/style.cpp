#include "support/term/style.h"

#include "support/term/output.h"
#include "support/term/visible.h"

namespace fenwix::style {

bool enabled() { return term::console().styled(); }

// Each sequence is led by the output layer's style mark, which it turns into ESC on the
// way to the terminal: only the program's own styling becomes escape sequences there.
std::string Style::apply(std::string_view text, bool on) const {
    if (!on || (fg_ == 0 && attrs_ == 0)) return std::string(text);
    constexpr char kLead[] = {term::kStyleMark, '['};
    std::string out;
    out.reserve(text.size() + 24);
    if (fg_) {
        out.append(kLead, 2);
        out += std::to_string(fg_);
        out += 'm';
    }
    for (unsigned code = 1; code <= 4; ++code) {
        if (attrs_ & (1u << code)) {
            out.append(kLead, 2);
            out += static_cast<char>('0' + code);
            out += 'm';
        }
    }
    out += text;
    out.append(kLead, 2);
    out += "0m";
    return out;
}

}  // namespace fenwix::style
