/*
 * Renders a progress line from a template and keeps it as the console's live line. ProgressBar
 * registers draw() with Output::set_live, and each set_message or inc asks Output to redraw.
 * draw() refreshes the spinner frame and the width limit from the clock and the terminal before
 * calling render_progress. Nothing is registered when standard error is not a terminal.
 */
#include "support/term/progress.h"

#include <unistd.h>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "support/term/raw.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::term {
namespace {

// Ten frames, one per 100 ms of the bar's age; the frame only changes when something triggers a
// redraw.
constexpr std::string_view kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kSpinnerStep = std::chrono::milliseconds(100);

// Splits UTF-8 text into one string per character, so multi-byte bar characters index as single
// cells.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    size_t pos = 0, start = 0;
    char32_t c;
    while (unicode::next_char(text, pos, c)) {
        out.emplace_back(text.substr(start, pos - start));
        start = pos;
    }
    return out;
}

// Unknown names give an unstyled look.
style::Style colour(std::string_view name) {
    style::Style s;
    if (name == "green")
        s.green();
    else if (name == "red")
        s.red();
    else if (name == "yellow")
        s.yellow();
    else if (name == "cyan")
        s.cyan();
    else if (name == "blue")
        s.blue();
    else if (name == "magenta")
        s.magenta();
    else if (name == "white")
        s.white();
    return s;
}

std::string bar_text(const std::vector<std::string>& chars, size_t width, uint64_t pos, uint64_t len) {
    // Needs at least a done and an empty character; otherwise the bar is blank.
    if (chars.size() < 2) return std::string(width, ' ');
    // len 0 counts as done, so an empty job shows a full bar.
    double fraction = len == 0 ? 1.0 : std::min(1.0, static_cast<double>(pos) / static_cast<double>(len));
    double fill = fraction * static_cast<double>(width);
    auto filled = static_cast<size_t>(fill);
    bool head = fill > 0 && filled < width;
    std::string out;
    for (size_t i = 0; i < filled; ++i) out += chars.front();
    if (head) {
        // With several head characters the one shown follows the part of the cell done.
        size_t n = chars.size() - 2;
        // Example with 3 heads (5 chars), width 10 and 37 of 100: fill is 3.7, giving three done
        // cells, then pick 3 - 2 = 1 (the fullest head), then six empty cells.
        size_t pick =
            n <= 1 ? 1 : n - static_cast<size_t>((fill - static_cast<double>(filled)) * static_cast<double>(n));
        out += chars[std::min(pick, chars.size() - 1)];
    }
    for (size_t i = filled + (head ? 1 : 0); i < width; ++i) out += chars.back();
    return out;
}

}  // namespace

std::string render_progress(const ProgressStyle& style, const ProgressState& state) {
    // Every piece but the message first, then the message cut to what is left.
    size_t before_width = 0;
    bool has_message = false;
    std::string_view t = style.templ;
    std::string before, after;  // the line around the message
    std::string* target = &before;
    size_t after_width = 0;
    // Widths are counted in characters; the spinner counts as 1 and a bar as its N.
    auto put = [&](std::string_view text, size_t width) {
        *target += text;
        if (target == &before)
            before_width += width;
        else
            after_width += width;
    };
    while (!t.empty()) {
        size_t open = t.find('{');
        size_t close = open == std::string_view::npos ? open : t.find('}', open);
        // A '{' without a matching '}', and text with no '{', are kept as literal text.
        if (close == std::string_view::npos) {
            put(t, unicode::char_count(t));
            break;
        }
        put(t.substr(0, open), unicode::char_count(t.substr(0, open)));
        std::string_view key = t.substr(open + 1, close - open - 1);
        t.remove_prefix(close + 1);
        std::string_view format;
        if (size_t colon = key.find(':'); colon != std::string_view::npos) {
            format = key.substr(colon + 1);
            key = key.substr(0, colon);
        }
        // Unknown keys print nothing; after {msg}, every piece goes into the text after the
        // message.
        if (key == "spinner") {
            std::string_view frame = kSpinnerFrames[state.spinner_frame % std::size(kSpinnerFrames)];
            style::Style look = format.starts_with('.') ? colour(format.substr(1)) : style::Style();
            put(look.apply(frame, state.styled), 1);
        } else if (key == "bar") {
            // The default width is 20; a non-numeric N makes strtoul give 0, an empty bar.
            size_t width =
                format.empty() ? 20 : static_cast<size_t>(std::strtoul(std::string(format).c_str(), nullptr, 10));
            put(bar_text(characters(style.chars), width, state.pos, state.len), width);
        } else if (key == "pos") {
            std::string n = fmt::format("{}", state.pos);
            put(n, n.size());
        } else if (key == "len") {
            std::string n = fmt::format("{}", state.len);
            put(n, n.size());
        } else if (key == "msg") {
            has_message = true;
            target = &after;
        }
    }
    size_t used = before_width + after_width;
    // The recursive call has no limit and no message, so it cannot recurse again.
    if (state.max_width > 0 && used > state.max_width) {
        // Narrower than the bar itself: the plain line, cut, so that it never wraps.
        ProgressState plain = state;
        plain.styled = false;
        plain.max_width = 0;
        plain.message.clear();
        return std::string(unicode::take_chars(render_progress(style, plain), state.max_width));
    }
    if (!has_message) return before;
    std::string_view message = state.message;
    // Cannot underflow: used is at most max_width here.
    if (state.max_width > 0) message = unicode::take_chars(message, state.max_width - used);
    return before + std::string(message) + after;
}

ProgressBar::ProgressBar(uint64_t len, ProgressStyle style, Output& output)
    : style_(std::move(style)), output_(output), start_(std::chrono::steady_clock::now()) {
    state_.len = len;
    // Off a terminal the bar stays hidden: shown_ remains false and nothing is drawn.
    if (!output_.is_terminal(Stream::err)) return;
    state_.styled = decide_styling(StyleRule::spinner, true, [](const char* name) { return std::getenv(name); });
    // The live line calls back into this bar, so the destructor must clear it before the bar goes
    // away.
    output_.set_live([this] { return draw(); });
    shown_ = true;
}

ProgressBar::~ProgressBar() {
    if (shown_) output_.clear_live();
}

void ProgressBar::set_message(std::string message) {
    state_.message = std::move(message);
    redraw();
}

void ProgressBar::inc(uint64_t delta) {
    // Clamped to len so the bar never passes full.
    state_.pos = std::min(state_.len, state_.pos + delta);
    redraw();
}

void ProgressBar::println(BarLine kind, std::string_view line) {
    if (!shown_ && kind == BarLine::progress) return;
    output_.err(fmt::format("{}\n", line));
}

void ProgressBar::finish_and_clear() {
    state_.pos = state_.len;
    if (!shown_) return;
    output_.clear_live();
    shown_ = false;
}

void ProgressBar::redraw() {
    if (shown_) output_.redraw_live();
}

std::string ProgressBar::draw() {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    state_.spinner_frame = static_cast<size_t>(elapsed / kSpinnerStep);
    // An unknown size, or a width of one column, gives 0, meaning no limit.
    auto size = terminal_size(STDERR_FILENO);
    // The last column stays free: some terminals wrap a line that fills it.
    state_.max_width = size && size->columns > 1 ? static_cast<size_t>(size->columns - 1) : 0;
    return render_progress(style_, state_);
}

}  // namespace fenwix::term
