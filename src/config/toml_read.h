// Reading the configuration records from TOML (toml++) under typed-record rules:
// required and optional keys, the first missing key reported, types checked in
// document order, unknown keys ignored. Used by the global and project files only.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "support/error.h"
#include "support/fs.h"

namespace fenwix::config::toml_read {

// A configuration file is read whole; one larger than this is refused unread.
inline constexpr uint64_t kMaxFileBytes = 64 * fs::kMiB;

// The whole file as UTF-8 text: the errors of fs::read_file, or "stream did not
// contain valid UTF-8".
Result<std::string> read_text(const std::filesystem::path& path);

// How many levels a text may nest, each part of a table header or dotted key and
// each array or inline table around a value counting one: far beyond any real
// file, far below what toml++ survives.
inline constexpr size_t kMaxNesting = 128;

// A reader failure: where it was found (1-based, columns in characters) and why.
struct ReadError {
    uint32_t line = 1;
    uint32_t column = 1;
    std::string message;
};

// "TOML parse error at line {}, column {}", a line break and the message.
std::string report(const ReadError& error);

// Parses TOML 1.0 text (valid UTF-8). A key given twice is reported as
// "duplicate key `{}` in table `{}`" or "duplicate key `{}` in document root"; a
// text nested deeper than kMaxNesting as "keys, tables and arrays nested more than
// {} levels deep", at the key or bracket that goes too deep, before toml++ sees it.
std::expected<::toml::table, ReadError> parse(std::string_view text);

using FieldReader = std::function<std::optional<ReadError>(const ::toml::node&)>;

struct Field {
    std::string_view key;
    FieldReader read;
};

// Runs the readers of the known keys in document order, then reports the first
// key of `required` that is absent ("missing field `{}`" at `where`).
std::optional<ReadError> read_table(const ::toml::table& table, std::span<const Field> fields,
                                    std::span<const std::string_view> required, ::toml::source_position where);

FieldReader text(std::string& out);
FieldReader optional_text(std::optional<std::string>& out);
FieldReader u32(uint32_t& out);

// An array of tables, each read by `element` ("invalid type: …, expected a
// sequence" or "…, expected struct {struct_name}" otherwise).
template <class T>
FieldReader list(std::vector<T>& out, std::string_view struct_name,
                 std::function<std::expected<T, ReadError>(const ::toml::table&)> element);

// The position of a node, and "invalid type: {what the node is}, expected {}".
ReadError invalid_type(const ::toml::node& node, std::string_view expected);

template <class T>
FieldReader list(std::vector<T>& out, std::string_view struct_name,
                 std::function<std::expected<T, ReadError>(const ::toml::table&)> element) {
    return [&out, struct_name, element = std::move(element)](const ::toml::node& node) -> std::optional<ReadError> {
        const auto* array = node.as_array();
        if (!array) return invalid_type(node, "a sequence");
        std::vector<T> items;
        for (const auto& item : *array) {
            const auto* table = item.as_table();
            if (!table) return invalid_type(item, "struct " + std::string(struct_name));
            auto read = element(*table);
            if (!read) return std::move(read.error());
            items.push_back(std::move(*read));
        }
        out = std::move(items);
        return std::nullopt;
    };
}

}  // namespace fenwix::config::toml_read
