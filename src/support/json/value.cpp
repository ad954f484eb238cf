/*
 * Stores JSON keys, objects and values with shared or arena-backed storage. A Key holds short text
 * inline or points at a reference-counted block or at arena bytes. An Object keeps its members
 * sorted by key in one block, a Rep header followed by the members, which is either on the heap or
 * inside an arena. A Value is a tagged union whose `flags_` mark parts that belong to a parsed
 * document. Mutating calls first run `own()` to copy arena-backed parts onto the heap, so a
 * document's arena is never changed in place.
 */
#include "support/json/value.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>
#include <tuple>

#include "support/json/arena.h"

namespace fenwix::json {

// Text of up to kInline bytes lives in `raw_`, zero-padded, with its length in byte kMarker; for
// example "id" gives 'i','d',0… with marker 2. Longer text is copied into a block holding one
// reference, and the other constructor is placement-constructed over this one to refer to it.
Key::Key(std::string_view text) {
    if (text.size() <= kInline) {
        std::memset(raw_, 0, sizeof raw_);
        std::memcpy(raw_, text.data(), text.size());
        raw_[kMarker] = static_cast<unsigned char>(text.size());
        return;
    }
    new (this) Key(make_block(text, 1)->bytes(), text.size(), false);
}

// Inline keys are copied byte for byte, while a counted block is shared by adding one reference.
Key::Key(const Key& other) {
    if (other.outside() && !other.counted()) {
        // An arena's bytes may not outlive it: the copy gets its own.
        new (this) Key(other.view());
        return;
    }
    std::memcpy(raw_, other.raw_, sizeof raw_);
    // Relaxed order suffices for the increment because `other` already holds a reference that
    // keeps the block alive.
    if (counted()) shared_block()->refs.fetch_add(1, std::memory_order_relaxed);
}

// One allocation holds the SharedKey header and the text right after it. No terminating NUL is
// written, so the text is read only through its stored size.
detail::SharedKey* Key::make_block(std::string_view text, size_t refs) {
    auto* block = new (::operator new(sizeof(detail::SharedKey) + text.size())) detail::SharedKey{{refs}};
    std::memcpy(block->bytes(), text.data(), text.size());
    return block;
}

void Key::release() noexcept {
    detail::SharedKey* block = shared_block();
    // Only the holder that drops the count from 1 to 0 frees the block. acq_rel makes every
    // earlier use by other holders happen before the delete.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~SharedKey();
        ::operator delete(block);
    }
}

Key& Key::operator=(const Key& other) {
    // Copying into a temporary and then move-assigning reuses the copy constructor's rule that
    // arena text gets its own block.
    if (this != &other) *this = Key(other);
    return *this;
}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        // Our own counted reference is dropped before its bytes are overwritten, or the block
        // would leak.
        if (counted()) release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        // A zero marker is the inline layout's empty text, so `other` no longer refers to the
        // block and its destructor will not release it.
        other.raw_[kMarker] = 0;
    }
    return *this;
}

namespace {

// Byte order, as std::string compares.
bool key_less(const Key& a, std::string_view b) { return a.view() < b; }

}  // namespace

// `own()` runs first so an arena block is never grown in place. Each member's key is moved and its
// value rebuilt with the Transfer tag, then the old member is destroyed. The new size is set only
// after the loop.
void Object::reserve(size_t capacity) {
    own();
    if (capacity <= this->capacity()) return;
    if (capacity >= kArenaRep) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Rep) + capacity * sizeof(Member));
    Rep* rep = static_cast<Rep*>(block);
    rep->size = 0;
    rep->capacity = static_cast<uint32_t>(capacity);
    Member* to = reinterpret_cast<Member*>(rep + 1);
    if (rep_) {
        Member* from = items();
        for (uint32_t i = 0; i < rep_->size; ++i) {
            new (to + i) Member(std::piecewise_construct, std::forward_as_tuple(std::move(from[i].first)),
                                std::forward_as_tuple(detail::Transfer{}, from[i].second));
            from[i].~Member();
        }
        rep->size = rep_->size;
        ::operator delete(rep_);
    }
    rep_ = rep;
}

void Object::own() {
    if (!in_arena()) return;
    // The copy constructor puts the members on the heap, and its rep is stolen. The old arena rep
    // is dropped without being freed because the arena gives it back.
    Object mine(*this);
    rep_ = std::exchange(mine.rep_, nullptr);
}

