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

#include <cstdint>
#include <limits>
#include <map>
#include <cstring>
#include <memory>
#include <new>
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

namespace fenwix::json {

// Parses the whole text as one JSON value; only white space may follow it.
Result<Value> parse(std::string_view text);

namespace detail {

// A stack that moves its elements by copying their bytes when it grows and drops
// them without destroying them: for the reader's values and members, which lie in
// the arena and hold no reference on it (a move would give them one) and own
// nothing else.
template <class T>
class BitStack {
public:
    BitStack() = default;
    BitStack(const BitStack&) = delete;
    BitStack& operator=(const BitStack&) = delete;
    ~BitStack() { ::operator delete(bytes_); }

    size_t size() const { return size_; }
    T* data() { return std::launder(reinterpret_cast<T*>(bytes_)); }
    T& operator[](size_t i) { return data()[i]; }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == capacity_) grow();
        T* at = new (bytes_ + size_ * sizeof(T)) T(std::forward<Args>(args)...);
        ++size_;
        return *at;
    }
    // Forgets the elements from `n` on.
    void drop_to(size_t n) { size_ = n; }

private:
    void grow() {
        const size_t capacity = capacity_ ? capacity_ * 2 : 64;
        auto* bytes = static_cast<unsigned char*>(::operator new(capacity * sizeof(T)));
        if (size_) std::memcpy(bytes, bytes_, size_ * sizeof(T));
        ::operator delete(bytes_);
        bytes_ = bytes;
        capacity_ = capacity;
    }

    unsigned char* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace detail

// The reading engine behind `parse` and `read`: a cursor over the text that keeps
// the first failure. Each operation returns false (or -1) once it has recorded a
// failure; after that the parser must not be used except for `error()`.
class Parser {
public:
    explicit Parser(std::string_view text);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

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

private:
    int peek_ws();
    // How many bytes of the text follow `at`, or 0 when `at` is not in the text.
    size_t readable_from(const char* at) const {
        return at >= begin_ && at < end_ ? static_cast<size_t>(end_ - at) : 0;
    }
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
    struct RootSink;
    struct ElementSink;
    struct MemberSink;
    template <class Sink>
    bool parse_into(Sink& sink);
    Object::Rep* take_members(size_t base);

    // The arena of the values this parser reads, made at the first that needs one;
    // the parser holds one reference on it.
    detail::Arena& arena();

    const char* begin_;
    const char* p_;
    const char* end_;
    int remaining_depth_ = 128;
    detail::Arena* arena_ = nullptr;
    std::string key_scratch_;
    std::string text_scratch_;
    // Values and members read but not yet placed in their array or object: values
    // in the arena, which hold no reference on it.
    detail::BitStack<Value> value_stack_;
    detail::BitStack<Object::Member> member_stack_;
    std::vector<uint64_t> prefixes_;  // of the keys of the object being finished
    // Key orders seen before, by their sequence of key prefixes.
    static constexpr size_t kShapeKeys = 24;
    static constexpr size_t kShapes = 128;
    struct Shape {
        uint32_t n = 0;
        uint64_t prefixes[kShapeKeys];
        uint8_t order[kShapeKeys];
    };
    std::unique_ptr<Shape[]> shapes_;
    std::vector<uint32_t> order_;
    // Short strings read lately. A slot holds a text and, apart, the last other
    // string that fell there: a string is shared once seen twice running, so that
    // strings read once (ids) never push out the ones that repeat. Strings are
    // compared by their bytes kept in the slot.
    static constexpr size_t kSharedTextMax = 16;
    static constexpr int kTextBits = 10;
    struct TextSlot {
        const std::string* text = nullptr;
        uint64_t a = 0, b = 0;
        uint64_t seen_a = 0, seen_b = 0;
        uint32_t n = 0, seen_n = UINT32_MAX;
    };
    std::unique_ptr<TextSlot[]> texts_;
    // Long keys read lately ("absoluteBoundingBox"), their bytes in the arena.
    static constexpr size_t kSharedKeyMax = 64;
    static constexpr int kKeyBits = 6;
    struct KeySlot {
        const char* bytes = nullptr;
        size_t n = 0;
    };
    std::unique_ptr<KeySlot[]> keys_;
    Key shared_key(std::string_view key);
    const std::string* shared_text(const char* s, size_t n);
    std::string error_message_;
    size_t error_offset_ = 0;
};

// Names a record type for `json_record` overloads.
template <class T>
struct Tag {};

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

namespace detail {

template <class T>
concept Record = requires { json_record(Tag<T>{}); };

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
bool read_value(Parser& p, T& out);

template <class T>
bool read_record(Parser& p, T& out) {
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
        }(std::make_index_sequence<n>{});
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
    }(std::make_index_sequence<n>{});
    return complete;
}

template <class T>
bool read_value(Parser& p, T& out) {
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

}  // namespace detail

// Reads the whole text as one T; only white space may follow it. Errors carry the
// reader's message and position, with no context of their own.
template <class T>
Result<T> read(std::string_view text) {
    Parser p(text);
    T out{};
    if (!detail::read_value(p, out) || !p.finish()) return std::unexpected<Error>(p.error());
    return out;
}

}  // namespace fenwix::json
