// Raw terminal mode for the prompts and the frame picker: key events read one at a
// time, the terminal size, and the terminal put back on every way out (a return, an
// error, Ctrl-C, or a signal that ends the process).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace fenwix::term {

struct Key {
    enum class Kind {
        text,  // one printable character, UTF-8 in `text`
        enter,
        backspace,
        escape,  // Esc alone, not the start of a longer sequence
        up,
        down,
        left,
        right,
        home,
        end,
        page_up,
        page_down,
        tab,
        interrupt,     // Ctrl-C (`text` is "c")
        end_of_input,  // Ctrl-D (`text` is "d"), or the terminal closed (`text` empty)
        control,       // another character typed with Ctrl (Ctrl-A, Ctrl-Space): the plain one in `text`
        alt,           // a character typed with Alt (Esc, then the character), in `text`
        resize,        // the terminal's size changed
        other,
    };
    Kind kind = Kind::other;
    std::string text;
};

struct TerminalSize {
    int rows = 0;
    int columns = 0;
};

// The size of the terminal behind `fd`, or nothing when it cannot be read.
std::optional<TerminalSize> terminal_size(int fd);

// The control sequences that switch a terminal to its alternate screen, where
// full-screen programs draw, and back to the main screen, which then shows again
// what it held before.
inline constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// Raw mode on one terminal for the life of the object: no echo, no line editing, no
// signal keys (Ctrl-C arrives as a key). The previous settings come back when the
// object goes, and also when SIGINT, SIGTERM, SIGHUP or SIGQUIT end the process
// meanwhile. Only one may be active at a time.
class RawMode {
public:
    // Fails with a sentence naming `what` when `fd` is not a terminal or its settings
    // cannot be changed.
    static Result<RawMode> enter(int fd, std::string_view what);

    RawMode(RawMode&& other) noexcept;
    RawMode& operator=(RawMode&&) = delete;
    ~RawMode();

    // Blocks until the next key (or a change of the terminal's size).
    Key read_key();

    // Records that the terminal shows its alternate screen (the program wrote
    // kEnterAlternateScreen) or the main one again, so that a signal ending the process
    // meanwhile brings the main screen back too.
    void set_alternate_screen(bool shown);

    // Puts the terminal back and ends the process as Ctrl-C would have.
    [[noreturn]] void interrupt();

    int fd() const { return fd_; }

private:
    explicit RawMode(int fd) : fd_(fd) {}
    void restore();

    int fd_ = -1;
};

}  // namespace fenwix::term
