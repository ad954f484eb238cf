// JSON text out: the pretty form of the program's files (two-space indent, "[]" and
// "{}" for empty containers, no trailing newline) and the compact form.
//
// Strings escape only the double quote, the backslash and U+0000..U+001F; doubles
// use the shortest digits that read back to the same value, in plain notation from
// 1e-5 up to below 1e16 (a whole number keeps ".0") and otherwise as 1e+16, 1.5e-7.
// A double that is not finite is written as null, since JSON has no text for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/json/value.h"

namespace fenwix::json {

// Appends what `write` puts at a pointer in at most `room` bytes (it returns the
// end), with one size check and no copy.
template <class Write>
void append_written(std::string& out, size_t room, Write&& write) {
    const size_t at = out.size();
    // The size handed to the lambda is not used: g++ 12's library hands over the
    // grown capacity instead when the string grows.
    out.resize_and_overwrite(at + room, [&](char* buf, size_t) { return static_cast<size_t>(write(buf + at) - buf); });
}

// Appends the text as a quoted, escaped JSON string.
void append_string(std::string& out, std::string_view text);

// Appends a double by the float rule above (null when not finite).
void append_double(std::string& out, double value);

// The same text written at `out`, which has room for kDoubleRoom bytes; returns the
// end of what was written.
constexpr size_t kDoubleRoom = 32;
char* write_double(char* out, double value);

// True when append_string writes the text unchanged between its quotes.
bool is_plain_string(std::string_view text);

// Appends the value in the pretty form as if it started on a line indented by
// `indent_level` levels: nested lines are indented by two spaces per level below it.
void append_value_pretty(std::string& out, const Value& value, int indent_level);

// Appends the value without any white space.
void append_value_compact(std::string& out, const Value& value);

// The whole value in the pretty form, without a trailing newline.
std::string to_pretty(const Value& value);

// The whole value in the compact form.
std::string to_compact(const Value& value);

// Writes records field by field, in the order the calls come, in exactly the pretty
// form above. The caller keeps the calls balanced: one top-level value, a key before
// each object member's value, every begin matched by its end.
class PrettyWriter {
public:
    // Appends to `out`, which must outlive the writer; the first value is taken to
    // start on a line indented by `indent_level` levels.
    explicit PrettyWriter(std::string& out, int indent_level = 0) : out_(out), base_level_(indent_level) {}

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next object member.
    void key(std::string_view key);

    void string_value(std::string_view text);
    void int_value(int64_t value);
    void uint_value(uint64_t value);
    void double_value(double value);
    void bool_value(bool value);
    void null_value();
    // A raw value, with its object keys in their stored (sorted) order.
    void raw_value(const Value& value);

private:
    void before_value();
    void newline_indent(size_t level);

    std::string& out_;
    int base_level_;
    // One entry per open container: whether it has a member yet.
    std::vector<bool> has_member_;
    bool after_key_ = false;
};

}  // namespace fenwix::json
