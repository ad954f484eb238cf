// The memory of one parsed document: values, members and texts placed one after
// another in blocks of 2 MiB, handed out by bumping a pointer and given back all at
// once. Internal to the JSON reader and the values it makes (see value.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json/value.h"

namespace fenwix::json::detail {

class Arena {
public:
    // Every block starts at a multiple of its size, with the owning arena's address
    // at its start, so the arena of any memory it handed out is found from the
    // memory's address alone: values need no room for it.
    static constexpr size_t kBlock = size_t{2} << 20;

    // A new arena holding one reference, its caller's.
    static Arena* create();

    // The arena that handed out `p` (the start of an allocation).
    static Arena* of(const void* p) noexcept {
        return *reinterpret_cast<Arena* const*>(reinterpret_cast<uintptr_t>(p) & ~(kBlock - 1));
    }

    // The bytes of the blocks that live arenas hold, for the benchmarks' figures.
    static size_t bytes_held() noexcept;

    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }

    // `bytes` of memory aligned to 8, valid until the arena goes; throws
    // std::bad_alloc when the system has no more.
    void* allocate(size_t bytes) {
        bytes = (bytes + 7) & ~size_t{7};
        if (bytes <= static_cast<size_t>(limit_ - cursor_)) {
            void* p = cursor_;
            cursor_ += bytes;
            return p;
        }
        return allocate_slow(bytes);
    }

    // A string made in the arena; the bytes of a long one, which the string keeps
    // outside, are given back with the arena.
    const std::string* make_string(std::string_view text);
    // An array of the `n` values at `values`, taken over bit for bit: values of the
    // reader's, in this arena, which need no destruction.
    Array* make_array(Value* values, size_t n);

private:
    Arena() = default;
    ~Arena() = default;
    void* allocate_slow(size_t bytes);
    void destroy() noexcept;

    std::atomic<size_t> refs_{1};
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    // The blocks mapped (address, size), the first holding the arena itself.
    std::vector<std::pair<void*, size_t>> blocks_;
    std::vector<std::string*> long_strings_;
    std::vector<Array*> arrays_;
};

}  // namespace fenwix::json::detail
