#include "support/term/visible.h"

#include <sys/random.h>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/utf8.h"

namespace fenwix::term {
namespace {

// The drawn part of the style mark: 66 random bits, each byte one that cannot follow
// 0xFF in UTF-8 nor be taken for ASCII.
constexpr size_t kMarkKeyBytes = 11;

struct StyleMark {
    enum class State { not_drawn, drawn, unavailable };
    State state = State::not_drawn;
    std::array<char, 1 + kMarkKeyBytes> bytes{};
};

// Drawn at the first styled text, not at start-up; the program prints from one thread.
StyleMark g_mark;

void draw_mark() {
    g_mark.state = StyleMark::State::unavailable;
    std::array<unsigned char, kMarkKeyBytes> random{};
    size_t got = 0;
    while (got < random.size()) {
        ssize_t n = ::getrandom(random.data() + got, random.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        got += static_cast<size_t>(n);
    }
    g_mark.bytes[0] = '\xff';
    for (size_t i = 0; i < random.size(); ++i) g_mark.bytes[i + 1] = static_cast<char>(0x80 | (random[i] & 0x3f));
    g_mark.state = StyleMark::State::drawn;
}

// The mark if one was drawn: where nothing was styled, no mark is honoured.
std::string_view drawn_mark() {
    if (g_mark.state != StyleMark::State::drawn) return {};
    return std::string_view(g_mark.bytes.data(), g_mark.bytes.size());
}

// The ASCII bytes that are control characters to show.
constexpr std::array<bool, 128> kAsciiControls = [] {
    std::array<bool, 128> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = c != '\n' && c != '\t';
    table[0x7f] = true;
    return table;
}();

struct Rewrite {
    bool controls;          // show control characters
    std::string_view mark;  // the styling mark to honour; none when empty
};

unsigned char byte_at(std::string_view text, size_t at) { return static_cast<unsigned char>(text[at]); }

// How many bytes at `at` reach the terminal as they are: one character that needs no
// change; 0 when the bytes there are written otherwise.
size_t kept(std::string_view text, size_t at, Rewrite how) {
    const unsigned char c = byte_at(text, at);
    if (c < 0x80) return how.controls && kAsciiControls[c] ? 0 : 1;
    const size_t length = unicode::utf8_length(text, at);
    const bool c1 = length == 2 && c == 0xc2 && byte_at(text, at + 1) <= 0x9f;
    return how.controls && c1 ? 0 : length;
}

// Whether the eight bytes at `p` are ASCII that needs no change (a large text is
// mostly that), tested a word at a time.
bool plain_ascii_word(const char* p, Rewrite how) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (w & kHigh) return false;
    if (!how.controls) return true;
    const uint64_t below_space = (w - 0x20 * kOnes) & ~w & kHigh;
    const uint64_t del = ((w ^ 0x7f * kOnes) - kOnes) & ~(w ^ 0x7f * kOnes) & kHigh;
    return (below_space | del) == 0;
}

size_t next_change(std::string_view text, size_t from, Rewrite how) {
    while (from < text.size()) {
        if (text.size() - from >= 8 && plain_ascii_word(text.data() + from, how)) {
            from += 8;
            continue;
        }
        const size_t length = kept(text, from, how);
        if (length == 0) return from;
        from += length;
    }
    return std::string_view::npos;
}

void append_code(std::string& out, unsigned char code) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[code >> 4];
    out += kHex[code & 0xf];
}

// True when a marked styling sequence starts at `at`.
bool is_marked_sequence(std::string_view text, size_t at, std::string_view mark) {
    if (mark.empty() || text.substr(at, mark.size()) != mark) return false;
    size_t i = at + mark.size();
    if (i >= text.size() || text[i] != '[') return false;
    for (++i; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';'); ++i) {}
    return i < text.size() && text[i] == 'm';
}

std::string_view rewrite(std::string_view text, Rewrite how, std::string& scratch) {
    size_t at = next_change(text, 0, how);
    if (at == std::string_view::npos) return text;
    scratch.clear();
    scratch.reserve(text.size() + 16);
    size_t done = 0;
    while (at != std::string_view::npos) {
        scratch.append(text, done, at - done);
        const unsigned char c = byte_at(text, at);
        size_t used = 1;
        if (is_marked_sequence(text, at, how.mark)) {
            // The rest of a marked sequence is plain text and goes with the next run.
            scratch += '\x1b';
            used = how.mark.size();
        } else if (c == 0xc2 && unicode::utf8_length(text, at) == 2) {
            append_code(scratch, byte_at(text, at + 1));  // a C1 character by its code point
            used = 2;
        } else {
            append_code(scratch, c);
        }
        done = at + used;
        at = next_change(text, done, how);
    }
    scratch.append(text, done);
    return scratch;
}

}  // namespace

std::string_view style_mark() {
    if (g_mark.state == StyleMark::State::not_drawn) draw_mark();
    return drawn_mark();
}

std::string visible(std::string_view text) {
    std::string scratch;
    std::string_view shown = rewrite(text, {.controls = true, .mark = {}}, scratch);
    return shown.data() == scratch.data() ? std::move(scratch) : std::string(shown);
}

std::string_view terminal_text(std::string_view text, Controls controls, std::string& scratch) {
    return rewrite(text, {.controls = controls == Controls::shown, .mark = drawn_mark()}, scratch);
}

std::string terminal_text(std::string_view text, Controls controls) {
    std::string scratch;
    std::string_view shown = terminal_text(text, controls, scratch);
    return shown.data() == scratch.data() ? std::move(scratch) : std::string(shown);
}

}  // namespace fenwix::term
