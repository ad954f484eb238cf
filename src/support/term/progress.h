// A progress bar on standard error: one live line at the bottom of the terminal,
// drawn from a text template, with whole lines printed above it. When standard error
// is not a terminal the bar and its progress lines show nothing; its warnings are
// still printed, as plain lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/term/output.h"

namespace fenwix::term {

// What a bar looks like. The template's keys: {spinner} (".green" etc. colours it),
// {bar:N} (N characters wide), {pos}, {len} and {msg}. `chars` are the done part,
// the head (one or more, from fullest to emptiest) and the empty part.
struct ProgressStyle {
    std::string templ;
    std::string chars;
};

// Where a bar stands, for drawing it.
struct ProgressState {
    uint64_t pos = 0;
    uint64_t len = 0;
    std::string message;
    size_t spinner_frame = 0;  // any number: taken modulo the frame count
    bool styled = false;       // whether the spinner is coloured
    size_t max_width = 0;      // characters the line may take; 0 for no limit
};

// The bar's line without a line break: the message is cut so the line stays
// within `max_width`.
std::string render_progress(const ProgressStyle& style, const ProgressState& state);

// What a line printed through a bar is for: progress, which only the shown bar
// prints; or a warning, which must be read whether or not the bar is shown.
enum class BarLine { progress, warning };

class ProgressBar {
public:
    // A bar of `len` steps drawn on `output`'s standard error (when it is a terminal).
    // The spinner is coloured by the spinner rule of the styling decision.
    ProgressBar(uint64_t len, ProgressStyle style, Output& output = console());
    // Clears the bar if it is still shown.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void set_message(std::string message);
    void inc(uint64_t delta = 1);
    // Prints one whole line (no line break given) above the bar; with the bar not
    // shown, a warning as a plain line on standard error and a progress line not at all.
    void println(BarLine kind, std::string_view line);
    // Moves to the end and removes the bar from the terminal.
    void finish_and_clear();

    uint64_t position() const { return state_.pos; }

private:
    void redraw();
    std::string draw();

    ProgressStyle style_;
    ProgressState state_;
    Output& output_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace fenwix::term
