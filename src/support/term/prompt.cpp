/*
 * Reads answers from the keyboard in raw mode and draws prompts straight onto standard error with
 * Output::paint. input and password read one line; select shows a scrolling list moved with the
 * arrow keys, j/k or tab. Each prompt first requires standard error to be a terminal and flushes
 * pending standard output. It then enters raw mode on /dev/tty or, failing that, on standard
 * error.
 */
#include "support/term/prompt.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>

#include <fmt/format.h>

#include "support/term/output.h"
#include "support/term/raw.h"
#include "support/term/visible.h"
#include "support/unicode.h"

namespace fenwix::term {
namespace {

// The terminal the keys come from: the controlling terminal, else standard error's.
class KeyboardFd {
public:
    // O_NOCTTY keeps the open from making /dev/tty the controlling terminal; a failed open leaves
    // fd_ negative and get() falls back to standard error.
    KeyboardFd() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~KeyboardFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    KeyboardFd(const KeyboardFd&) = delete;
    KeyboardFd& operator=(const KeyboardFd&) = delete;
    int get() const { return fd_ >= 0 ? fd_ : STDERR_FILENO; }

private:
    int fd_;
};

Result<RawMode> start(std::string_view prompt, const KeyboardFd& keyboard) {
    if (!console().is_terminal(Stream::err)) {
        return fail(fmt::format("The prompt \"{}\" needs a terminal, but standard error is not one.", prompt));
    }
    console().flush();
    return RawMode::enter(keyboard.get(), fmt::format("The prompt \"{}\"", prompt));
}

Error input_ended(std::string_view prompt) {
    return Error(fmt::format("The prompt \"{}\" was closed before it was answered.", prompt));
}

void draw(std::string_view bytes) { console().paint(Stream::err, bytes); }

// One line of typing, echoed or not; an empty line asks again.
Result<std::string> read_line(std::string_view prompt, bool echo) {
    KeyboardFd keyboard;
    auto raw = start(prompt, keyboard);
    if (!raw) return fail(std::move(raw.error()));
    const std::string head = fmt::format("{}: ", prompt);
    draw(head);
    std::string typed;
    while (true) {
        Key key = raw->read_key();
        switch (key.kind) {
            case Key::Kind::text:
                // Typed text is kept even when not echoed, so a password is read the same way.
                typed += key.text;
                if (echo) draw(key.text);
                break;
            case Key::Kind::backspace:
                if (typed.empty()) break;
                unicode::pop_char(typed);
                // Moves back one cell, blanks it, then moves back again.
                if (echo) draw("\b \b");
                break;
            case Key::Kind::enter:
                if (typed.empty()) {
                    // An empty Enter clears the line and draws the prompt again instead of
                    // answering.
                    draw("\r\x1b[2K" + head);
                    break;
                }
                draw("\n");
                return typed;
            case Key::Kind::interrupt: draw("\n"); raw->interrupt();
            case Key::Kind::end_of_input: draw("\n"); return fail(input_ended(prompt));
            default: break;
        }
    }
}

// The rows as the list shows them: their control characters made visible (they may
// hold outside text, such as an e-mail a server sent), clipped to the terminal's width.
std::string row_text(const std::string& row, bool current, int columns) {
    std::string line = (current ? "> " : "  ") + visible(row);
    // With one column or fewer the row is left whole; otherwise one column stays free.
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : line.size();
    if (unicode::char_count(line) > room) line = std::string(unicode::take_chars(line, room));
    return line;
}

}  // namespace

Result<std::string> input(std::string_view prompt) { return read_line(prompt, true); }

Result<std::string> password(std::string_view prompt) { return read_line(prompt, false); }

Result<size_t> select(std::string_view prompt, const std::vector<std::string>& rows) {
    if (rows.empty()) return fail(fmt::format("The prompt \"{}\" has nothing to choose from.", prompt));
    KeyboardFd keyboard;
    auto raw = start(prompt, keyboard);
    if (!raw) return fail(std::move(raw.error()));
    size_t cursor = 0;
    int drawn = 0;  // lines below the prompt line drawn last time
    // Hides the cursor while the list is drawn; finish shows it again.
    draw("\x1b[?25l");
    auto render = [&] {
        TerminalSize size = terminal_size(raw->fd()).value_or(TerminalSize{24, 80});
        // The prompt line and as many rows as fit, the cursor's row always among them.
        size_t window = static_cast<size_t>(std::max(1, size.rows - 1));
        window = std::min(window, rows.size());
        size_t first = cursor < window ? 0 : cursor - window + 1;
        // Moves up over the rows drawn last time and clears to the end of the screen, so each
        // render replaces the previous one.
        std::string screen = drawn > 0 ? fmt::format("\x1b[{}A", drawn) : "";
        screen += "\r\x1b[J";
        screen += fmt::format("{}:", prompt);
        for (size_t i = first; i < first + window; ++i) screen += "\r\n" + row_text(rows[i], i == cursor, size.columns);
        drawn = static_cast<int>(window);
        draw(screen);
    };
    // Clears the list, leaves tail in its place and shows the cursor again.
    auto finish = [&](std::string tail) { draw(fmt::format("\x1b[{}A\r\x1b[J{}\x1b[?25h", drawn, tail)); };
    render();
    while (true) {
        Key key = raw->read_key();
        if (key.kind == Key::Kind::up || (key.kind == Key::Kind::text && key.text == "k")) {
            // Up and down wrap around the list.
            cursor = cursor == 0 ? rows.size() - 1 : cursor - 1;
        } else if (key.kind == Key::Kind::down || key.kind == Key::Kind::tab ||
                   (key.kind == Key::Kind::text && key.text == "j")) {
            cursor = cursor + 1 == rows.size() ? 0 : cursor + 1;
        } else if (key.kind == Key::Kind::enter) {
            finish(fmt::format("{}: {}\n", prompt, visible(rows[cursor])));
            return cursor;
        } else if (key.kind == Key::Kind::interrupt) {
            finish("");
            raw->interrupt();
        } else if (key.kind == Key::Kind::end_of_input) {
            finish("");
            return fail(input_ended(prompt));
        } else if (key.kind != Key::Kind::resize) {
            // Only a resize redraws without moving the cursor; other keys are ignored.
            continue;
        }
        render();
    }
}

}  // namespace fenwix::term
