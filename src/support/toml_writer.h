// A writer of small TOML documents in a fixed layout: one `key = value` line per
// key, plain keys before the tables, an empty line before each table header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fenwix::toml_writer {

// The TOML form of a text that reads back as the same text: a basic string with
// TOML's escapes; a literal string when the text holds a backslash; a multi-line
// string when it holds a line break. Invalid UTF-8 is written as U+FFFD, since a
// TOML file must be valid UTF-8.
std::string quote_string(std::string_view text);

// A key as written: bare when it consists of ASCII letters, digits, "_" and "-",
// otherwise a basic string.
std::string quote_key(std::string_view key);

// Collects the document's lines; the caller adds keys and headers in layout order.
class Writer {
public:
    void key(std::string_view key, std::string_view text);
    void key(std::string_view key, int64_t number);
    // An empty line (unless this is the first line), then `[[name]]`.
    void array_table_header(std::string_view name);

    // The document so far; every line, the last included, ends with a line break.
    const std::string& text() const { return out_; }

private:
    std::string out_;
};

}  // namespace fenwix::toml_writer
