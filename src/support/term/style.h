// Terminal text styling, decided once per process.
#pragma once

#include <string>
#include <string_view>

namespace fenwix::style {

// The process-wide decision of the output layer (term::Output::styled).
bool enabled();

// Whether text is drawn with the program's styling or plain, for the drawing
// functions that are told rather than asking enabled().
enum class Styled { no, yes };

// A combination of one foreground colour and attributes. Applying it returns the
// text unchanged when styling is off; otherwise its escape sequences are led by
// term::style_mark(), which the output layer turns into ESC on the way to the terminal.
class Style {
public:
    Style& red() {
        fg_ = 31;
        return *this;
    }
    Style& green() {
        fg_ = 32;
        return *this;
    }
    Style& yellow() {
        fg_ = 33;
        return *this;
    }
    Style& blue() {
        fg_ = 34;
        return *this;
    }
    Style& magenta() {
        fg_ = 35;
        return *this;
    }
    Style& cyan() {
        fg_ = 36;
        return *this;
    }
    Style& white() {
        fg_ = 37;
        return *this;
    }
    Style& bold() {
        attrs_ |= 1u << 1;
        return *this;
    }
    Style& dim() {
        attrs_ |= 1u << 2;
        return *this;
    }
    Style& italic() {
        attrs_ |= 1u << 3;
        return *this;
    }
    Style& underline() {
        attrs_ |= 1u << 4;
        return *this;
    }

    // Styled by the process-wide decision.
    std::string operator()(std::string_view text) const { return apply(text, enabled()); }
    std::string apply(std::string_view text, bool on) const;

private:
    int fg_ = 0;
    unsigned attrs_ = 0;
};

inline std::string bold(std::string_view t) { return Style().bold()(t); }
inline std::string dim(std::string_view t) { return Style().dim()(t); }
inline std::string italic(std::string_view t) { return Style().italic()(t); }
inline std::string underline(std::string_view t) { return Style().underline()(t); }
inline std::string red(std::string_view t) { return Style().red()(t); }
inline std::string green(std::string_view t) { return Style().green()(t); }
inline std::string yellow(std::string_view t) { return Style().yellow()(t); }
inline std::string cyan(std::string_view t) { return Style().cyan()(t); }
inline std::string white(std::string_view t) { return Style().white()(t); }

}  // namespace fenwix::style
