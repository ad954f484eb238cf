#include "support/json/value.h"

#include <algorithm>
#include <numeric>

namespace fenwix::json {
Object::Object(std::vector<Member> members) {
    // Readers usually hand over members that are already in order; check before sorting.
    bool ordered = true;
    for (size_t i = 1; i < members.size(); ++i) {
        if (!(members[i - 1].first < members[i].first)) {
            ordered = false;
            break;
        }
    }
    if (ordered) {
        members_ = std::move(members);
        return;
    }
    // Sort positions rather than members so that each member moves once; a stable
    // order of equal keys lets the last one of a run win.
    std::vector<uint32_t> order(members.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return members[a].first < members[b].first; });
    members_.reserve(members.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && members[order[i]].first == members[order[i + 1]].first) continue;
        members_.push_back(std::move(members[order[i]]));
    }
}

const Value* Object::find(std::string_view key) const {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, std::string_view k) { return std::string_view(m.first) < k; });
    if (it == members_.end() || it->first != key) return nullptr;
    return &it->second;
}

Value* Object::find(std::string_view key) {
    return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

void Object::set(std::string key, Value value) {
    auto it = std::lower_bound(members_.begin(), members_.end(), key,
                               [](const Member& m, const std::string& k) { return m.first < k; });
    if (it != members_.end() && it->first == key) {
        it->second = std::move(value);
        return;
    }
    members_.insert(it, Member(std::move(key), std::move(value)));
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

std::optional<double> Value::as_double() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
        case Kind::UInt: return static_cast<double>(std::get<uint64_t>(v_));
        case Kind::Double: return std::get<double>(v_);
        default: return std::nullopt;
    }
}

const Value* Value::get(std::string_view key) const {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

}  // namespace fenwix::json
