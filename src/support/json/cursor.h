// Behind reader.h, which includes it at its end: the cursor that typed reads drive,
// and the templates that read a record's fields through it. The engine that also
// builds raw values, and its tables, are in parser.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/json/value.h"

namespace fenwix::json::detail {

// A position in the text that keeps the first failure. Each operation returns false
// (or -1) once it has recorded a failure; after that the cursor must not be used
// except for `error()`. Only the engine (parser.h) makes one.
class Cursor {
public:
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;

    // Any JSON value as a raw value.
    bool parse_value(Value& out);
    // Reads past one JSON value of any kind.
    bool skip_value();

    // Typed scalars: a value of another kind fails with "invalid type: <found>,
    // expected <expected>".
    bool read_string(std::string& out, std::string_view expected = "a string");
    bool read_bool(bool& out, std::string_view expected = "a boolean");
    // A whole number in [0, max]: negative or larger ones give "invalid value".
    bool read_uint(uint64_t& out, uint64_t max, std::string_view expected);
    // A whole number in [min, max].
    bool read_int(int64_t& out, int64_t min, int64_t max, std::string_view expected);
    // Any number.
    bool read_double(double& out, std::string_view expected = "f64");

    // Consumes a JSON null when one comes next and reports whether it did.
    bool take_null(bool& was_null);

    // Objects: begin_object, then next_key until it gives 0; after each key, `colon`
    // and the member's value. The key view lasts until the next read. next_key and
    // next_element must come right after the opening bracket or a whole value.
    bool begin_object(std::string_view expected);
    int next_key(std::string_view& key);
    bool colon();
    bool end_object();

    // Arrays: begin_array, then next_element until it gives 0, reading one value
    // after each 1.
    bool begin_array(std::string_view expected);
    int next_element();
    bool end_array();

    // Only white space may be left.
    bool finish();

    // Failures of typed records, placed where a reader of such records reports them.
    void duplicate_field(std::string_view key);
    void missing_field(std::string_view key);

    // The recorded failure with its position.
    Error error() const;

protected:
    explicit Cursor(std::string_view text);
    ~Cursor() = default;

    int peek_ws();
    bool fail(std::string_view message, const char* at);
    bool error_here(std::string_view message) { return fail(message, p_); }
    bool peek_error(std::string_view message) { return fail(message, p_ < end_ ? p_ + 1 : end_); }
    bool enter();
    bool ident(const char* rest);
    bool invalid_type(std::string_view expected);
    bool scan_string(std::string* out, bool skipping);
    bool unicode_escape(std::string& out);
    struct Number;
    bool scan_number(Number* out);
    bool read_number(Number& out, std::string_view expected);

