// JSON text in: raw values and typed records, read from one buffer in one pass.
//
// Every failure is one message followed by " at line L column C" (line 1-based,
// column = bytes of the line consumed so far): "expected value at line 1 column 1",
// "missing field `version` at line 9 column 1", "invalid type: null, expected a
// string at line 1 column 11", "recursion limit exceeded" past 127 nested levels.
//
// A typed record declares its fields once, next to the struct, with a function
// found by argument-dependent lookup:
//
//     struct Page { std::string id; std::vector<json::Value> children; };
//     constexpr auto json_record(json::Tag<Page>) {
//         return json::record<Page>("Page", json::required("id", &Page::id),
//                                   json::defaulted("children", &Page::children));
//     }
//     Result<Page> page = json::read<Page>(text);
//
// Unknown keys are skipped whatever their value; a declared key given twice fails
// with "duplicate field `k`"; type errors name the record as "struct Page".
// Field types: std::string, bool, uint32_t, uint64_t, int32_t, int64_t, double,
// json::Value, std::optional<T> (null reads as empty), std::vector<T>,
// std::unordered_map<std::string, T> and std::map<std::string, T> (a repeated key
// keeps its last value), and other records.
#pragma once

#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/error.h"
#include "support/json/value.h"

namespace fenwix::json {

// Parses the whole text as one JSON value; only white space may follow it.
Result<Value> parse(std::string_view text);

// Reads the whole text as one T; only white space may follow it. Errors carry the
// reader's message and position, with no context of their own.
template <class T>
Result<T> read(std::string_view text);

// Reads the whole text as one JSON array of T, appending each element to `out` as
// soon as it is read and then calling `each(out)`, which ends the read early (and
// successfully) by returning false. Errors as for read.
template <class T, class Each>
Result<> read_elements(std::string_view text, std::vector<T>& out, Each&& each);

// Names a record type for `json_record` overloads.
template <class T>
struct Tag {};

// One field of record T: its key and member, and whether the key must be present.
template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    bool required;
};

// A field that must be present.
template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
    return {key, member, true};
}

// A field that keeps the member's initial value when absent.
template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
    return {key, member, false};
}

// A field that is empty when absent or null.
template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member) {
    return {key, member, false};
}

template <class T, class... Fields>
struct RecordSpec {
    std::string_view name;
    std::tuple<Fields...> fields;
};

// The description of record T named `name` ("struct <name>" in type errors) with
// its fields in declaration order.
template <class T, class... Fields>
constexpr RecordSpec<T, Fields...> record(std::string_view name, Fields... fields) {
    static_assert(sizeof...(Fields) <= 64, "a record holds at most 64 fields");
    return {name, std::tuple<Fields...>(fields...)};
}

}  // namespace fenwix::json

// The templates behind read and read_elements.
#include "support/json/cursor.h"
