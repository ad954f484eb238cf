// A raw JSON value: the dynamic tree in which Figma's layer trees are kept.
// Objects hold each key once and present their keys in ascending byte order;
// numbers without fraction or exponent that fit in 64 bits stay integers.
//
// A value takes 16 bytes: numbers, booleans and objects sit in place, strings and
// non-empty arrays behind one pointer. A layer tree is millions of small values,
// so their size is most of the memory a parsed answer takes. Strings never change
// once made, so copies of a value share them (as the reader does for repeated
// short strings, which a layer tree is full of: "SOLID", "NORMAL", "SCALE").
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwix::json {

class Value;
class Parser;
using Array = std::vector<Value>;

namespace detail {

// The text of a string value and the number of values that share it.
struct SharedText {
    std::atomic<size_t> refs;
    std::string text;
};

// The bytes of a long key follow this count of the keys that share them.
struct SharedKey {
    std::atomic<size_t> refs;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

}  // namespace detail

// The key of an object member: up to 15 bytes in place, longer ones on the heap,
// shared between copies.
class Key {
public:
    Key() noexcept { raw_[kMarker] = 0; }
    Key(std::string_view text);
    Key(const std::string& text) : Key(std::string_view(text)) {}
    Key(const char* text) : Key(std::string_view(text)) {}
    Key(const Key& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        if (on_heap()) heap_block()->refs.fetch_add(1, std::memory_order_relaxed);
    }
    Key(Key&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kMarker] = 0;
    }
    Key& operator=(const Key& other);
    Key& operator=(Key&& other) noexcept;
    ~Key() {
        if (on_heap()) release();
    }

    size_t size() const { return on_heap() ? heap_size() : raw_[kMarker]; }
    const char* data() const { return on_heap() ? heap_block()->bytes() : reinterpret_cast<const char*>(raw_); }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }

    friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
    friend std::string operator+(const Key& a, std::string_view b) {
        std::string out(a.view());
        out += b;
        return out;
    }

private:
    friend class Parser;
    // For the reader: `text` lies in a buffer that stays readable for `readable`
    // bytes from its start, so a short key can be copied sixteen bytes at once.
    Key(std::string_view text, size_t readable) {
        if (text.size() <= kInline && readable >= sizeof raw_) {
            std::memcpy(raw_, text.data(), sizeof raw_);
            raw_[kMarker] = static_cast<unsigned char>(text.size());
        } else {
            new (this) Key(text);
        }
    }
    // Takes over one reference to `block`, which holds `size` (> 15) bytes.
    Key(detail::SharedKey* block, size_t size) noexcept {
        uint64_t n = static_cast<uint64_t>(size) | kHeapBit;
        std::memcpy(raw_, &block, sizeof block);
        std::memcpy(raw_ + 8, &n, sizeof n);
    }
    void release() noexcept;
    // A block holding `text` with `refs` references.
    static detail::SharedKey* make_block(std::string_view text, size_t refs);

    static_assert(std::endian::native == std::endian::little, "the heap mark is the top bit of the size's last byte");
    static constexpr size_t kInline = 15;
    static constexpr size_t kMarker = 15;
    static constexpr uint64_t kHeapBit = uint64_t{1} << 63;

    // In place: the bytes, then their count in the last byte (so data() always has
    // at least eight readable bytes, which the reader relies on). On the heap: the
    // pointer, then the size with its top bit set (so the last byte is >= 0x80).
    bool on_heap() const { return raw_[kMarker] & 0x80; }
    detail::SharedKey* heap_block() const {
        detail::SharedKey* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    size_t heap_size() const {
        uint64_t n;
        std::memcpy(&n, raw_ + 8, sizeof n);
        return static_cast<size_t>(n & ~kHeapBit);
    }

    alignas(8) unsigned char raw_[16];
};

// Members sorted by key (byte order), each key once.
class Object {
public:
    using Member = std::pair<Key, Value>;
    using const_iterator = const Member*;

    Object() noexcept = default;
    // Takes members in any order; a repeated key keeps its last value.
    explicit Object(std::vector<Member> members);
    Object(const Object& other);
    Object(Object&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object() { release(); }

    // The member's value, or nullptr when the key is absent.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Inserts or replaces, keeping the order.
    void set(std::string key, Value value);

    const_iterator begin() const;
    const_iterator end() const;
    size_t size() const { return rep_ ? rep_->size : 0; }
    bool empty() const { return size() == 0; }

    friend bool operator==(const Object&, const Object&);

private:
    friend class Parser;
    // One block: this header, then `capacity` member slots of which `size` are built.
    struct Rep {
        uint32_t size;
        uint32_t capacity;
    };
    // Room for `capacity` members, for `push_sorted`.
    explicit Object(size_t capacity);
    // Appends a member the caller knows to sort after every present one.
    void push_sorted(Member&& m);
    // push_sorted when room for the member was reserved.
    void append_reserved(Member&& m);
    Member* items() const;
    void reserve(size_t capacity);
    void release() noexcept;
    // A block holding `text` with `refs` references.
    static detail::SharedKey* make_block(std::string_view text, size_t refs);

    Rep* rep_ = nullptr;
};

class Value {
public:
    enum class Kind : uint8_t { Null, Bool, Int, UInt, Double, String, Array, Object };

    Value() noexcept : kind_(Kind::Null) { u_.i = 0; }
    Value(std::nullptr_t) noexcept : Value() {}
    Value(bool b) noexcept : kind_(Kind::Bool) {
        u_.i = 0;
        u_.b = b;
    }
    Value(int64_t i) noexcept : kind_(Kind::Int) { u_.i = i; }
    Value(uint64_t u) noexcept : kind_(Kind::UInt) { u_.u = u; }
    Value(int i) noexcept : Value(static_cast<int64_t>(i)) {}
    Value(double d) noexcept : kind_(Kind::Double) { u_.d = d; }
    Value(std::string s) : kind_(Kind::String) { u_.s = new detail::SharedText{{1}, std::move(s)}; }
    Value(const char* s) : Value(std::string(s)) {}
    Value(json::Array a);
    Value(json::Object o) noexcept : kind_(Kind::Object) { new (&u_.o) json::Object(std::move(o)); }
    Value(const Value& other);
    Value(Value&& other) noexcept : kind_(other.kind_) {
        std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
        other.kind_ = Kind::Null;
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value() {
        if (kind_ >= Kind::String) destroy();
    }

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Double; }

    // Typed views: nullptr / nullopt when the value is of another kind.
    const bool* as_bool() const { return kind_ == Kind::Bool ? &u_.b : nullptr; }
    const int64_t* as_int() const { return kind_ == Kind::Int ? &u_.i : nullptr; }
    const uint64_t* as_uint() const { return kind_ == Kind::UInt ? &u_.u : nullptr; }
    const std::string* as_string() const { return kind_ == Kind::String ? &u_.s->text : nullptr; }
    const json::Array* as_array() const;
    json::Array* as_array();
    const json::Object* as_object() const { return kind_ == Kind::Object ? &u_.o : nullptr; }
    json::Object* as_object() { return kind_ == Kind::Object ? &u_.o : nullptr; }
    // Any number kind as a double.
    std::optional<double> as_double() const;

    // An object member, or nullptr when this is not an object or the key is absent.
    const Value* get(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Parser;
    // Takes over one reference to `text`.
    explicit Value(detail::SharedText* text) noexcept : kind_(Kind::String) { u_.s = text; }
    void destroy() noexcept;
    void copy_from(const Value& other);

    // An empty array is held as a null pointer; it gets a heap vector once mutated.
    union Payload {
        Payload() {}
        ~Payload() {}
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        detail::SharedText* s;
        json::Array* a;
        json::Object o;
    } u_;
    Kind kind_;
};

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Object::Member) == 32);

inline Object::Member* Object::items() const {
    return rep_ ? reinterpret_cast<Member*>(rep_ + 1) : nullptr;
}
inline void Object::append_reserved(Member&& m) { new (items() + rep_->size++) Member(std::move(m)); }
inline Object::const_iterator Object::begin() const { return items(); }
inline Object::const_iterator Object::end() const { return items() + size(); }

}  // namespace fenwix::json
