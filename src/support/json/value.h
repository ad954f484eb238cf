// A raw JSON value: the dynamic tree in which Figma's layer trees are kept.
// Objects hold each key once and present their keys in ascending byte order;
// numbers without fraction or exponent that fit in 64 bits stay integers.
//
// A value takes 16 bytes: numbers, booleans and objects sit in place, strings and
// non-empty arrays behind one pointer. A layer tree is millions of small values,
// so their size is most of the memory a parsed answer takes.
//
// A parsed document lives in an arena of its own (detail::Arena): its values,
// members and texts are placed one after another in large blocks, so that reading
// costs a pointer bump per value and freeing the document costs a few unmaps rather
// than a call per value. The values outside the arena that refer into it (the parse
// result, copies of its parts) each hold a reference on the arena, which lives until
// the last of them goes. A copy of a part is therefore cheap and shares the part;
// the first change through a non-const accessor gives the changed value its own
// copy of that one level, so that values still behave as independent copies.
// Strings never change once made, so copies of a value share them.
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
using Array = std::vector<Value>;

namespace detail {

// The text of a string value made outside a parse, and the number of values that
// share it.
struct SharedText {
    std::atomic<size_t> refs;
    std::string text;
};

// The bytes of a long key follow this count of the keys that share them.
struct SharedKey {
    std::atomic<size_t> refs;
    char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

class Arena;
class Parser;

// For the reader: builds a value from another's bits, leaving the other null, with
// no change to any count.
struct Transfer {};

}  // namespace detail

// The key of an object member: up to 15 bytes in place, longer ones on the heap,
// shared between copies, or, inside a parsed document, in its arena.
class Key {
public:
    Key() noexcept { raw_[kMarker] = 0; }
    Key(std::string_view text);
    Key(const std::string& text) : Key(std::string_view(text)) {}
    Key(const char* text) : Key(std::string_view(text)) {}
    Key(const Key& other);
    // A key in an arena stays there: only the reader moves such keys.
    Key(Key&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kMarker] = 0;
    }
    Key& operator=(const Key& other);
    Key& operator=(Key&& other) noexcept;
    ~Key() {
        if (counted()) release();
    }

    size_t size() const { return outside() ? outside_size() : raw_[kMarker]; }
    const char* data() const { return outside() ? outside_bytes() : reinterpret_cast<const char*>(raw_); }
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
    friend class detail::Parser;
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
    // Refers to `size` (> 15) bytes at `bytes`: a SharedKey's (taking over one
    // reference) or an arena's (`in_arena`).
    Key(const char* bytes, size_t size, bool in_arena) noexcept {
        uint64_t n = static_cast<uint64_t>(size) | kOutsideBit | (in_arena ? kArenaBit : 0);
        std::memcpy(raw_, &bytes, sizeof bytes);
        std::memcpy(raw_ + 8, &n, sizeof n);
    }
    void release() noexcept;
    // A block holding `text` with `refs` references.
    static detail::SharedKey* make_block(std::string_view text, size_t refs);

    static_assert(std::endian::native == std::endian::little, "the marks are the top bits of the size's last byte");
    static constexpr size_t kInline = 15;
    static constexpr size_t kMarker = 15;
    static constexpr uint64_t kOutsideBit = uint64_t{1} << 63;
    static constexpr uint64_t kArenaBit = uint64_t{1} << 62;

