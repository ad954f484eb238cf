// A raw JSON value: the dynamic tree in which Figma's layer trees are kept.
// Objects hold each key once and present their keys in ascending byte order;
// numbers without fraction or exponent that fit in 64 bits stay integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fenwix::json {

class Value;
class Parser;
using Array = std::vector<Value>;

// Members sorted by key (byte order), each key once.
class Object {
public:
    using Member = std::pair<std::string, Value>;
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;
    // Takes members in any order; a repeated key keeps its last value.
    explicit Object(std::vector<Member> members);

    // The member's value, or nullptr when the key is absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Inserts or replaces, keeping the order.
    void set(std::string key, Value value);

    const_iterator begin() const { return members_.begin(); }
    const_iterator end() const { return members_.end(); }
    size_t size() const { return members_.size(); }
    bool empty() const { return members_.empty(); }

    friend bool operator==(const Object&, const Object&);

private:
    friend class Parser;
    struct Sorted {};
    // For the reader, which hands over members already sorted and unique.
    Object(std::vector<Member> members, Sorted) : members_(std::move(members)) {}

    std::vector<Member> members_;
};

class Value {
public:
    enum class Kind { Null, Bool, Int, UInt, Double, String, Array, Object };
    using Storage = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, Array, Object>;

    Value() : v_(nullptr) {}
    Value(std::nullptr_t) : v_(nullptr) {}
    Value(bool b) : v_(b) {}
    Value(int64_t i) : v_(i) {}
    Value(uint64_t u) : v_(u) {}
    Value(int i) : v_(static_cast<int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_number() const { return kind() == Kind::Int || kind() == Kind::UInt || kind() == Kind::Double; }

    // Typed views: nullptr / nullopt when the value is of another kind.
    const bool* as_bool() const { return std::get_if<bool>(&v_); }
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }
    // Any number kind as a double.
    std::optional<double> as_double() const;

    // An object member, or nullptr when this is not an object or the key is absent.
    const Value* get(std::string_view key) const;

    const Storage& storage() const { return v_; }
    Storage& storage() { return v_; }

    friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

private:
    Storage v_;
};

}  // namespace fenwix::json
