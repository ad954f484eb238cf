/*
 * Puts one terminal into raw mode, turns its bytes into Key events one key at a time, and puts the
 * terminal back on every way out. RawMode::enter saves the settings and the replaced signal
 * handlers in file-scope globals, and the signal handlers and restore() read those same globals,
 * so only one RawMode can hold them at a time (g_fd >= 0 marks the slot as taken). read_key waits
 * without limit for a first byte through next_byte. After an Esc or a UTF-8 lead byte it reads the
 * rest with a short timeout through escape_sequence and character. restore puts back the handlers
 * and the settings; it runs from the destructor and from interrupt.
 */
#include "support/term/raw.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fmt/format.h>

namespace fenwix::term {
namespace {

// How long an Esc waits for the rest of a key sequence (arrow keys send "\x1b[A").
constexpr int kEscapeWaitMs = 40;

// The signals whose default action ends the process; g_previous keeps the handler each one
// replaced, at the same index.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// What a signal handler needs to put the terminal back: plain data only.
int g_fd = -1;
termios g_saved{};
struct sigaction g_previous[std::size(kEndingSignals)];
struct sigaction g_previous_winch;
volatile std::sig_atomic_t g_resized = 0;
// sig_atomic_t because the signal handlers read or set these two flags.
volatile std::sig_atomic_t g_alternate_screen = 0;

// Runs inside on_ending_signal, so it calls only tcsetattr and write; their results are ignored
// because a failure here cannot be reported. The cursor is shown again in case the program hid it.
void put_back_terminal() {
    ::tcsetattr(g_fd, TCSANOW, &g_saved);
    if (g_alternate_screen) {
        ssize_t ignored = ::write(g_fd, kLeaveAlternateScreen.data(), kLeaveAlternateScreen.size());
        (void)ignored;
    }
    static const char show_cursor[] = "\x1b[?25h";
    ssize_t ignored = ::write(g_fd, show_cursor, sizeof show_cursor - 1);
    (void)ignored;
}

// Restores the terminal and the handler this signal had, then raises the signal again so that it
// has the effect it would have had without raw mode. The signal stays blocked while its own
// handler runs, so the raised one arrives after this handler returns.
void on_ending_signal(int sig) {
    if (g_fd >= 0) put_back_terminal();
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] == sig) ::sigaction(sig, &g_previous[i], nullptr);
    }
    ::raise(sig);
}

void on_resize(int) { g_resized = 1; }

// The next byte, or nothing after `timeout_ms` (-1: wait for ever), at the end of
// input, or when the terminal's size changed (then g_resized is set).
std::optional<unsigned char> next_byte(int fd, int timeout_ms) {
    while (true) {
        // Only the unlimited wait stops for a resize; the short waits inside a key sequence keep
        // reading, so a sequence is not split.
        if (timeout_ms < 0 && g_resized) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        int n = ::poll(&p, 1, timeout_ms);
        // SIGWINCH is installed without SA_RESTART, so it interrupts poll with EINTR; the loop
        // then finds g_resized set.
        if (n < 0 && errno == EINTR) continue;
        // Zero means the timeout passed; any other poll error also ends with nothing.
        if (n <= 0) return std::nullopt;
        unsigned char byte;
        ssize_t got = ::read(fd, &byte, 1);
        if (got == 1) return byte;
        // A read of 0 bytes is the end of input and gives nothing.
        if (got < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

Key key(Key::Kind kind, std::string text = {}) { return Key{kind, std::move(text)}; }

// The key a sequence's final byte names ("\x1b[A" and "\x1bOA" are both up).
Key cursor_key(unsigned char final) {
    switch (final) {
        case 'A': return key(Key::Kind::up);
        case 'B': return key(Key::Kind::down);
        case 'C': return key(Key::Kind::right);
        case 'D': return key(Key::Kind::left);
        case 'H': return key(Key::Kind::home);
        case 'F': return key(Key::Kind::end);
        default: return key(Key::Kind::other);
    }
}

// A printable character that starts with `first`, its other UTF-8 bytes read from
// `fd`, as a key of `kind`; `other` when it is not printable or not valid UTF-8.
Key character(int fd, unsigned char first, Key::Kind kind) {
    // Rejects C0 controls, DEL, and continuation bytes (0x80-0xBF), which cannot start a
    // character.
    if (first < 0x20 || first == 0x7f || (first >= 0x80 && first < 0xc0)) return key(Key::Kind::other);
    std::string text(1, static_cast<char>(first));
    // The lead byte sets how many bytes follow: 0xC3 gives 1 (é is C3 A9), 0xE2 gives 2, 0xF0
    // gives 3.
    int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    for (int i = 0; i < more; ++i) {
        auto c = next_byte(fd, kEscapeWaitMs);
        // A missing or non-continuation byte gives other, and the bytes already read are dropped.
        if (!c || (*c & 0xc0) != 0x80) return key(Key::Kind::other);
        text += static_cast<char>(*c);
    }
    return key(kind, std::move(text));
}

// Esc alone, an arrow or other sequence, or Alt with a character.
Key escape_sequence(int fd) {
    // If nothing follows within kEscapeWaitMs, the key was Esc alone.
    auto second = next_byte(fd, kEscapeWaitMs);
    if (!second) return key(Key::Kind::escape);
    if (*second == 'O') {
        auto final = next_byte(fd, kEscapeWaitMs);
        if (!final) return key(Key::Kind::alt, "O");
        return cursor_key(*final);
    }
    // Any second byte other than O or [ is a character typed with Alt.
    if (*second != '[') return character(fd, *second, Key::Kind::alt);
    std::string params;
    while (true) {
        auto b = next_byte(fd, kEscapeWaitMs);
        // Esc [ followed by nothing is Alt-[; a sequence cut off after its parameters is other.
        if (!b) return params.empty() ? key(Key::Kind::alt, "[") : key(Key::Kind::other);
        // A byte in 0x40-0x7E ends the sequence. Example: "\x1b[5~" collects params "5" and is
        // page_up. "\x1b[1;5A" ends on A and is up, with its parameters ignored.
        if (*b >= 0x40 && *b <= 0x7e) {
            if (*b != '~') return cursor_key(*b);
            if (params == "1" || params == "7") return key(Key::Kind::home);
            if (params == "4" || params == "8") return key(Key::Kind::end);
            if (params == "5") return key(Key::Kind::page_up);
            if (params == "6") return key(Key::Kind::page_down);
            return key(Key::Kind::other);
        }
        params += static_cast<char>(*b);
    }
}

}  // namespace

std::optional<TerminalSize> terminal_size(int fd) {
    winsize ws{};
    // A size of zero rows is treated as unreadable.
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_row, ws.ws_col};
}

Result<RawMode> RawMode::enter(int fd, std::string_view what) {
    if (!::isatty(fd)) return fail(fmt::format("{} needs a terminal, and there is none here", what));
    // The globals are the only slot the signal handlers use, so a second raw mode is refused.
    if (g_fd >= 0) return fail(fmt::format("{}: the terminal is already in use", what));
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
        return fail(fmt::format("{}: cannot read the terminal's settings: {}", what, std::strerror(errno)));
    }
    termios raw = saved;
    // Turns off CR-to-NL translation, so Enter arrives as \r. Turns off XON/XOFF, so Ctrl-S and
    // Ctrl-Q arrive as keys.
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    // With ISIG off, Ctrl-C arrives as byte 0x03 rather than as SIGINT.
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
    raw.c_cflag |= CS8;
    // read returns after a single byte with no timer; every timeout comes from poll.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;

    // The saved settings and the handlers are in place before the terminal turns raw, so a signal
    // that arrives after that finds what it needs.
    g_fd = fd;
    g_saved = saved;
    g_resized = 0;
    struct sigaction ending {};
    ending.sa_handler = on_ending_signal;
    sigemptyset(&ending.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &ending, &g_previous[i]);
    struct sigaction resize {};
    resize.sa_handler = on_resize;
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, &g_previous_winch);  // no SA_RESTART: a read wakes up

    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        int err = errno;
        // The settings were not changed, but this object's destructor undoes the handlers and
        // frees the slot.
        RawMode undo(fd);
        return fail(fmt::format("{}: cannot change the terminal's settings: {}", what, std::strerror(err)));
    }
    return RawMode(fd);
}

