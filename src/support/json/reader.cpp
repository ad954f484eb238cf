/*
 * Carries out the cursor's reading of JSON text and the parser's building of raw values.
 * read_document puts one Parser over the text and runs a reader on it; each scan records only the
 * first failure, which error() turns into a message with a line and column. Typed reads walk the
 * text through begin_, next_ and end_ calls that share one nesting limit. parse_into builds raw
 * values by pushing elements and members onto pending stacks until their container closes, then
 * moving them into arena arrays or key-ordered object blocks. Short strings, long keys and the key
 * orders of objects are remembered in small hash tables, so repeats cost less.
 */
#include "support/json/parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>

#include <fmt/format.h>

#include "support/escape.h"
#include "support/json/arena.h"
#include "support/json/number_text.h"
#include "support/utf8.h"

namespace fenwix::json::detail {
namespace {

// Messages given to fail(); error() adds the line and column, so none of them carries a position
// of its own.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedColon = "expected `:`";
constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
constexpr std::string_view kExpectedIdent = "expected ident";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";
constexpr std::string_view kControlCharacter = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kKeyMustBeString = "key must be a string";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// Bytes that end the plain run of a string: the quote, the backslash and the
// control characters (which JSON forbids unescaped).
constexpr std::array<bool, 256> kStringStop = [] {
    std::array<bool, 256> t{};
    // Only bytes below 0x20 stop a run besides the quote and backslash: bytes of 0x80 and up pass,
    // and scan_string checks them as UTF-8 once, at the closing quote.
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = true;
    t['\\'] = true;
    return t;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The end of the run of printable ASCII other than the quote and the backslash
// that starts at `q`: eight bytes a step. Each mask below may also mark bytes
// above its first true match, never below, so the lowest marked byte is exact.
inline const char* plain_ascii_end(const char* q, const char* end) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    // Whole eight-byte words while at least eight bytes remain; the tail loop below finishes byte
    // by byte with the same stops.
    while (end - q >= 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        const uint64_t quote = w ^ (kOnes * '"');
        const uint64_t backslash = w ^ (kOnes * '\\');
        // Per byte, (x - 1) & ~x sets the high bit where x is zero, so the first two terms mark
        // quotes and backslashes, the third marks bytes below 0x20, and `| w` marks bytes with the
        // high bit already set (non-ASCII).
        const uint64_t stop =
            ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w) | w;
        // The load keeps the first text byte in the low bits, so the trailing zero count over
        // eight is the index of the first stop. Example: "ab\"..." marks bit 23 of the quote's
        // byte, 23 >> 3 = 2, giving q + 2.
        if (const uint64_t marked = stop & kHigh) return q + (__builtin_ctzll(marked) >> 3);
        q += 8;
    }
    while (q < end && !kStringStop[static_cast<unsigned char>(*q)] && static_cast<unsigned char>(*q) < 0x80) ++q;
    return q;
}

// The first eight bytes of a key as a number that orders like the bytes (shorter
// keys padded with zero bytes, so equal prefixes still need the full comparison).
inline uint64_t key_prefix(const Key& key) {
    // Example: the key "id" has n = 2, so the mask keeps only 'i' and 'd'; the byte swap then puts
    // 'i' in the top byte, so comparing two prefixes as numbers compares their first eight bytes
    // in order.
    uint64_t v;
    std::memcpy(&v, key.data(), 8);  // a key always has eight readable bytes
    const size_t n = key.size();
    if (n < 8) v &= (uint64_t{1} << (8 * n)) - 1;
    return __builtin_bswap64(v);
}

// Byte order of keys; inline because keys are short and mostly differ early.
inline bool key_less(const Key& ka, const Key& kb) {
    // Unsigned bytes, and on a common start the shorter key comes first: "ab" sorts before "abc".
    std::string_view a = ka.view();
    std::string_view b = kb.view();
    size_t n = std::min(a.size(), b.size());
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) return x[i] < y[i];
    }
    return a.size() < b.size();
}

// True for the characters a JSON number may begin with.
constexpr bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// -1 for any byte that is not a hex digit, which callers test for.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For a number too large or too small for a double: whether it is too large.
bool decimal_is_large(const char* s, const char* e) {
    // Counts the decimal magnitude: integer digits after leading zeros add one each, and while the
    // integer part is zero each leading zero of the fraction subtracts one. magnitude + exponent
    // above zero means too large. Example: "123e400" gives 3 + 400 > 0, too large; "0.00012e-400"
    // gives -3 - 400, too small. The text was already checked by scan_number, so the exponent loop
    // meets digits only; clamping it at 1e9 keeps the sum from overflowing.
    if (*s == '-') ++s;
    int64_t magnitude = 0;
    bool nonzero = false;
    for (; s < e && is_digit(*s); ++s) {
        if (nonzero || *s != '0') {
            nonzero = true;
            ++magnitude;
        }
    }
    if (s < e && *s == '.') {
        for (++s; s < e && is_digit(*s); ++s) {
            if (nonzero) continue;
            if (*s == '0') {
                --magnitude;
            } else {
                nonzero = true;
            }
        }
    }
    int64_t exp = 0;
    if (s < e && (*s == 'e' || *s == 'E')) {
        ++s;
        bool neg = false;
        if (s < e && (*s == '+' || *s == '-')) neg = *s++ == '-';
        for (; s < e; ++s) exp = std::min<int64_t>(exp * 10 + (*s - '0'), 1'000'000'000);
        if (neg) exp = -exp;
    }
    return magnitude + exp > 0;
}

}  // namespace

