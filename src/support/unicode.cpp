/*
 * Helpers for UTF-8 text: decoding one character at a time, lower-casing, character classes,
 * trimming, splitting and counting. ASCII cases are answered in place; characters from 0x80 up go
 * to three ICU functions. Those functions are bound by name from the shared library at the first
 * call and kept in a function-local static. next_char is the decoder the other functions walk text
 * with, and it reads a malformed sequence as U+FFFD, so none of them reports an error. A failure
 * to load ICU is passed to runtime::fail_to_build.
 */
#include "support/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include "support/runtime.h"
#include "support/shared_library.h"

// ICU's headers rename each function to carry the library's version ("u_charType"
// becomes "u_charType_72"); spelling the name through the same macro finds the
// symbol of whichever version the build saw.
#define FENWIX_ICU_SYMBOL(name) FENWIX_ICU_TEXT(name)
// Two levels are needed so that the argument is macro-expanded before # turns it into a string; a
// single level would stringify the name as written.
#define FENWIX_ICU_TEXT(name) #name

namespace fenwix::unicode {
namespace {

// The few ICU functions the rules need, opened at the first text beyond ASCII: the
// library and its data are large, and most texts never need them.
struct Icu {
    // Each pointer type is taken from ICU's own declaration, so calls through it keep the header's
    // signature.
    decltype(&u_strToLower) str_to_lower = nullptr;
    decltype(&u_hasBinaryProperty) has_binary_property = nullptr;
    decltype(&u_charType) char_type = nullptr;
};

Result<Icu> open_icu() {
    auto library = shared_library::open(FENWIX_ICU_UC_SONAME);
    if (!library) return fail(std::move(library.error()));
    Icu i;
    using shared_library::bind;
    // All three binds run while the list is built; the first failure, in list order, is returned.
    for (Result<> bound : {bind(*library, FENWIX_ICU_SYMBOL(u_strToLower), i.str_to_lower),
                           bind(*library, FENWIX_ICU_SYMBOL(u_hasBinaryProperty), i.has_binary_property),
                           bind(*library, FENWIX_ICU_SYMBOL(u_charType), i.char_type)}) {
        if (!bound) return fail(std::move(bound.error()));
    }
    return i;
}

// The text rules cannot work without it, so a failure is fatal, like the HTTP
// stack's.
const Icu& icu() {
    // C++ initialises a function-local static only once, so the library is opened at the first
    // call.
    static const Icu i = [] {
        auto opened = open_icu();
        if (!opened)
            runtime::fail_to_build(fmt::format("cannot load the Unicode library: {}", opened.error().message()));
        return *opened;
    }();
    return i;
}

}  // namespace

bool next_char(std::string_view text, size_t& pos, char32_t& c) {
    if (pos >= text.size()) return false;
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        c = b;
        ++pos;
        return true;
    }
    // U8_NEXT works on int32_t offsets. It moves past the whole sequence, or past the bytes of a
    // malformed one, and gives a negative code point for malformed input.
    int32_t i = static_cast<int32_t>(pos);
    UChar32 cp;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), cp);
    pos = static_cast<size_t>(i);
    c = cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp);
    return true;
}

std::string to_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII path: only A-Z change, and the byte length stays the same.
    if (ascii) {
        std::string out(text);
        for (char& ch : out) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        return out;
    }
    std::u16string wide;
    wide.reserve(text.size());
    size_t pos = 0;
    char32_t c;
    while (next_char(text, pos, c)) {
        // ICU's call takes UTF-16, so a code point above U+FFFF becomes a surrogate pair: U+1F600
        // becomes D83D DE00.
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(U16_LEAD(c));
            wide += static_cast<char16_t>(U16_TRAIL(c));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    // Lower-casing can lengthen text (U+0130 becomes i followed by U+0307), so 16 spare units are
    // given. If they are not enough, ICU reports the needed length in n and the call is repeated
    // with exactly that size.
    std::u16string lowered(wide.size() + 16, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n =
        icu().str_to_lower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                           reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        lowered.assign(static_cast<size_t>(n), u'\0');
        err = U_ZERO_ERROR;
        n = icu().str_to_lower(reinterpret_cast<UChar*>(lowered.data()), n, reinterpret_cast<const UChar*>(wide.data()),
                               static_cast<int32_t>(wide.size()), "", &err);
    }
    // On any other ICU failure the text comes back unchanged.
    if (U_FAILURE(err)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT(lowered.data(), i, n, cp);
        append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// Only the text is lowered, so the query must already be lower-case.
bool lower_contains(std::string_view text, std::string_view lowered_query) {
    return to_lower(text).find(lowered_query) != std::string::npos;
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    auto cp = static_cast<UChar32>(c);
    if (icu().has_binary_property(cp, UCHAR_ALPHABETIC)) return true;
    int8_t type = icu().char_type(cp);
    // Besides ICU's Alphabetic property, decimal digits, letter numbers and other numbers also
    // count as alphanumeric.
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return icu().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_white_space(char32_t c) {
    // ASCII white space is the space and 0x09-0x0D: tab, line feed, vertical tab, form feed and
    // carriage return.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return icu().has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

// Each character that is not alphanumeric becomes one '-', whatever its byte length: "a b!"
// becomes "a-b-". Runs of '-' are not merged and the ends are not trimmed.
std::string slug_char_map(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    char32_t c;
    while (next_char(text, pos, c)) {
        if (is_alphanumeric(c)) {
            append_utf8(out, c);
        } else {
            out += '-';
        }
    }
    return out;
}

std::string_view trim(std::string_view text) {
    // start stays at text.size() until the first character that is not white space, and end moves
    // past each such character. Example: "  ab " gives start 2 and end 4.
    size_t pos = 0, start = text.size(), end = 0;
    char32_t c;
    while (true) {
        size_t before = pos;
        if (!next_char(text, pos, c)) break;
        if (!is_white_space(c)) {
            if (start == text.size()) start = before;
            end = pos;
        }
    }
    // For empty text or text that is all white space, an empty view at the start.
    if (start == text.size()) return text.substr(0, 0);
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    // piece_start is npos between pieces, and otherwise the offset where the current piece began.
    size_t pos = 0, piece_start = std::string_view::npos;
    char32_t c;
    while (true) {
        size_t before = pos;
        if (!next_char(text, pos, c)) break;
        if (is_white_space(c)) {
            if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start, before - piece_start));
            piece_start = std::string_view::npos;
        } else if (piece_start == std::string_view::npos) {
            piece_start = before;
        }
    }
    if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
    return pieces;
}

// Drops bytes from the end until it has dropped one that is not a continuation byte (10xxxxxx).
// Example: "é" (C3 A9) loses A9 and then C3.
void pop_char(std::string& text) {
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((last & 0xc0) != 0x80) break;
    }
}

size_t char_count(std::string_view text) {
    size_t n = 0, pos = 0;
    char32_t c;
    while (next_char(text, pos, c)) ++n;
    return n;
}

std::string_view take_chars(std::string_view text, size_t n) {
    size_t pos = 0;
    char32_t c;
    // Stops at the end of the text, so an n beyond the character count returns the whole text.
    for (size_t i = 0; i < n && next_char(text, pos, c); ++i) {}
    return text.substr(0, pos);
}

std::string from_utf8_lossy(std::string_view bytes) {
    // Valid input is copied unchanged; otherwise each malformed sequence becomes U+FFFD.
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    size_t pos = 0;
    char32_t c;
    while (next_char(bytes, pos, c)) append_utf8(out, c);
    return out;
}

}  // namespace fenwix::unicode
