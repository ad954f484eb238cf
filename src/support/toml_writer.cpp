#include "support/toml_writer.h"

#include <fmt/format.h>

#include "support/escape.h"
#include "support/unicode.h"

namespace fenwix::toml_writer {
namespace {

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

// Escapes for the inside of a basic string; a line break is kept raw when `multi_line`.
void append_escaped(std::string& out, std::string_view text, bool multi_line) {
    size_t pos = 0;
    char32_t c;
    while (unicode::next_char(text, pos, c)) {
        if (c == '\n' && multi_line) {
            out += '\n';
        } else if (const char letter = escape::short_escape(c)) {
            out += '\\';
            out += letter;
        } else if (is_control(c)) {
            out += fmt::format("\\u{:04X}", static_cast<uint32_t>(c));
        } else {
            unicode::append_utf8(out, c);
        }
    }
}

}  // namespace

std::string quote_string(std::string_view raw) {
    const std::string text = unicode::from_utf8_lossy(raw);
    bool newline = false, backslash = false, single_quote = false, other_control = false;
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        if (ch == '\n') {
            newline = true;
        } else if (ch == '\\') {
            backslash = true;
        } else if (ch == '\'') {
            single_quote = true;
        } else if (ch != '\t' && is_control(b)) {
            other_control = true;
        }
    }
    // A literal string has no escapes, so it can only hold what it can spell.
    if (backslash && !other_control) {
        if (!newline && !single_quote) return "'" + text + "'";
        if (newline && text.find("'''") == std::string::npos && text.back() != '\'') {
            // The line break right after the opening quotes is not part of the value.
            return "'''\n" + text + "'''";
        }
    }
    std::string out;
    if (newline) {
        out = "\"\"\"\n";
        append_escaped(out, text, true);
        out += "\"\"\"";
    } else {
        out = "\"";
        append_escaped(out, text, false);
        out += "\"";
    }
    return out;
}

std::string quote_key(std::string_view key) {
    bool bare = !key.empty();
    for (char ch : key) {
        bool ok =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
        if (!ok) bare = false;
    }
    if (bare) return std::string(key);
    // Keys cannot be multi-line strings.
    std::string out = "\"";
    append_escaped(out, unicode::from_utf8_lossy(key), false);
    return out + "\"";
}

void Writer::key(std::string_view key, std::string_view text) {
    out_ += fmt::format("{} = {}\n", quote_key(key), quote_string(text));
}

void Writer::key(std::string_view key, int64_t number) { out_ += fmt::format("{} = {}\n", quote_key(key), number); }

void Writer::array_table_header(std::string_view name) {
    if (!out_.empty()) out_ += '\n';
    out_ += fmt::format("[[{}]]\n", quote_key(name));
}

}  // namespace fenwix::toml_writer