// Which field holds the value: UInt for non-negative integers without fraction or exponent that
// fit in 64 bits, Int for negative ones down to -2^63, Double for everything else.
struct Cursor::Number {
    enum class Kind { UInt, Int, Double } kind = Kind::UInt;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
};

// One Parser per document. Its own arena reference is released when p goes out of scope; a raw
// value handed out through RootSink keeps a reference of its own.
Result<> read_document(std::string_view text, bool (*read)(Cursor&, void*), void* context) {
    Parser p(text);
    if (!read(p, context)) return fail(p.error());
    return {};
}

// begin_ stays fixed so failure offsets and readable_from measure from the start of the text.
Cursor::Cursor(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

// Only the parser's own reference; the arena is destroyed when its last holder releases it.
Parser::~Parser() {
    if (arena_) arena_->release();
}

// Made on first use, so a document of only scalars and empty arrays and objects never creates an
// arena.
Arena& Parser::arena() {
    if (!arena_) arena_ = Arena::create();
    return *arena_;
}

// Three paths by length: up to 15 bytes the Key is built over the given view, told how many bytes
// may be read from its start (0 for a key copied out of the text); over 64 bytes a fresh arena
// copy each time; in between, a 64-slot table of recent keys.
Key Parser::shared_key(std::string_view key) {
    const size_t n = key.size();
    if (n <= 15) return Key(key, readable_from(key.data()));
    auto in_arena = [&] {
        char* bytes = static_cast<char*>(arena().allocate(n));
        std::memcpy(bytes, key.data(), n);
        return bytes;
    };
    // From 16 bytes on, the two eight-byte loads below lie inside the key.
    if (n > kSharedKeyMax) return Key(in_arena(), n, true);
    if (!keys_) keys_ = std::make_unique<KeySlot[]>(size_t{1} << kKeyBits);
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, key.data(), 8);
    std::memcpy(&b, key.data() + n - 8, 8);
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
    h ^= h >> 29;
    // The top kKeyBits bits of the product pick one of 64 slots.
    KeySlot& slot = keys_[(h * 0xBF58476D1CE4E5B9ull) >> (64 - kKeyBits)];
    // The full byte comparison makes a hash collision harmless: the slot just takes a new arena
    // copy, and copies made before stay valid in the arena.
    if (!slot.bytes || slot.n != n || std::memcmp(slot.bytes, key.data(), n) != 0) {
        slot.bytes = in_arena();
        slot.n = n;
    }
    return Key(slot.bytes, n, true);
}

// Over 16 bytes each read gets a new arena string. Example for "FRAME" read three times in a row:
// the first read leaves it in seen_* and returns a new string; the second matches seen_*, so that
// new string becomes slot.text; the third matches slot.text and allocates nothing. A string read
// once only overwrites seen_*, leaving slot.text as it was.
const std::string* Parser::shared_text(const char* s, size_t n) {
    if (n > kSharedTextMax) return arena().make_string(std::string_view(s, n));
    if (!texts_) texts_ = std::make_unique<TextSlot[]>(size_t{1} << kTextBits);
    // Up to 16 bytes are wholly in `a` and `b` (the first and the last eight, which
    // may overlap), so equal words and length mean equal strings.
    uint64_t a = 0;
    uint64_t b = 0;
    if (n >= 8) {
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
    } else {
        // Below eight bytes they are packed into `a` with the first byte lowest and `b` stays 0;
        // the length compared with them tells "a" from "a\0".
        for (size_t i = 0; i < n; ++i) a |= uint64_t{static_cast<unsigned char>(s[i])} << (8 * i);
    }
    uint64_t h = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full) ^ n;
    h ^= h >> 29;
    TextSlot& slot = texts_[(h * 0xBF58476D1CE4E5B9ull) >> (64 - kTextBits)];
    const auto len = static_cast<uint32_t>(n);
    // Equal length and words mean equal bytes, so no memcmp is needed.
    if (slot.text && slot.n == len && slot.a == a && slot.b == b) return slot.text;
    const std::string* text = arena().make_string(std::string_view(s, n));
    if (slot.seen_n != len || slot.seen_a != a || slot.seen_b != b) {
        slot.seen_n = len, slot.seen_a = a, slot.seen_b = b;
        return text;
    }
    slot.text = text;
    slot.n = len, slot.a = a, slot.b = b;
    // No length of at most 16 matches UINT32_MAX, so the next string in this slot starts over at
    // its first sighting.
    slot.seen_n = UINT32_MAX;
    return text;
}

