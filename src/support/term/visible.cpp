#include "support/term/visible.h"

#include <array>
#include <cstring>
#include <utility>

namespace fenwix::term {
namespace {

constexpr unsigned char kC1Lead = 0xc2;

// Which bytes may start something to rewrite: the control characters (and the lead
// byte of a C1 character), and with `mark` also the style mark.
constexpr std::array<bool, 256> special_bytes(bool mark) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = c != '\n' && c != '\t';
    table[0x7f] = true;
    table[kC1Lead] = true;
    table[static_cast<unsigned char>(kStyleMark)] = mark;
    return table;
}

constexpr auto kControls = special_bytes(false);
constexpr auto kControlsAndMark = special_bytes(true);

struct Rewrite {
    bool controls;
    bool marks;
};

size_t next_special(std::string_view text, size_t from, Rewrite how) {
    if (!how.controls) {
        const void* hit = std::memchr(text.data() + from, kStyleMark, text.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : std::string_view::npos;
    }
    const auto& table = how.marks ? kControlsAndMark : kControls;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = from; i < text.size(); ++i) {
        if (table[bytes[i]]) return i;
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
bool is_marked_sequence(std::string_view text, size_t at) {
    size_t i = at + 1;
    if (i >= text.size() || text[i] != '[') return false;
    for (++i; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == ';'); ++i) {}
    return i < text.size() && text[i] == 'm';
}

std::string_view rewrite(std::string_view text, Rewrite how, std::string& scratch) {
    size_t at = next_special(text, 0, how);
    if (at == std::string_view::npos) return text;
    scratch.clear();
    scratch.reserve(text.size() + 16);
    size_t done = 0;
    while (at != std::string_view::npos) {
        scratch.append(text, done, at - done);
        const auto c = static_cast<unsigned char>(text[at]);
        size_t used = 1;
        if (c == static_cast<unsigned char>(kStyleMark)) {
            // The rest of a marked sequence is plain text and goes with the next run.
            scratch += is_marked_sequence(text, at) ? '\x1b' : kStyleMark;
        } else if (c == kC1Lead) {
            const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
            if (next >= 0x80 && next <= 0x9f) {
                append_code(scratch, next);
                used = 2;
            } else {
                scratch += text[at];
            }
        } else {
            append_code(scratch, c);
        }
        done = at + used;
        at = next_special(text, done, how);
    }
    scratch.append(text, done);
    return scratch;
}

}  // namespace

std::string visible(std::string_view text) {
    std::string scratch;
    std::string_view shown = rewrite(text, {.controls = true, .marks = false}, scratch);
    return shown.data() == scratch.data() ? std::move(scratch) : std::string(shown);
}

std::string_view terminal_text(std::string_view text, Controls controls, std::string& scratch) {
    return rewrite(text, {.controls = controls == Controls::shown, .marks = true}, scratch);
}

std::string terminal_text(std::string_view text, Controls controls) {
    std::string scratch;
    std::string_view shown = terminal_text(text, controls, scratch);
    return shown.data() == scratch.data() ? std::move(scratch) : std::string(shown);
}

}  // namespace fenwix::term
