#include "config/toml_read.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/escape.h"
#include "support/unicode.h"

namespace fenwix::config::toml_read {
namespace {

ReadError at(const ::toml::source_position& pos, std::string message) {
    return ReadError{pos.line == 0 ? 1 : pos.line, pos.column == 0 ? 1 : pos.column, std::move(message)};
}

std::string float_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

// What a value is, in the words of the type messages.
std::string describe(const ::toml::node& node) {
    switch (node.type()) {
        case ::toml::node_type::string: {
            std::string out = "string ";
            escape::append_quoted_for_message(out, node.as_string()->get());
            return out;
        }
        case ::toml::node_type::integer: return fmt::format("integer `{}`", node.as_integer()->get());
        case ::toml::node_type::floating_point:
            return fmt::format("floating point `{}`", float_text(node.as_floating_point()->get()));
        case ::toml::node_type::boolean: return fmt::format("boolean `{}`", node.as_boolean()->get());
        case ::toml::node_type::array: return "sequence";
        // Tables, and date-times, which reach a record as tables of their parts.
        default: return "map";
    }
}

// ---- Naming the key of a duplicate-key failure -------------------------------
// toml++ reports a key given twice as "cannot redefine existing …" with a key text
// of its own; the message names the key and the table in effect, so both are read
// back from the source around the reported position.

bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

void skip_blank(std::string_view s, size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

void append_escape(std::string_view s, size_t& i, std::string& out) {
    // s[i] follows a backslash.
    const char e = s[i++];
    if (e == 'u' || e == 'U') {
        size_t n = e == 'u' ? 4 : 8;
        uint32_t cp = 0;
        if (i + n <= s.size()) std::from_chars(s.data() + i, s.data() + i + n, cp, 16);
        i += std::min(n, s.size() - i);
        unicode::append_utf8(out, static_cast<char32_t>(cp));
        return;
    }
    const char plain = escape::unescape_short(e);
    out += plain ? plain : e;
}

// One key segment: bare, "basic" or 'literal'.
std::optional<std::string> parse_key_segment(std::string_view s, size_t& i) {
    if (i >= s.size()) return std::nullopt;
    std::string out;
    if (s[i] == '"' || s[i] == '\'') {
        char quote = s[i++];
        while (i < s.size() && s[i] != quote && s[i] != '\n') {
            if (quote == '"' && s[i] == '\\' && i + 1 < s.size()) {
                ++i;
                append_escape(s, i, out);
            } else {
                out += s[i++];
            }
        }
        if (i >= s.size() || s[i] != quote) return std::nullopt;
        ++i;
        return out;
    }
    while (i < s.size() && is_bare_key_char(s[i])) out += s[i++];
    if (out.empty()) return std::nullopt;
    return out;
}

// A dotted key; `i` ends after the blanks that follow it. A key of more parts than
// any text may nest is cut after one part too many, which its caller refuses.
std::optional<std::vector<std::string>> parse_key(std::string_view s, size_t& i) {
    std::vector<std::string> path;
    while (true) {
        skip_blank(s, i);
        auto segment = parse_key_segment(s, i);
        if (!segment) return std::nullopt;
        path.push_back(std::move(*segment));
        if (path.size() > kMaxNesting) return path;
        skip_blank(s, i);
        if (i < s.size() && s[i] == '.') {
            ++i;
            continue;
        }
        return path;
    }
}

// A table header at s[i] ("[a.b]" or "[[a]]"); `i` ends after it.
std::optional<std::vector<std::string>> parse_header(std::string_view s, size_t& i) {
    if (i >= s.size() || s[i] != '[') return std::nullopt;
    bool array = i + 1 < s.size() && s[i + 1] == '[';
    i += array ? 2 : 1;
    auto path = parse_key(s, i);
    if (!path) return std::nullopt;
    if (path->size() > kMaxNesting) return path;
    if (i >= s.size() || s[i] != ']') return std::nullopt;
    ++i;
    if (array) {
        if (i >= s.size() || s[i] != ']') return std::nullopt;
        ++i;
    }
    return path;
}

// Steps over the string that starts at s[i]; multi-line strings may pass line breaks.
void skip_string(std::string_view s, size_t& i) {
    char quote = s[i];
    bool multi = s.substr(i, 3) == std::string(3, quote);
    i += multi ? 3 : 1;
    while (i < s.size()) {
        if (quote == '"' && s[i] == '\\') {
            i += 2;
        } else if (multi && s.substr(i, 3) == std::string(3, quote)) {
            i += 3;
            while (i < s.size() && s[i] == quote) ++i;  // up to two quotes may end the content
            return;
        } else if (!multi && (s[i] == quote || s[i] == '\n')) {
            if (s[i] == quote) ++i;
            return;
        } else {
            ++i;
        }
    }
}

// A key-value pair, with the table its key is read in: the header in effect, then
// the keys of the inline tables and arrays around the pair (an inline table in an
// array counts as the array's key, as an array-of-tables header does).
struct Pair {
    std::vector<std::string> table;
    std::vector<std::string> key;
    size_t key_start = 0;
    size_t value_start = 0;
};

// What a walk keeps of where it is: only how deep, or the key parts too, to name a
// key. Keeping the parts copies them for every pair, so only a walk that names keys
// keeps them.
enum class Track { depth, names };

// What a walk through the text finds before byte `end`: the last key-value pair that
// begins there (when it tracks names), and the first place where more than
// kMaxNesting levels are open (each part of a header or key and each array or
// inline table around it counting one), if any; the walk stops at that place.
struct Walk {
    std::optional<Pair> last;
    std::optional<size_t> too_deep;
};

// Follows TOML's structure (headers, keys, strings, comments, brackets) without
// checking it, so that what toml++ accepts is walked as toml++ reads it.
Walk walk(std::string_view s, size_t end, Track track) {
    struct Place {
        size_t depth = 0;                // key parts from the top
        std::vector<std::string> parts;  // those parts, when names are tracked
    };
    struct Open {
        bool inline_table;
        Place place;
    };
    auto below = [track](const Place& base, const std::vector<std::string>& key) {
        Place place{base.depth + key.size(), {}};
        if (track == Track::names) {
            place.parts = base.parts;
            place.parts.insert(place.parts.end(), key.begin(), key.end());
        }
        return place;
    };
    std::vector<Open> open;
    Place header;
    std::optional<Place> value_place;  // of a value right after "="
    Walk found;
    auto too_deep = [&found](size_t at) {
        found.too_deep = at;
        return found;
    };
    bool key_expected = true;  // at a line start outside brackets, or after "{" or "," of an inline table
    size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // toml++ passes over a byte-order mark
    while (i < end) {
        char c = s[i];
        if (c == '\n') {
            if (open.empty()) key_expected = true;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        const Place& base = open.empty() ? header : open.back().place;
        if (key_expected) {
            key_expected = false;
            size_t j = i;
            if (open.empty() && c == '[') {
                if (auto path = parse_header(s, j)) {
                    if (path->size() > kMaxNesting) return too_deep(i);
                    header = below(Place{}, *path);
                    i = j;
                    continue;
                }
            } else if (auto key = parse_key(s, j)) {
                if (base.depth + key->size() + open.size() > kMaxNesting) return too_deep(i);
                if (j < s.size() && s[j] == '=') {
                    ++j;
                    skip_blank(s, j);
                    value_place = below(base, *key);
                    if (track == Track::names) found.last = Pair{base.parts, std::move(*key), i, j};
                    i = j;
                    continue;
                }
            }
        }
        // Taken by a swap: a move and a reset() draw a false "may be used
        // uninitialized" from GCC 12 once fmt is no longer inlined here.
        std::optional<Place> place;
        place.swap(value_place);
        switch (c) {
            case '"':
            case '\'': skip_string(s, i); break;
            case '{':
            case '[':
                open.push_back({c == '{', place ? std::move(*place) : base});
                if (open.back().place.depth + open.size() > kMaxNesting) return too_deep(i);
                key_expected = c == '{';
                ++i;
                break;
            case '}':
            case ']':
                if (!open.empty()) open.pop_back();
                ++i;
                break;
            case ',':
                key_expected = !open.empty() && open.back().inline_table;
                ++i;
                break;
            default: ++i;
        }
    }
    return found;
}

// Where line `line` (1-based) begins; npos when the text has fewer lines.
size_t line_start(std::string_view s, uint32_t line) {
    size_t start = 0;
    for (uint32_t l = 1; l < line; ++l) {
        size_t nl = s.find('\n', start);
        if (nl == std::string_view::npos) return std::string_view::npos;
        start = nl + 1;
    }
    return start;
}

std::string_view line_text(std::string_view s, uint32_t line) {
    size_t start = line_start(s, line);
    if (start == std::string_view::npos) return {};
    size_t end = s.find('\n', start);
    return s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

size_t byte_of_column(std::string_view text, uint32_t column) {
    size_t pos = 0;
    char32_t c;
    for (uint32_t col = 1; col < column && unicode::next_char(text, pos, c); ++col) {}
    return pos;
}

uint32_t column_of_byte(std::string_view text, size_t byte) {
    return static_cast<uint32_t>(unicode::char_count(text.substr(0, byte))) + 1;
}

std::string duplicate_message(const std::string& key, const std::vector<std::string>& table) {
    if (table.empty()) return fmt::format("duplicate key `{}` in document root", key);
    return fmt::format("duplicate key `{}` in table `{}`", key, fmt::join(table, "."));
}

// A header given twice: the last part of its path in the table of the rest.
std::optional<ReadError> duplicate_header(std::string_view s, const ::toml::source_position& pos) {
    std::string_view text = line_text(s, pos.line);
    size_t i = 0;
    skip_blank(text, i);
    size_t start = i;
    auto path = parse_header(text, i);
    if (!path) return std::nullopt;
    std::string key = path->back();
    path->pop_back();
    return ReadError{pos.line, column_of_byte(text, start), duplicate_message(key, *path)};
}

// A key-value pair whose key is taken: toml++ points at the value. A dotted key
// names its last part, in the table of the parts before it.
std::optional<ReadError> duplicate_pair(std::string_view s, const ::toml::source_position& pos) {
    const size_t start = line_start(s, pos.line);
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view text = line_text(s, pos.line);
    const size_t value = start + byte_of_column(text, pos.column);
    auto pair = walk(s, value, Track::names).last;
    if (!pair || pair->value_start != value || pair->key_start < start) return std::nullopt;
    std::vector<std::string> table = std::move(pair->table);
    table.insert(table.end(), pair->key.begin(), pair->key.end() - 1);
    return ReadError{pos.line, column_of_byte(text, pair->key_start - start),
                     duplicate_message(pair->key.back(), table)};
}

// Where byte `at` of the text lies, as the reader's reports give it.
ReadError at_byte(std::string_view s, size_t at, std::string message) {
    const size_t newline = at == 0 ? std::string_view::npos : s.rfind('\n', at - 1);
    size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    if (start == 0 && s.starts_with("\xEF\xBB\xBF")) start = 3;
    const auto line = static_cast<uint32_t>(std::count(s.begin(), s.begin() + static_cast<ptrdiff_t>(start), '\n')) + 1;
    return ReadError{line, column_of_byte(s.substr(start), at - start), std::move(message)};
}

ReadError from_parse_error(std::string_view text, const ::toml::parse_error& e) {
    std::string_view description = e.description();
    const auto& pos = e.source().begin;
    if (description.find("cannot redefine existing") != std::string_view::npos) {
        auto named = description.starts_with("Error while parsing table header") ? duplicate_header(text, pos)
                                                                                 : duplicate_pair(text, pos);
        if (named) return *named;
    }
    return at(pos, std::string(description));
}

}  // namespace

Result<std::string> read_text(const std::filesystem::path& path) { return fs::read_text(path, kMaxFileBytes); }

std::string report(const ReadError& error) {
    return fmt::format("TOML parse error at line {}, column {}\n{}", error.line, error.column, error.message);
}

std::expected<::toml::table, ReadError> parse(std::string_view text) {
    // toml++ recurses once per level of the tables it builds and runs out of stack
    // some thirty thousand levels down, so such a text never reaches it.
    if (auto deep = walk(text, text.size(), Track::depth).too_deep) {
        return std::unexpected(
            at_byte(text, *deep, fmt::format("keys, tables and arrays nested more than {} levels deep", kMaxNesting)));
    }
    try {
        return ::toml::parse(text);
    } catch (const ::toml::parse_error& e) {
        return std::unexpected(from_parse_error(text, e));
    }
}

ReadError invalid_type(const ::toml::node& node, std::string_view expected) {
    return at(node.source().begin, fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

std::optional<ReadError> read_table(const ::toml::table& table, std::span<const Field> fields,
                                    std::span<const std::string_view> required, ::toml::source_position where) {
    std::vector<std::pair<const ::toml::key*, const ::toml::node*>> entries;
    for (const auto& [key, node] : table) entries.emplace_back(&key, &node);
    auto position = [](const ::toml::key* k) { return std::pair(k->source().begin.line, k->source().begin.column); };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const auto& a, const auto& b) { return position(a.first) < position(b.first); });
    for (const auto& [key, node] : entries) {
        for (const auto& field : fields) {
            if (field.key != key->str()) continue;
            if (auto error = field.read(*node)) return error;
        }
    }
    for (std::string_view key : required) {
        if (!table.contains(key)) return at(where, fmt::format("missing field `{}`", key));
    }
    return std::nullopt;
}

FieldReader text(std::string& out) {
    return [&out](const ::toml::node& node) -> std::optional<ReadError> {
        const auto* s = node.as_string();
        if (!s) return invalid_type(node, "a string");
        out = s->get();
        return std::nullopt;
    };
}

FieldReader optional_text(std::optional<std::string>& out) {
    return [&out](const ::toml::node& node) -> std::optional<ReadError> {
        const auto* s = node.as_string();
        if (!s) return invalid_type(node, "a string");
        out = s->get();
        return std::nullopt;
    };
}

FieldReader u32(uint32_t& out) {
    return [&out](const ::toml::node& node) -> std::optional<ReadError> {
        const auto* i = node.as_integer();
        if (!i) return invalid_type(node, "u32");
        int64_t v = i->get();
        if (v < 0 || v > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
            return at(node.source().begin, fmt::format("invalid value: integer `{}`, expected u32", v));
        }
        out = static_cast<uint32_t>(v);
        return std::nullopt;
    };
}

}  // namespace fenwix::config::toml_read