int Cursor::peek_ws() {
    // A byte above the space is never white space, so the common case needs one test. Other bytes
    // at or below the space that are not white space are returned as they are, and the caller
    // rejects them.
    if (p_<end_&& static_cast<unsigned char>(*p_)> ' ') return static_cast<unsigned char>(*p_);
    while (p_ < end_) {
        char c = *p_;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return static_cast<unsigned char>(c);
        ++p_;
    }
    return -1;
}

// The first failure wins; later calls only return false, so every caller on the way out may report
// again without changing the message.
bool Cursor::fail(std::string_view message, const char* at) {
    if (error_message_.empty()) {
        error_message_ = message;
        error_offset_ = static_cast<size_t>(at - begin_);
    }
    return false;
}

Error Cursor::error() const {
    std::string_view consumed(begin_, error_offset_);
    size_t line_start = consumed.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    size_t line = 1 + static_cast<size_t>(std::count(consumed.begin(), consumed.begin() + line_start, '\n'));
    return Error(fmt::format("{} at line {} column {}", error_message_, line, error_offset_ - line_start));
}

bool Cursor::enter() {
    // The limit counts arrays and objects open at once, typed or raw.
    if (--remaining_depth_ == 0) return peek_error(kRecursionLimit);
    ++p_;
    return true;
}

// The caller has consumed the first letter. p_ moves past a wrong byte before failing, so the
// position is after it; "nul" at the end of the text fails with "EOF while parsing a value".
bool Cursor::ident(const char* rest) {
    for (; *rest; ++rest) {
        if (p_ == end_) return error_here(kEofValue);
        if (*p_++ != *rest) return error_here(kExpectedIdent);
    }
    return true;
}

// Entered just after the opening quote. `run` marks the start of the unescaped bytes, appended
// whole at each escape and at the closing quote. `seen` ORs the plain bytes so the UTF-8 check of
// the result runs only when one of 0x80 or above appeared; when skipping, no result is built and
// none is checked.
bool Cursor::scan_string(std::string* out, bool skipping) {
    const char* run = p_;
    unsigned char seen = 0;
    while (true) {
        while (p_ < end_ && !kStringStop[static_cast<unsigned char>(*p_)]) seen |= static_cast<unsigned char>(*p_++);
        if (p_ == end_) return error_here(kEofString);
        char c = *p_;
        if (c == '"') {
            if (out) out->append(run, p_);
            ++p_;
            if (out && (seen & 0x80) && !unicode::is_valid_utf8(*out)) return error_here(kInvalidCodePoint);
            return true;
        }
        if (c != '\\') {
            // A control character: skipping reports it where it stands.
            if (!skipping) ++p_;
            return error_here(kControlCharacter);
        }
        if (out) out->append(run, p_);
        ++p_;
        if (p_ == end_) return error_here(kEofString);
        char e = *p_++;
        if (const char plain = e == '/' ? '/' : escape::unescape_short(e)) {
            if (out) *out += plain;
        } else if (e != 'u') {
            return error_here(kInvalidEscape);
        } else if (out) {
            if (!unicode_escape(*out)) return false;
        } else {
            if (end_ - p_ < 4) {
                p_ = end_;
                return error_here(kEofString);
            }
            bool hex = hex_value(p_[0]) >= 0 && hex_value(p_[1]) >= 0 && hex_value(p_[2]) >= 0 && hex_value(p_[3]) >= 0;
            p_ += 4;
            if (!hex) return error_here(kInvalidEscape);
        }
        run = p_;
    }
}

bool Cursor::unicode_escape(std::string& out) {
    // All four bytes are consumed before a bad digit is reported, so the position is after them; h
    // & 0xF keeps the shift well defined for a bad digit whose value is then discarded.
    auto hex4 = [this](uint32_t& v) {
        if (end_ - p_ < 4) {
            p_ = end_;
            return error_here(kEofString);
        }
        v = 0;
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            int h = hex_value(p_[i]);
            ok = ok && h >= 0;
            v = (v << 4) | static_cast<uint32_t>(h & 0xF);
        }
        p_ += 4;
        return ok ? true : error_here(kInvalidEscape);
    };
    uint32_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return error_here(kLoneSurrogate);
    if (n < 0xD800 || n > 0xDBFF) {
        unicode::append_utf8(out, n);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (char expected : {'\\', 'u'}) {
        if (p_ == end_) return error_here(kEofString);
        if (*p_++ != expected) return error_here(kUnexpectedEndOfHex);
    }
    uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error_here(kLoneSurrogate);
    unicode::append_utf8(out, 0x10000 + ((n - 0xD800) << 10) + (n2 - 0xDC00));
    return true;
}

