#include "support/json/value.h"

#include <algorithm>
#include <limits>
#include <new>
#include <numeric>

namespace fenwix::json {

Key::Key(std::string_view text) {
    if (text.size() <= kInline) {
        std::memset(raw_, 0, sizeof raw_);
        std::memcpy(raw_, text.data(), text.size());
        raw_[kMarker] = static_cast<unsigned char>(text.size());
        return;
    }
    new (this) Key(make_block(text, 1), text.size());
}

detail::SharedKey* Key::make_block(std::string_view text, size_t refs) {
    auto* block = new (::operator new(sizeof(detail::SharedKey) + text.size())) detail::SharedKey{{refs}};
    std::memcpy(block->bytes(), text.data(), text.size());
    return block;
}

void Key::release() noexcept {
    detail::SharedKey* block = heap_block();
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~SharedKey();
        ::operator delete(block);
    }
}

Key& Key::operator=(const Key& other) {
    if (this != &other) *this = Key(other);
    return *this;
}

Key& Key::operator=(Key&& other) noexcept {
    if (this != &other) {
        if (on_heap()) release();
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.raw_[kMarker] = 0;
    }
    return *this;
}

namespace {

// Byte order, as std::string compares.
bool key_less(const Key& a, std::string_view b) { return a.view() < b; }

}  // namespace

Object::Object(size_t capacity) { reserve(capacity); }

void Object::reserve(size_t capacity) {
    if (capacity <= (rep_ ? rep_->capacity : 0)) return;
    if (capacity > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    void* block = ::operator new(sizeof(Rep) + capacity * sizeof(Member));
    Rep* rep = static_cast<Rep*>(block);
    rep->size = 0;
    rep->capacity = static_cast<uint32_t>(capacity);
    Member* to = reinterpret_cast<Member*>(rep + 1);
    if (rep_) {
        Member* from = items();
        for (uint32_t i = 0; i < rep_->size; ++i) {
            new (to + i) Member(std::move(from[i]));
            from[i].~Member();
        }
        rep->size = rep_->size;
        ::operator delete(rep_);
    }
    rep_ = rep;
}

void Object::release() noexcept {
    if (!rep_) return;
    Member* m = items();
    for (uint32_t i = 0; i < rep_->size; ++i) m[i].~Member();
    ::operator delete(rep_);
    rep_ = nullptr;
}

void Object::push_sorted(Member&& m) {
    if (size() == (rep_ ? rep_->capacity : 0)) reserve(std::max<size_t>(4, size() * 2));
    new (items() + rep_->size) Member(std::move(m));
    ++rep_->size;
}

Object::Object(std::vector<Member> members) {
    reserve(members.size());
    // Readers usually hand over members that are already in order; check before sorting.
    bool ordered = true;
    for (size_t i = 1; i < members.size(); ++i) {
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
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return members[a].first.view() < members[b].first.view();
    });
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && members[order[i]].first.view() == members[order[i + 1]].first.view()) continue;
        push_sorted(std::move(members[order[i]]));
    }
}

Object::Object(const Object& other) {
    reserve(other.size());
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
        rep_ = std::exchange(other.rep_, nullptr);
    }
    return *this;
}

const Value* Object::find(std::string_view key) const {
    const Member* it = std::lower_bound(begin(), end(), key,
                                        [](const Member& m, std::string_view k) { return key_less(m.first, k); });
    if (it == end() || it->first.view() != key) return nullptr;
    return &it->second;
}

Value* Object::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::set(std::string key, Value value) {
    const Member* it = std::lower_bound(begin(), end(), std::string_view(key),
                                        [](const Member& m, std::string_view k) { return key_less(m.first, k); });
    size_t at = static_cast<size_t>(it - begin());
    if (it != end() && it->first.view() == key) {
        items()[at].second = std::move(value);
        return;
    }
    if (size() == (rep_ ? rep_->capacity : 0)) reserve(std::max<size_t>(4, size() * 2));
    // Open a slot at `at` by moving the tail up one place.
    Member* m = items();
    size_t n = rep_->size;
    if (at == n) {
        new (m + n) Member(Key(key), std::move(value));
    } else {
        new (m + n) Member(std::move(m[n - 1]));
        for (size_t i = n - 1; i > at; --i) m[i] = std::move(m[i - 1]);
        m[at] = Member(Key(key), std::move(value));
    }
    ++rep_->size;
}

bool operator==(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first.view() != y->first.view() || !(x->second == y->second)) return false;
    }
    return true;
}

namespace {

const Array& empty_array() {
    static const Array empty;
    return empty;
}

}  // namespace

Value::Value(json::Array a) : kind_(Kind::Array) { u_.a = a.empty() ? nullptr : new json::Array(std::move(a)); }

Value::Value(const Value& other) : kind_(Kind::Null) { copy_from(other); }

void Value::copy_from(const Value& other) {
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
}

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        if (kind_ >= Kind::String) destroy();
        std::memcpy(static_cast<void*>(&u_), &other.u_, sizeof u_);
        kind_ = other.kind_;
        other.kind_ = Kind::Null;
    }
    return *this;
}

void Value::destroy() noexcept {
    switch (kind_) {
        case Kind::String:
            if (u_.s->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete u_.s;
            break;
        case Kind::Array: delete u_.a; break;
        case Kind::Object: u_.o.~Object(); break;
        default: break;
    }
    kind_ = Kind::Null;
}

const Array* Value::as_array() const {
    if (kind_ != Kind::Array) return nullptr;
    return u_.a ? u_.a : &empty_array();
}

Array* Value::as_array() {
    if (kind_ != Kind::Array) return nullptr;
    if (!u_.a) u_.a = new json::Array();
    return u_.a;
}

bool operator==(const Value& a, const Value& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Kind::Null: return true;
        case Value::Kind::Bool: return a.u_.b == b.u_.b;
        case Value::Kind::Int: return a.u_.i == b.u_.i;
        case Value::Kind::UInt: return a.u_.u == b.u_.u;
        case Value::Kind::Double: return a.u_.d == b.u_.d;
        case Value::Kind::String: return a.u_.s == b.u_.s || a.u_.s->text == b.u_.s->text;
        case Value::Kind::Array: return *a.as_array() == *b.as_array();
        case Value::Kind::Object: return a.u_.o == b.u_.o;
    }
    return false;
}

std::optional<double> Value::as_double() const {
    switch (kind_) {
        case Kind::Int: return static_cast<double>(u_.i);
        case Kind::UInt: return static_cast<double>(u_.u);
        case Kind::Double: return u_.d;
        default: return std::nullopt;
    }
}

const Value* Value::get(std::string_view key) const {
    const json::Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

}  // namespace fenwix::json