    // In place: the bytes, then their count in the last byte (so data() always has
    // at least eight readable bytes, which the reader relies on). Outside: the
    // pointer to the bytes, then the size with its top bit set (so the last byte is
    // >= 0x80) and the next one when the bytes are an arena's.
    bool outside() const { return raw_[kMarker] & 0x80; }
    bool counted() const { return (raw_[kMarker] & 0xC0) == 0x80; }
    const char* outside_bytes() const {
        const char* p;
        std::memcpy(&p, raw_, sizeof p);
        return p;
    }
    detail::SharedKey* shared_block() const {
        return reinterpret_cast<detail::SharedKey*>(const_cast<char*>(outside_bytes())) - 1;
    }
    size_t outside_size() const {
        uint64_t n;
        std::memcpy(&n, raw_ + 8, sizeof n);
        return static_cast<size_t>(n & ~(kOutsideBit | kArenaBit));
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
    friend class Value;
    friend class detail::Parser;
    // One block: this header, then `capacity` member slots of which `size` are built.
    // A block in an arena is marked in its capacity and belongs to the arena.
    struct Rep {
        uint32_t size;
        uint32_t capacity;
    };
    static constexpr uint32_t kArenaRep = uint32_t{1} << 31;
    bool in_arena() const { return rep_ && (rep_->capacity & kArenaRep); }
    uint32_t capacity() const { return rep_ ? rep_->capacity & ~kArenaRep : 0; }
    // Takes over a block the reader built in an arena.
    explicit Object(Rep* rep) noexcept : rep_(rep) {}
    // Appends a member the caller knows to sort after every present one.
    void push_sorted(Member&& m);
    Member* items() const;
    void reserve(size_t capacity);
    // An arena's block replaced by a block of our own with copies of its members.
    void own();
    void release() noexcept;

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
    Value(const Value& other) : kind_(Kind::Null) { copy_from(other); }
    // A value inside an arena is not taken from but shared, so the document it
    // belongs to stays whole; any other value is taken over.
    Value(Value&& other) noexcept : kind_(Kind::Null) { take(other); }
    Value(detail::Transfer, Value& from) noexcept : kind_(from.kind_), flags_(from.flags_) {
        std::memcpy(static_cast<void*>(&u_), &from.u_, sizeof u_);
        from.kind_ = Kind::Null;
        from.flags_ = 0;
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
    const std::string* as_string() const {
        if (kind_ != Kind::String) return nullptr;
        return flags_ ? u_.arena_text : &u_.s->text;
    }
    const json::Array* as_array() const {
        if (kind_ != Kind::Array) return nullptr;
        return u_.a ? u_.a : &empty_array();
    }
    json::Array* as_array();
    const json::Object* as_object() const { return kind_ == Kind::Object ? &u_.o : nullptr; }
    json::Object* as_object();
    // Any number kind as a double.
    std::optional<double> as_double() const {
        switch (kind_) {
            case Kind::Int: return static_cast<double>(u_.i);
            case Kind::UInt: return static_cast<double>(u_.u);
            case Kind::Double: return u_.d;
            default: return std::nullopt;
        }
    }

    // An object member, or nullptr when this is not an object or the key is absent.
    const Value* get(std::string_view key) const;

    friend bool operator==(const Value& a, const Value& b);

private:
    friend class detail::Parser;
    friend class Object;
    // flags_: the payload lies in an arena (kArena), and this value holds one
    // reference on that arena (kCounted). A value in an arena holds none.
    static constexpr uint8_t kArena = 1;
    static constexpr uint8_t kCounted = 2;

    // For the reader: values whose payload it placed in an arena.
    static Value in_arena(const std::string* text) noexcept {
        Value v;
        v.kind_ = Kind::String;
        v.flags_ = kArena;
        v.u_.arena_text = text;
        return v;
    }
    static Value in_arena(json::Array* items) noexcept {
        Value v;
        v.kind_ = Kind::Array;
        v.flags_ = kArena;
        v.u_.a = items;
        return v;
    }
    static Value in_arena(json::Object::Rep* rep) noexcept {
        Value v;
        v.kind_ = Kind::Object;
        v.flags_ = kArena;
        new (&v.u_.o) json::Object(rep);
        return v;
    }
    // The other's payload as this one's (this holds none): see the move constructor.
    void take(Value& other) noexcept {
        std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
        kind_ = other.kind_;
        flags_ = other.flags_;
        if (flags_ == kArena) {
            flags_ = kArena | kCounted;
            retain();
        } else {
            other.kind_ = Kind::Null;
            other.flags_ = 0;
        }
    }
    // Makes a value of the reader's its caller's: it then holds a reference on the
    // arena, when it refers into one.
    void hand_out() noexcept {
        if (flags_ == kArena) {
            flags_ = kArena | kCounted;
            retain();
        }
    }

    static const json::Array& empty_array();
    detail::Arena* arena() const noexcept;
    void retain() const noexcept;
    void destroy() noexcept;
    void copy_from(const Value& other);
    // Replaces an arena's array or object by one of this value's own.
    void own();

    // An empty array is held as a null pointer; it gets a heap vector once mutated.
    union Payload {
        Payload() {}
        ~Payload() {}
        bool b;
        int64_t i;
        uint64_t u;
        double d;
        detail::SharedText* s;
        const std::string* arena_text;
        json::Array* a;
        json::Object o;
    } u_;
    Kind kind_;
    uint8_t flags_ = 0;
};

static_assert(sizeof(Value) == 16);
static_assert(sizeof(Object::Member) == 32);

inline Object::Member* Object::items() const { return rep_ ? reinterpret_cast<Member*>(rep_ + 1) : nullptr; }
inline Object::const_iterator Object::begin() const { return items(); }
inline Object::const_iterator Object::end() const { return items() + size(); }

}  // namespace fenwix::json