void Object::release() noexcept {
    if (!rep_) return;
    // An arena's block is the arena's to give back.
    if (!in_arena()) {
        Member* m = items();
        for (uint32_t i = 0; i < rep_->size; ++i) m[i].~Member();
        ::operator delete(rep_);
    }
    rep_ = nullptr;
}

// Appends without checking order, so callers must push keys in increasing order. Capacity grows
// 0→4→8→16.
void Object::push_sorted(Member&& m) {
    if (size() == capacity()) reserve(std::max<size_t>(4, size() * 2));
    new (items() + rep_->size) Member(std::move(m));
    ++rep_->size;
}

Object::Object(std::vector<Member> members) {
    reserve(members.size());
    // Readers usually hand over members that are already in order; check before sorting.
    bool ordered = true;
    for (size_t i = 1; i < members.size(); ++i) {
        // The check requires strictly increasing keys, so any duplicate key sends the input to the
        // sorting path.
        if (!(members[i - 1].first.view() < members[i].first.view())) {
            ordered = false;
            break;
        }
    }
    if (ordered) {
        for (Member& m : members) push_sorted(std::move(m));
        return;
    }
    // Sort positions rather than members so that each member moves once; a stable
    // order of equal keys lets the last one of a run win.
    std::vector<uint32_t> order(members.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].first.view() < members[b].first.view(); });
    for (size_t i = 0; i < order.size(); ++i) {
        // For example, input keys b,a,b give order [1,0,2]. Then a is pushed, the first b is
        // skipped because the next key equals it, and the last b is pushed.
        if (i + 1 < order.size() && members[order[i]].first.view() == members[order[i + 1]].first.view()) continue;
        push_sorted(std::move(members[order[i]]));
    }
}

Object::Object(const Object& other) {
    if (other.empty()) return;
    // Capacity equals size exactly, and an empty source leaves `rep_` null.
    void* block = ::operator new(sizeof(Rep) + other.size() * sizeof(Member));
    rep_ = static_cast<Rep*>(block);
    rep_->size = 0;
    rep_->capacity = static_cast<uint32_t>(other.size());
    try {
        for (const Member& m : other) {
            new (items() + rep_->size) Member(m);
            ++rep_->size;
        }
    } catch (...) {
        release();  // no destructor runs for a constructor that throws
        throw;
    }
}

Object& Object::operator=(const Object& other) {
    if (this != &other) *this = Object(other);
    return *this;
}

Object& Object::operator=(Object&& other) noexcept {
    if (this != &other) {
        release();
        // Taking the pointer leaves `other` empty, with a null rep.
        rep_ = std::exchange(other.rep_, nullptr);
    }
    return *this;
}

const Value* Object::find(std::string_view key) const {
    // Binary search is correct only because every constructor and `set` keep the keys sorted.
    const Member* it =
        std::lower_bound(begin(), end(), key, [](const Member& m, std::string_view k) { return key_less(m.first, k); });
    if (it == end() || it->first.view() != key) return nullptr;
    return &it->second;
}

Value* Object::find(std::string_view key) {
    own();  // the caller may change what it finds
    return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::set(std::string key, Value value) {
    own();
    const Member* it = std::lower_bound(begin(), end(), std::string_view(key),
                                        [](const Member& m, std::string_view k) { return key_less(m.first, k); });
    // An index rather than the pointer is kept, because `reserve` below may move the members to a
    // new block.
    size_t at = static_cast<size_t>(it - begin());
    if (it != end() && it->first.view() == key) {
        items()[at].second = std::move(value);
        return;
    }
    if (size() == capacity()) reserve(std::max<size_t>(4, size() * 2));
    // Open a slot at `at` by moving the tail up one place.
    Member* m = items();
    size_t n = rep_->size;
    if (at == n) {
        new (m + n) Member(Key(key), std::move(value));
    } else {
        new (m + n) Member(std::move(m[n - 1]));
        // For example, with keys a,c, `set("b")` gives at=1 and n=2. c is move-constructed into
        // slot 2, the loop does nothing, and slot 1 becomes b.
        for (size_t i = n - 1; i > at; --i) m[i] = std::move(m[i - 1]);
        m[at] = Member(Key(key), std::move(value));
    }
    ++rep_->size;
}

bool operator==(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    // Since both sides are sorted, a pairwise walk decides equality regardless of insertion order.
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first.view() != y->first.view() || !(x->second == y->second)) return false;
    }
    return true;
}

