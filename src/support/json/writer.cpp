#include "support/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/escape.h"
#include "support/json/number_text.h"
#include "support/memory.h"

namespace fenwix::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that need an escape: the quote, the backslash and the control characters.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The short escape where there is one, otherwise "\u00xx" in lower-case hex.
void append_escape(std::string& out, unsigned char c) {
    if (const char letter = escape::short_escape(c)) {
        const char esc[2] = {'\\', letter};
        out.append(esc, 2);
        return;
    }
    const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    out.append(esc, 6);
}

template <class Int>
void append_integer(std::string& out, Int value) {
    append_written(out, 20, [&](char* p) { return std::to_chars(p, p + 20, value).ptr; });
}

void append_indent(std::string& out, size_t level) { out.append(level * 2, ' '); }

// A line break and the indent of `level`, after a comma unless `first`: one append
// for what comes before every member and element.
constexpr char kBreak[] = ",\n                                                              ";

inline void append_break(std::string& out, bool first, size_t level) {
    const size_t indent = level * 2;
    if (indent + 2 < sizeof kBreak) {
        out.append(kBreak + (first ? 1 : 0), indent + (first ? 1 : 2));
        return;
    }
    out += first ? "\n" : ",\n";
    append_indent(out, level);
}

// The end of the plain run at the start of `text`: the bytes that need no escape,
// eight at a time.
size_t plain_prefix(std::string_view text) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const char* p = text.data();
    const char* end = p + text.size();
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        const uint64_t quote = w ^ (kOnes * '"');
        const uint64_t backslash = w ^ (kOnes * '\\');
        // Bytes below 0x20, the quote or the backslash; bytes of 0x80 and above are
        // masked out by ~w, and a false mark above the first true one does no harm.
        const uint64_t stop =
            (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((w - kOnes * 0x20) & ~w)) & kHigh;
        if (stop) return static_cast<size_t>(p - text.data()) + (__builtin_ctzll(stop) >> 3);
        p += 8;
    }
    while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    return static_cast<size_t>(p - text.data());
}

void write_pretty(std::string& out, const Value& value, size_t level);

// What comes before a member's value, in one write when the key needs no escape (as
// every key of a layer tree): the line break and indent, the quoted key, ": ".
void append_member_head(std::string& out, bool first, size_t level, std::string_view key) {
    const size_t indent = level * 2;
    if (indent + 2 < sizeof kBreak && plain_prefix(key) == key.size()) {
        const size_t lead = indent + (first ? 1 : 2);
        append_written(out, lead + key.size() + 4, [&](char* p) {
            p = std::copy_n(kBreak + (first ? 1 : 0), lead, p);
            *p++ = '"';
            p = std::copy(key.begin(), key.end(), p);
            return std::copy_n("\": ", 3, p);
        });
        return;
    }
    append_break(out, first, level);
    append_string(out, key);
    out += ": ";
}

void write_scalar(std::string& out, const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Null: out += "null"; break;
        case Value::Kind::Bool: out += *value.as_bool() ? "true" : "false"; break;
        case Value::Kind::Int: append_integer(out, *value.as_int()); break;
        case Value::Kind::UInt: append_integer(out, *value.as_uint()); break;
        case Value::Kind::Double:
            append_written(out, kDoubleRoom, [&](char* p) { return write_double(p, *value.as_double()); });
            break;
        case Value::Kind::String: append_string(out, *value.as_string()); break;
        case Value::Kind::Array:
        case Value::Kind::Object: break;
    }
}

void write_pretty(std::string& out, const Value& value, size_t level) {
    if (const Array* arr = value.as_array()) {
        if (arr->empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Value& item : *arr) {
            append_break(out, first, level + 1);
            first = false;
            write_pretty(out, item, level + 1);
        }
        append_break(out, true, level);
        out += ']';
    } else if (const Object* obj = value.as_object()) {
        if (obj->empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : *obj) {
            append_member_head(out, first, level + 1, key);
            first = false;
            write_pretty(out, member, level + 1);
        }
        append_break(out, true, level);
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

void write_compact(std::string& out, const Value& value) {
    if (const Array* arr = value.as_array()) {
        out += '[';
        bool first = true;
        for (const Value& item : *arr) {
            if (!first) out += ',';
            first = false;
            write_compact(out, item);
        }
        out += ']';
    } else if (const Object* obj = value.as_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : *obj) {
            if (!first) out += ',';
            first = false;
            append_string(out, key);
            out += ':';
            write_compact(out, member);
        }
        out += '}';
    } else {
        write_scalar(out, value);
    }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    if (plain_prefix(text) == text.size()) {
        // Almost every string: copied whole between its quotes, with one size check.
        append_written(out, text.size() + 2, [&](char* p) {
            *p++ = '"';
            p = std::copy(text.begin(), text.end(), p);
            *p++ = '"';
            return p;
        });
        return;
    }
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    const char* run = p;
    for (; p != end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (!needs_escape(c)) continue;
        out.append(run, p);
        append_escape(out, c);
        run = p + 1;
    }
    out.append(run, end);
    out += '"';
}

char* write_double(char* out, double value) {
    static_assert(kDoubleRoom >= kShortestDoubleRoom);
    if (!std::isfinite(value)) return std::copy_n("null", 4, out);
    return write_shortest_double(out, value, /*plus_in_exponent=*/true);
}

bool is_plain_string(std::string_view text) { return plain_prefix(text) == text.size(); }

void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_shortest_double(out, value, /*plus_in_exponent=*/true);
}