// The moved-from object gets -1, so only one destructor restores the terminal.
RawMode::RawMode(RawMode&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

RawMode::~RawMode() { restore(); }

void RawMode::restore() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &g_saved);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) ::sigaction(kEndingSignals[i], &g_previous[i], nullptr);
    ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
    g_alternate_screen = 0;
    // Frees the slot for the next enter.
    g_fd = -1;
    fd_ = -1;
}

void RawMode::set_alternate_screen(bool shown) {
    if (fd_ >= 0) g_alternate_screen = shown ? 1 : 0;
}

void RawMode::interrupt() {
    restore();
    // restore has just put back the previous SIGINT handler. The default action is forced so that
    // raise ends the process the way an interrupt does.
    std::signal(SIGINT, SIG_DFL);
    ::raise(SIGINT);
    ::_exit(130);  // only if SIGINT was blocked
}

Key RawMode::read_key() {
    // Nothing from the unlimited wait means either a resize or the end of input.
    auto first = next_byte(fd_, -1);
    if (!first) {
        if (g_resized) {
            g_resized = 0;
            return key(Key::Kind::resize);
        }
        return key(Key::Kind::end_of_input);
    }
    unsigned char b = *first;
    switch (b) {
        case 0x03: return key(Key::Kind::interrupt, "c");
        case 0x04: return key(Key::Kind::end_of_input, "d");
        // ICRNL is off, so Enter sends \r; \n (Ctrl-J) is taken as Enter too.
        case '\r':
        case '\n': return key(Key::Kind::enter);
        case 0x7f:
        // Both DEL and 0x08 (Ctrl-H) count as Backspace.
        case 0x08: return key(Key::Kind::backspace);
        case '\t': return key(Key::Kind::tab);
        case 0x1b: return escape_sequence(fd_);
        // Ctrl-Space sends NUL and is reported as Ctrl with a space.
        case 0x00: return key(Key::Kind::control, " ");
        default: break;
    }
    // Ctrl with a letter sends the letter's code less 0x60; with \ ] ^ _ less 0x40.
    if (b < 0x1b) return key(Key::Kind::control, std::string(1, static_cast<char>(b + 0x60)));
    // Example: 0x01 + 0x60 gives 'a' (Ctrl-A), and 0x1C + 0x40 gives '\' (Ctrl-\).
    if (b < 0x20) return key(Key::Kind::control, std::string(1, static_cast<char>(b + 0x40)));
    // From 0x20 up the byte is printable ASCII or the start of a UTF-8 character.
    return character(fd_, b, Key::Kind::text);
}

}  // namespace fenwix::term