bool Cursor::scan_number(Number* out) {
    // `out` null: only reading past the number, which reports a few malformed
    // endings as "invalid number" where a full read says "EOF while parsing a value".
    const bool skipping = out == nullptr;
    const char* start = p_;
    bool negative = false;
    // Callers come here only when the next byte is '-' or a digit, so p_ is inside the text.
    if (*p_ == '-') {
        negative = true;
        ++p_;
    }
    if (p_ == end_) return error_here(skipping ? kInvalidNumber : kEofValue);
    char first = *p_++;
    uint64_t significand = 0;
    bool is_double = false;
    // Digits and power of ten of the value while they stay exact (for the fast path).
    bool exact = true;
    int64_t exp10 = 0;
    if (first == '0') {
        // A leading zero followed by a digit, as in "01", is rejected.
        if (p_ < end_ && is_digit(*p_)) return peek_error(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<uint64_t>(first - '0');
        for (; p_ < end_ && is_digit(*p_); ++p_) {
            auto digit = static_cast<uint64_t>(*p_ - '0');
            // Past 2^64 - 1 the integer becomes a double and the wrapped significand is no longer
            // used: `exact` is false, so the value comes from from_chars on the text below.
            if (significand > (UINT64_MAX - digit) / 10) is_double = true, exact = false;
            significand = significand * 10 + digit;
        }
    } else {
        return error_here(kInvalidNumber);
    }
    if (p_ < end_ && *p_ == '.') {
        ++p_;
        if (p_ == end_ || !is_digit(*p_)) return peek_error(skipping || p_ < end_ ? kInvalidNumber : kEofValue);
        for (; p_ < end_ && is_digit(*p_); ++p_) {
            // Digits are added only while the significand is below 1e18, so it stays within 64
            // bits (at most 1e19 - 1); further digits mark the value inexact.
            if (significand < uint64_t{1'000'000'000'000'000'000}) {
                significand = significand * 10 + static_cast<uint64_t>(*p_ - '0');
                --exp10;
            } else {
                exact = false;
            }
        }
        is_double = true;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
        ++p_;
        bool negative_exp = false;
        if (p_ < end_ && (*p_ == '+' || *p_ == '-')) negative_exp = *p_++ == '-';
        if (p_ == end_) return error_here(skipping ? kInvalidNumber : kEofValue);
        if (!is_digit(*p_)) {
            ++p_;
            return error_here(kInvalidNumber);
        }
        int64_t exp = 0;
        // Clamped at 1e6 so exp10 cannot overflow; a value that far out is out of range for
        // from_chars anyway.
        for (; p_ < end_ && is_digit(*p_); ++p_) exp = std::min<int64_t>(exp * 10 + (*p_ - '0'), 1'000'000);
        exp10 += negative_exp ? -exp : exp;
        is_double = true;
    }
    if (skipping) return true;
    if (!is_double) {
        if (!negative) {
            out->kind = Number::Kind::UInt;
            out->u = significand;
            return true;
        }
        // Up to 2^63, since 0 - 2^63 converts to INT64_MIN. Example: "-9223372036854775808" is
        // Int, "-9223372036854775809" becomes a Double.
        if (significand != 0 && significand <= uint64_t{1} << 63) {
            out->kind = Number::Kind::Int;
            out->i = static_cast<int64_t>(0 - significand);
            return true;
        }
        // "-0" and integers below the signed range become doubles.
        out->kind = Number::Kind::Double;
        out->d = -static_cast<double>(significand);
        return true;
    }
    // Both factors exact, so one rounding gives the nearest double (Clinger's fast path).
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Below 2^53 the significand is exact as a double, and powers of ten up to 1e22 are exact too.
    // Example: "1.5" has significand 15 and exp10 -1, giving 15 / 1e1 = 1.5.
    if (exact && significand <= uint64_t{1} << 53 && exp10 >= -22 && exp10 <= 22) {
        double d = static_cast<double>(significand);
        d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
        out->kind = Number::Kind::Double;
        out->d = negative ? -d : d;
        return true;
    }
    double d = 0;
    // The slow path re-reads the whole text from `start`, sign included. Out of range means too
    // large (failure) or too small (a zero of the number's sign): "1e400" fails, "1e-400" gives
    // 0.0.
    auto res = std::from_chars(start, p_, d);
    if (res.ec == std::errc::result_out_of_range) {
        if (decimal_is_large(start, p_)) return error_here(kOutOfRange);
        d = negative ? -0.0 : 0.0;
    } else if (!std::isfinite(d)) {
        return error_here(kOutOfRange);
    }
    out->kind = Number::Kind::Double;
    out->d = d;
    return true;
}

// Where a raw value goes once it is read. Values are constructed in their place
// (the top of a stack, or the root), never built elsewhere and moved. A value made
// here (in the arena) is taken over without a count; scalars are built in place.
struct Parser::RootSink {
    Value& root;
    template <class T>
    Value& put(T&& v) {
        if constexpr (std::is_same_v<std::decay_t<T>, Value>) {
            root = Value(Transfer{}, v);
        } else {
            root = Value(std::forward<T>(v));
        }
        // Out of the parser's hands: the root holds a reference on the arena.
        root.hand_out();
        return root;
    }
};

// Elements wait on the value stack until their array closes.
struct Parser::ElementSink {
    PendingStack<Value>& stack;
    template <class T>
    Value& put(T&& v) {
        if constexpr (std::is_same_v<std::decay_t<T>, Value>) {
            return stack.emplace_back(Transfer{}, v);
        } else {
            return stack.emplace_back(std::forward<T>(v));
        }
    }
};

// The key view must still be valid when put runs after the value is read; parse_into copies
// escaped keys for this reason.
struct Parser::MemberSink {
    Parser& parser;
    std::string_view key;
    template <class T>
    Value& put(T&& v) {
        if constexpr (std::is_same_v<std::decay_t<T>, Value>) {
            return parser.member_stack_
                .emplace_back(std::piecewise_construct, std::forward_as_tuple(parser.shared_key(key)),
                              std::forward_as_tuple(Transfer{}, v))
                .second;
        } else {
            return parser.member_stack_
                .emplace_back(std::piecewise_construct, std::forward_as_tuple(parser.shared_key(key)),
                              std::forward_as_tuple(std::forward<T>(v)))
                .second;
        }
    }
};

// Every cursor is a parser's.
bool Cursor::parse_value(Value& out) { return static_cast<Parser&>(*this).parse_raw(out); }

bool Parser::parse_raw(Value& out) {
    RootSink sink{out};
    return parse_into(sink);
}

// Dispatches on the first byte after white space. The Sink decides where the finished value goes;
// containers recurse with element or member sinks, so nested values wait on the stacks until their
// container closes.
template <class Sink>
bool Parser::parse_into(Sink& sink) {
    int c = peek_ws();
    switch (c) {
        case -1: return peek_error(kEofValue);
        case 'n':
            ++p_;
            if (!ident("ull")) return false;
            sink.put(nullptr);
            return true;
        case 't':
            ++p_;
            if (!ident("rue")) return false;
            sink.put(true);
            return true;
        case 'f':
            ++p_;
            if (!ident("alse")) return false;
            sink.put(false);
            return true;
        case '"': {
            ++p_;
            // Most strings are plain ASCII with no escape, and many repeat.
            const char* q = plain_ascii_end(p_, end_);
            // The run ended at the closing quote, so the string has no escape, control byte or
            // non-ASCII byte. Otherwise scan_string reads it again from its start, since p_ has
            // not moved.
            if (q < end_ && *q == '"') {
                sink.put(Value::in_arena(shared_text(p_, static_cast<size_t>(q - p_))));
                p_ = q + 1;
                return true;
            }
            text_scratch_.clear();
            if (!scan_string(&text_scratch_, false)) return false;
            sink.put(Value::in_arena(arena().make_string(text_scratch_)));
            return true;
        }
        case '[': {
            if (!enter()) return false;
            // Elements go on the value stack, then move once into an array of
            // exactly their number.
            const size_t base = value_stack_.size();
            ElementSink elements{value_stack_};
            while (true) {
                int more = next_element();
                if (more < 0) return false;
                if (more == 0) break;
                if (!parse_into(elements)) return false;
            }
            // next_element gave 0 only at a ']', so this cannot fail; it consumes the bracket and
            // gives the nesting level back.
            end_array();
            const size_t n = value_stack_.size() - base;
            if (n == 0) {
                sink.put(Array());
                return true;
            }
            // make_array takes the elements' bytes over, so the stack forgets them without
            // destroying them.
            Array* items = arena().make_array(value_stack_.data() + base, n);
            value_stack_.drop_to(base);
            sink.put(Value::in_arena(items));
            return true;
        }
        case '{': {
            if (!enter()) return false;
            const size_t base = member_stack_.size();
            MemberSink member{*this, {}};
            std::string escaped_key;
            while (true) {
                int more = next_key(member.key);
                if (more < 0) return false;
                if (more == 0) break;
                // A key with escapes lives in scratch space that nested keys reuse.
                if (member.key.data() == key_scratch_.data()) {
                    escaped_key = key_scratch_;
                    member.key = escaped_key;
                }
                if (!colon()) return false;
                if (!parse_into(member)) return false;
            }
            // As for arrays: next_key gave 0 only at a '}'.
            end_object();
            if (member_stack_.size() == base) {
                sink.put(Object());
                return true;
            }
            sink.put(Value::in_arena(take_members(base)));
            return true;
        }
        default: {
            if (!starts_number(c)) return peek_error(kExpectedValue);
            Number n;
            if (!scan_number(&n)) return false;
            switch (n.kind) {
                case Number::Kind::UInt: sink.put(n.u); break;
                case Number::Kind::Int: sink.put(n.i); break;
                case Number::Kind::Double: sink.put(n.d); break;
            }
            return true;
        }
    }
}

Object::Rep* Parser::take_members(size_t base) {
    Object::Member* m = member_stack_.data() + base;
    const size_t n = member_stack_.size() - base;
    // First eight bytes of each key, as numbers in byte order.
    prefixes_.resize(n);
    uint64_t* keys = prefixes_.data();
    for (size_t i = 0; i < n; ++i) keys[i] = key_prefix(m[i].first);
    // The object's block in the arena, its members placed in key order.
    auto* rep = static_cast<Object::Rep*>(arena().allocate(sizeof(Object::Rep) + n * sizeof(Object::Member)));
    rep->size = 0;
    auto* slots = reinterpret_cast<Object::Member*>(rep + 1);
    // The reader's members own nothing and hold no count: their bytes move.
    auto place = [&](Object::Member& m) {
        std::memcpy(static_cast<void*>(slots + rep->size++), static_cast<const void*>(&m), sizeof m);
    };

    // Objects of one kind (bounding boxes, colours, layers) repeat the same keys
    // in the same order, so the order found for a sequence of key prefixes is kept
    // and reused when the same sequence comes again. Only sequences whose prefixes
    // alone decide the order (all distinct) are kept.
    Shape* shape = nullptr;
    // Between 2 and 24 members, the limit of a Shape's arrays. A hit needs the same count and the
    // same prefix sequence; kept sequences have all prefixes distinct, so the prefixes alone
    // decide the order and there are no duplicates to drop.
    if (n >= 2 && n <= kShapeKeys) {
        uint64_t h = n;
        for (size_t i = 0; i < n; ++i) h = (h ^ keys[i]) * 0x9E3779B97F4A7C15ull;
        if (!shapes_) shapes_ = std::make_unique<Shape[]>(kShapes);
        shape = &shapes_[(h >> 32) & (kShapes - 1)];
        if (shape->n == n && std::memcmp(shape->prefixes, keys, n * sizeof(uint64_t)) == 0) {
            for (size_t i = 0; i < n; ++i) place(m[shape->order[i]]);
            rep->capacity = rep->size | Object::kArenaRep;
            member_stack_.drop_to(base);
            return rep;
        }
    }

    // Sort positions, not members, so each member moves once. Insertion sort is
    // stable (the last of equal keys stays last) and quick for the small objects
    // that make up almost all of a layer tree; the key prefixes settle most
    // comparisons without touching the strings.
    auto less = [m, keys](uint32_t a, uint32_t b) {
        // Prefixes settle keys that differ within their first eight bytes; only ties compare whole
        // keys.
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return key_less(m[a].first, m[b].first);
    };
    order_.resize(n);
    std::iota(order_.begin(), order_.end(), 0u);
    // Both sorts are stable, so of equal keys the one read later stays later.
    if (n <= 32) {
        for (size_t i = 1; i < n; ++i) {
            uint32_t v = order_[i];
            size_t j = i;
            for (; j > 0 && less(v, order_[j - 1]); --j) order_[j] = order_[j - 1];
            order_[j] = v;
        }
    } else {
        std::stable_sort(order_.begin(), order_.end(), less);
    }
    bool distinct_prefixes = true;
    for (size_t i = 0; i < n; ++i) {
        uint32_t at = order_[i];
        // Of adjacent equal keys the earlier is skipped, so the last one in the text is kept:
        // {"a":1,"a":2} gives one member, "a": 2.
        if (i + 1 < n && keys[at] == keys[order_[i + 1]]) {
            distinct_prefixes = false;
            if (m[at].first.view() == m[order_[i + 1]].first.view()) continue;
        }
        place(m[at]);
    }
    // A sequence with a repeated prefix is not kept, since its order needed the whole keys.
    if (shape && distinct_prefixes) {
        shape->n = static_cast<uint32_t>(n);
        std::memcpy(shape->prefixes, keys, n * sizeof(uint64_t));
        for (size_t i = 0; i < n; ++i) shape->order[i] = static_cast<uint8_t>(order_[i]);
    }
    rep->capacity = rep->size | Object::kArenaRep;
    member_stack_.drop_to(base);
    return rep;
}

// Reads past a value without building anything, under the same nesting limit and messages. Strings
// are not checked as UTF-8 and numbers are not range-checked, since scan_number returns before
// converting.
bool Cursor::skip_value() {
    int c = peek_ws();
    switch (c) {
        case -1: return peek_error(kEofValue);
        case 'n': ++p_; return ident("ull");
        case 't': ++p_; return ident("rue");
        case 'f': ++p_; return ident("alse");
        case '"': ++p_; return scan_string(nullptr, true);
        case '[': {
            if (!enter()) return false;
            while (true) {
                int more = next_element();
                if (more < 0) return false;
                if (more == 0) break;
                if (!skip_value()) return false;
            }
            return end_array();
        }
        case '{': {
            if (!enter()) return false;
            std::string_view key;
            while (true) {
                int more = next_key(key);
                if (more < 0) return false;
                if (more == 0) break;
                if (!colon() || !skip_value()) return false;
            }
            return end_object();
        }
        default: return starts_number(c) ? scan_number(nullptr) : peek_error(kExpectedValue);
    }
}

bool Cursor::invalid_type(std::string_view expected) {
    // Describes what stands here, reading past it when it is a scalar, so the
    // position is after a scalar and before an array or object.
    std::string found;
    int c = peek_ws();
    switch (c) {
        case 'n':
            ++p_;
            if (!ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++p_;
            if (!ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++p_;
            if (!ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            ++p_;
            std::string s;
            if (!scan_string(&s, false)) return false;
            found = "string ";
            escape::append_quoted_for_message(found, s);
            break;
        }
        // Arrays and objects are described but not consumed, so the position stays before them.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (!starts_number(c)) return peek_error(kExpectedValue);
            Number n;
            if (!scan_number(&n)) return false;
            switch (n.kind) {
                case Number::Kind::UInt: found = fmt::format("integer `{}`", n.u); break;
                case Number::Kind::Int: found = fmt::format("integer `{}`", n.i); break;
                case Number::Kind::Double:
                    found = "floating point `";
                    append_shortest_double(found, n.d, /*plus_in_exponent=*/false);
                    found += '`';
                    break;
            }
            break;
        }
    }
    return error_here(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool Cursor::read_string(std::string& out, std::string_view expected) {
    int c = peek_ws();
    // At the end of the text the position is the end itself.
    if (c == -1) return peek_error(kEofValue);
    if (c != '"') return invalid_type(expected);
    ++p_;
    out.clear();
    return scan_string(&out, false);
}

bool Cursor::read_bool(bool& out, std::string_view expected) {
    int c = peek_ws();
    if (c == -1) return peek_error(kEofValue);
    if (c == 't') {
        ++p_;
        out = true;
        return ident("rue");
    }
    if (c == 'f') {
        ++p_;
        out = false;
        return ident("alse");
    }
    return invalid_type(expected);
}

bool Cursor::read_number(Number& out, std::string_view expected) {
    int c = peek_ws();
    if (c == -1) return peek_error(kEofValue);
    if (c == '-' || is_digit(static_cast<char>(c))) return scan_number(&out);
    return invalid_type(expected);
}

// An Int is always negative, so it is an invalid value; any Double, "1.0" and "-0" included, is an
// invalid type. Example: 4294967296 read as u32 gives "invalid value: integer `4294967296`,
// expected u32".
bool Cursor::read_uint(uint64_t& out, uint64_t max, std::string_view expected) {
    Number n;
    if (!read_number(n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::UInt:
            if (n.u > max) return error_here(fmt::format("invalid value: integer `{}`, expected {}", n.u, expected));
            out = n.u;
            return true;
        case Number::Kind::Int:
            return error_here(fmt::format("invalid value: integer `{}`, expected {}", n.i, expected));
        case Number::Kind::Double: break;
    }
    std::string found;
    append_shortest_double(found, n.d, false);
    return error_here(fmt::format("invalid type: floating point `{}`, expected {}", found, expected));
}

bool Cursor::read_int(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
    Number n;
    if (!read_number(n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::UInt:
            // Only UInt can exceed `max`, and only Int can fall below `min`, as Int is always
            // negative.
            if (n.u > static_cast<uint64_t>(max))
                return error_here(fmt::format("invalid value: integer `{}`, expected {}", n.u, expected));
            out = static_cast<int64_t>(n.u);
            return true;
        case Number::Kind::Int:
            if (n.i < min) return error_here(fmt::format("invalid value: integer `{}`, expected {}", n.i, expected));
            out = n.i;
            return true;
        case Number::Kind::Double: break;
    }
    std::string found;
    append_shortest_double(found, n.d, false);
    return error_here(fmt::format("invalid type: floating point `{}`, expected {}", found, expected));
}

// Every kind converts; integers above 2^53 round to the nearest double.
bool Cursor::read_double(double& out, std::string_view expected) {
    Number n;
    if (!read_number(n, expected)) return false;
    switch (n.kind) {
        case Number::Kind::UInt: out = static_cast<double>(n.u); break;
        case Number::Kind::Int: out = static_cast<double>(n.i); break;
        case Number::Kind::Double: out = n.d; break;
    }
    return true;
}

bool Cursor::take_null(bool& was_null) {
    // Anything but an 'n' is left in place for the next read, and the call succeeds.
    was_null = peek_ws() == 'n';
    if (!was_null) return true;
    ++p_;
    return ident("ull");
}

bool Cursor::begin_object(std::string_view expected) {
    int c = peek_ws();
    if (c == -1) return peek_error(kEofValue);
    if (c != '{') return invalid_type(expected);
    return enter();
}

int Cursor::next_key(std::string_view& key) {
    // Whether this is the first member: right after the opening brace, since no
    // value ends in "{" and every read stops right after its value.
    const bool first = p_[-1] == '{';
    int c = peek_ws();
    // Right after '{' this is an empty object; after a comma a '}' never gets here, as the comma
    // branch reads past it first.
    if (c == '}') return 0;
    if (c == ',' && !first) {
        ++p_;
        c = peek_ws();
    } else if (c == -1) {
        return peek_error(kEofObject), -1;
    } else if (!first) {
        return peek_error(kExpectedObjectCommaOrEnd), -1;
    }
    if (c != '"') {
        // After a comma, so "{\"a\":1,}" fails here.
        if (c == '}') return peek_error(kTrailingComma), -1;
        if (c == -1) return peek_error(kEofValue), -1;
        return peek_error(kKeyMustBeString), -1;
    }
    ++p_;
    // Most keys are plain ASCII with no escape: view them in place.
    const char* start = p_;
    const char* q = plain_ascii_end(p_, end_);
    if (q < end_ && *q == '"') {
        // The view points into the text; the scratch form below lasts only until the next escaped
        // key.
        key = std::string_view(start, static_cast<size_t>(q - start));
        p_ = q + 1;
        return 1;
    }
    key_scratch_.clear();
    if (!scan_string(&key_scratch_, false)) return -1;
    key = key_scratch_;
    return 1;
}

bool Cursor::colon() {
    // A colon right after the key needs no white-space scan.
    if (p_ < end_ && *p_ == ':') {
        ++p_;
        return true;
    }
    int c = peek_ws();
    if (c == ':') {
        ++p_;
        return true;
    }
    return peek_error(c == -1 ? kEofObject : kExpectedColon);
}

bool Cursor::end_object() {
    if (peek_ws() != '}') return peek_error(kExpectedObjectCommaOrEnd);
    ++p_;
    // Gives back the nesting level taken by enter().
    ++remaining_depth_;
    return true;
}

bool Cursor::begin_array(std::string_view expected) {
    int c = peek_ws();
    if (c == -1) return peek_error(kEofValue);
    if (c != '[') return invalid_type(expected);
    return enter();
}

int Cursor::next_element() {
    // The first element comes right after the opening bracket (see next_key).
    const bool first = p_[-1] == '[';
    int c = peek_ws();
    if (c == -1) return peek_error(kEofList), -1;
    if (c == ']') return 0;
    // The first element is not checked here; reading it reports what is wrong.
    if (first) return 1;
    if (c != ',') return peek_error(kExpectedListCommaOrEnd), -1;
    ++p_;
    c = peek_ws();
    // As for objects, "[1,]" fails here.
    if (c == ']') return peek_error(kTrailingComma), -1;
    if (c == -1) return peek_error(kEofValue), -1;
    return 1;
}

bool Cursor::end_array() {
    if (peek_ws() != ']') return peek_error(kExpectedListCommaOrEnd);
    ++p_;
    ++remaining_depth_;
    return true;
}

bool Cursor::finish() {
    if (peek_ws() != -1) return peek_error(kTrailingCharacters);
    return true;
}

void Cursor::duplicate_field(std::string_view key) {
    // The position is the first byte after the duplicate key and any white space, where its colon
    // should be.
    peek_ws();
    error_here(fmt::format("duplicate field `{}`", key));
}

// Called after end_object, so the position is just past the closing brace.
void Cursor::missing_field(std::string_view key) { error_here(fmt::format("missing field `{}`", key)); }

}  // namespace fenwix::json::detail

namespace fenwix::json {

// A whole document as one raw value, with only white space after it.
Result<Value> parse(std::string_view text) { return read<Value>(text); }

}  // namespace fenwix::json