void append_value_pretty(std::string& out, const Value& value, int indent_level) {
    write_pretty(out, value, static_cast<size_t>(indent_level < 0 ? 0 : indent_level));
}

void append_value_compact(std::string& out, const Value& value) { write_compact(out, value); }

namespace {

// The length of a string's quoted, escaped text.
size_t quoted_size(std::string_view text) {
    size_t n = text.size() + 2;
    for (size_t at = plain_prefix(text); at < text.size(); ++at) {
        auto c = static_cast<unsigned char>(text[at]);
        if (!needs_escape(c)) continue;
        n += escape::short_escape(c) ? 1 : 5;
    }
    return n;
}

// At least the length of the value's pretty text at `level`: exact but for
// numbers, which count as long as the longest can be.
size_t pretty_bound(const Value& value, size_t level) {
    constexpr size_t kLongestNumber = 24;  // "-1.7976931348623157e+308", "-9223372036854775808"
    switch (value.kind()) {
        case Value::Kind::Null: return 4;
        case Value::Kind::Bool: return 5;
        case Value::Kind::Int:
        case Value::Kind::UInt:
        case Value::Kind::Double: return kLongestNumber;
        case Value::Kind::String: return quoted_size(*value.as_string());
        case Value::Kind::Array: {
            const Array& items = *value.as_array();
            if (items.empty()) return 2;
            // Each element after a comma, a line break and its indent; then the
            // closing line.
            size_t n = 2 + 1 + 2 * level;
            for (const Value& item : items) n += 2 + 2 * (level + 1) + pretty_bound(item, level + 1);
            return n;
        }
        case Value::Kind::Object: {
            const Object& members = *value.as_object();
            if (members.empty()) return 2;
            size_t n = 2 + 1 + 2 * level;
            for (const auto& [key, member] : members) {
                n += 2 + 2 * (level + 1) + quoted_size(key) + 2 + pretty_bound(member, level + 1);
            }
            return n;
        }
    }
    return 0;
}

}  // namespace

std::string to_pretty(const Value& value) {
    // Sized once: a large document's text runs to hundreds of megabytes, and growing
    // by doubling would copy it and, for a while, hold it one and a half times over.
    std::string out;
    out.reserve(pretty_bound(value, 0));
    memory::prefer_huge_pages(out.data(), out.capacity());
    append_value_pretty(out, value, 0);
    return out;
}

std::string to_compact(const Value& value) {
    std::string out;
    append_value_compact(out, value);
    return out;
}

void PrettyWriter::newline_indent(size_t level) {
    out_ += '\n';
    append_indent(out_, static_cast<size_t>(base_level_) + level);
}

void PrettyWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_member_.empty()) {
        // An array element.
        out_ += has_member_.back() ? "," : "";
        has_member_.back() = true;
        newline_indent(has_member_.size());
    }
}

void PrettyWriter::key(std::string_view key) {
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    newline_indent(has_member_.size());
    append_string(out_, key);
    out_ += ": ";
    after_key_ = true;
}

void PrettyWriter::begin_object() {
    before_value();
    out_ += '{';
    has_member_.push_back(false);
}

void PrettyWriter::end_object() {
    bool had = has_member_.back();
    has_member_.pop_back();
    if (had) newline_indent(has_member_.size());
    out_ += '}';
}

void PrettyWriter::begin_array() {
    before_value();
    out_ += '[';
    has_member_.push_back(false);
}

void PrettyWriter::end_array() {
    bool had = has_member_.back();
    has_member_.pop_back();
    if (had) newline_indent(has_member_.size());
    out_ += ']';
}

void PrettyWriter::string_value(std::string_view text) {
    before_value();
    append_string(out_, text);
}

void PrettyWriter::int_value(int64_t value) {
    before_value();
    append_integer(out_, value);
}

void PrettyWriter::uint_value(uint64_t value) {
    before_value();
    append_integer(out_, value);
}

void PrettyWriter::double_value(double value) {
    before_value();
    append_double(out_, value);
}

void PrettyWriter::bool_value(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void PrettyWriter::null_value() {
    before_value();
    out_ += "null";
}

void PrettyWriter::raw_value(const Value& value) {
    before_value();
    write_pretty(out_, value, static_cast<size_t>(base_level_) + has_member_.size());
}

}  // namespace fenwix::json
