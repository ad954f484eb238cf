// The JSON reader's engine: the cursor of cursor.h and the building of raw values,
// with the tables that make reading a large answer quick. Internal to reader.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/arena.h"
#include "support/json/reader.h"
#include "support/json/value.h"

namespace fenwix::json::detail {

// A stack of the values and members read but not yet placed in their array or
// object. They lie in the arena and hold no reference on it (a move would give them
// one) and own nothing else, so the stack moves them by copying their bytes when it
// grows and drops them without destroying them.
template <class T>
class PendingStack {
public:
    PendingStack() = default;
    PendingStack(const PendingStack&) = delete;
    PendingStack& operator=(const PendingStack&) = delete;
    ~PendingStack() { ::operator delete(bytes_); }

    size_t size() const { return size_; }
    T* data() { return std::launder(reinterpret_cast<T*>(bytes_)); }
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

// A cursor that also reads raw values: every cursor is one of these.
class Parser final : public Cursor {
public:
    explicit Parser(std::string_view text) : Cursor(text) {}
    ~Parser();

    // Any JSON value as a raw value (Cursor::parse_value).
    bool parse_raw(Value& out);

private:
    struct RootSink;
    struct ElementSink;
    struct MemberSink;
    template <class Sink>
    bool parse_into(Sink& sink);
    Object::Rep* take_members(size_t base);

    // The arena of the values this parser reads, made at the first that needs one;
    // the parser holds one reference on it.
    Arena& arena();
    // How many bytes of the text follow `at`, or 0 when `at` is not in the text.
    size_t readable_from(const char* at) const {
        return at >= begin_ && at < end_ ? static_cast<size_t>(end_ - at) : 0;
    }
    Key shared_key(std::string_view key);
    const std::string* shared_text(const char* s, size_t n);

    Arena* arena_ = nullptr;
    std::string text_scratch_;
    // Values in the arena, which hold no reference on it.
    PendingStack<Value> value_stack_;
    PendingStack<Object::Member> member_stack_;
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
};

}  // namespace fenwix::json::detail