    const char* begin_;
    const char* p_;
    const char* end_;
    int remaining_depth_ = 128;
    std::string key_scratch_;
    std::string error_message_;
    size_t error_offset_ = 0;
};

// Runs `read` (given `context`) over a cursor on the whole text: the recorded failure
// when it returns false, which it does only once the cursor has one.
Result<> read_document(std::string_view text, bool (*read)(Cursor&, void*), void* context);

template <class T>
concept Record = requires {
    json_record(Tag<T>{});
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::unordered_map<std::string, T>> : std::true_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

// "struct Name", built once per record type.
template <class T>
const std::string& record_expectation() {
    static const std::string text = "struct " + std::string(json_record(Tag<T>{}).name);
    return text;
}

template <class T>
bool read_value(Cursor& p, T& out);

template <class T>
bool read_record(Cursor& p, T& out) {
    static constexpr auto layout = json_record(Tag<T>{});
    constexpr size_t n = std::tuple_size_v<decltype(layout.fields)>;
    if (!p.begin_object(record_expectation<T>())) return false;
    uint64_t seen = 0;
    std::string_view key;
    while (true) {
        int more = p.next_key(key);
        if (more < 0) return false;
        if (more == 0) break;
        bool matched = false;
        bool ok = true;
        [&]<size_t... I>(std::index_sequence<I...>) {
            (void)((std::get<I>(layout.fields).key == key
                        ? (matched = true,
                           (seen & (uint64_t{1} << I))
                               ? (p.duplicate_field(std::get<I>(layout.fields).key), ok = false)
                               : (seen |= uint64_t{1} << I,
                                  ok = p.colon() && read_value(p, out.*(std::get<I>(layout.fields).member))),
                           true)
                        : false) ||
                   ...);
        }
        (std::make_index_sequence<n>{});
        if (!matched) ok = p.colon() && p.skip_value();
        if (!ok) return false;
    }
    if (!p.end_object()) return false;
    bool complete = true;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (void)(((std::get<I>(layout.fields).required && !(seen & (uint64_t{1} << I)))
                    ? (p.missing_field(std::get<I>(layout.fields).key), complete = false, true)
                    : false) ||
               ...);
    }
    (std::make_index_sequence<n>{});
    return complete;
}

template <class T>
bool read_value(Cursor& p, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        return p.read_string(out);
    } else if constexpr (std::is_same_v<T, bool>) {
        return p.read_bool(out);
    } else if constexpr (std::is_same_v<T, Value>) {
        return p.parse_value(out);
    } else if constexpr (std::is_same_v<T, double>) {
        return p.read_double(out, "f64");
    } else if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>) {
        uint64_t v = 0;
        if (!p.read_uint(v, std::numeric_limits<T>::max(), std::is_same_v<T, uint32_t> ? "u32" : "u64")) return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t>) {
        int64_t v = 0;
        if (!p.read_int(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                        std::is_same_v<T, int32_t> ? "i32" : "i64"))
            return false;
        out = static_cast<T>(v);
        return true;
    } else if constexpr (IsOptional<T>::value) {
        bool was_null = false;
        if (!p.take_null(was_null)) return false;
        if (was_null) {
            out.reset();
            return true;
        }
        out.emplace();
        return read_value(p, *out);
    } else if constexpr (IsVector<T>::value) {
        if (!p.begin_array("a sequence")) return false;
        out.clear();
        while (true) {
            int more = p.next_element();
            if (more < 0) return false;
            if (more == 0) break;
            if (!read_value(p, out.emplace_back())) return false;
        }
        return p.end_array();
    } else if constexpr (IsStringMap<T>::value) {
        if (!p.begin_object("a map")) return false;
        out.clear();
        std::string_view key;
        while (true) {
            int more = p.next_key(key);
            if (more < 0) return false;
            if (more == 0) break;
            std::string owned_key(key);
            typename T::mapped_type item{};
            if (!p.colon() || !read_value(p, item)) return false;
            out.insert_or_assign(std::move(owned_key), std::move(item));
        }
        return p.end_object();
    } else if constexpr (Record<T>) {
        return read_record(p, out);
    } else {
        static_assert(Record<T>, "no JSON reading for this type: declare json_record(json::Tag<T>)");
        return false;
    }
}

}  // namespace fenwix::json::detail

namespace fenwix::json {

template <class T>
Result<T> read(std::string_view text) {
    T out{};
    Result<> done = detail::read_document(
        text, [](detail::Cursor& p, void* to) { return detail::read_value(p, *static_cast<T*>(to)) && p.finish(); },
        &out);
    if (!done) return fail(std::move(done.error()));
    return out;
}

template <class T, class Each>
Result<> read_elements(std::string_view text, std::vector<T>& out, Each&& each) {
    struct Job {
        std::vector<T>& out;
        Each& each;
    } job{out, each};
    return detail::read_document(
        text,
        [](detail::Cursor& p, void* context) {
            Job& job = *static_cast<Job*>(context);
            if (!p.begin_array("a sequence")) return false;
            while (true) {
                int more = p.next_element();
                if (more < 0) return false;
                if (more == 0) return p.end_array() && p.finish();
                if (!detail::read_value(p, job.out.emplace_back())) return false;
                if (!job.each(job.out)) return true;
            }
        },
        &job);
}

}  // namespace fenwix::json