const Array& Value::empty_array() {
    static const Array empty;
    return empty;
}

// An empty array is stored as a null pointer, and the non-const `as_array` allocates one when
// first asked.
Value::Value(json::Array a) : kind_(Kind::Array) { u_.a = a.empty() ? nullptr : new json::Array(std::move(a)); }

detail::Arena* Value::arena() const noexcept {
    // Each kind's storage pointer lies inside the arena block, so any of them identifies the
    // arena.
    const void* p = kind_ == Kind::String  ? static_cast<const void*>(u_.arena_text)
                    : kind_ == Kind::Array ? static_cast<const void*>(u_.a)
                                           : static_cast<const void*>(u_.o.rep_);
    return detail::Arena::of(p);
}

void Value::retain() const noexcept { arena()->retain(); }

void Value::copy_from(const Value& other) {
    // A source with flags set shares its bits with the document, marks the copy counted and
    // retains the arena. Heap strings are shared by reference count, while arrays and objects are
    // deep-copied.
    if (other.flags_) {
        // A part of a parsed document is shared with it.
        std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
        kind_ = other.kind_;
        flags_ = kArena | kCounted;
        retain();
        return;
    }
    switch (other.kind_) {
        case Kind::String:
            u_.s = other.u_.s;
            u_.s->refs.fetch_add(1, std::memory_order_relaxed);
            break;
        case Kind::Array: u_.a = other.u_.a ? new json::Array(*other.u_.a) : nullptr; break;
        case Kind::Object: new (&u_.o) json::Object(other.u_.o); break;
        default: std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_); break;
    }
    kind_ = other.kind_;
    flags_ = 0;
}

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        // Only kinds from String upward own storage, so scalars skip `destroy`.
        if (kind_ >= Kind::String) destroy();
        take(other);
    }
    return *this;
}

void Value::destroy() noexcept {
    // An uncounted arena part holds no reference, so there is nothing to give back.
    if (flags_) {
        if (flags_ & kCounted) arena()->release();
    } else {
        switch (kind_) {
            case Kind::String:
                if (u_.s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.s;
                break;
            case Kind::Array: delete u_.a; break;
            case Kind::Object: u_.o.~Object(); break;
            default: break;
        }
    }
    kind_ = Kind::Null;
    flags_ = 0;
}

void Value::own() {
    // Strings stay shared even when they come from an arena.
    if (!flags_ || kind_ == Kind::String) return;
    const bool counted = flags_ & kCounted;
    detail::Arena* arena = this->arena();
    // Copy first: the copy's parts hold their own references on the arena.
    if (kind_ == Kind::Array) {
        u_.a = new json::Array(*u_.a);
    } else {
        json::Object mine(u_.o);
        u_.o.rep_ = std::exchange(mine.rep_, nullptr);
    }
    flags_ = 0;
    // The release comes after the copy because releasing first could free the arena the copy still
    // reads from.
    if (counted) arena->release();
}

json::Array* Value::as_array() {
    if (kind_ != Kind::Array) return nullptr;
    own();
    if (!u_.a) u_.a = new json::Array();
    return u_.a;
}

json::Object* Value::as_object() {
    if (kind_ != Kind::Object) return nullptr;
    own();
    return &u_.o;
}

bool operator==(const Value& a, const Value& b) {
    // Int 1 and UInt 1 are unequal because kinds differ. Doubles use ==, so NaN never equals
    // itself and 0.0 equals -0.0.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.u_.b == b.u_.b;
        case Value::Kind::Int: return a.u_.i == b.u_.i;
        case Value::Kind::UInt: return a.u_.u == b.u_.u;
        case Value::Kind::Double: return a.u_.d == b.u_.d;
        case Value::Kind::String: {
            const std::string* x = a.as_string();
            const std::string* y = b.as_string();
            // The same pointer means the same string, so the content comparison is skipped.
            return x == y || *x == *y;
        }
        case Value::Kind::Array: return *a.as_array() == *b.as_array();
        case Value::Kind::Object: return a.u_.o == b.u_.o;
    }
    return false;
}

// Returns null both for non-objects and for missing keys.
const Value* Value::get(std::string_view key) const {
    const json::Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

}  // namespace fenwix::json
