#include "support/json/arena.h"

#include <sys/mman.h>

#include <atomic>

#include <cstring>
#include <mutex>
#include <new>

namespace fenwix::json::detail {
namespace {

// Room at the start of every block for the owner's address.
constexpr size_t kHeader = 16;
// Larger allocations get blocks of their own, so that little room is left unused.
constexpr size_t kLargest = Arena::kBlock / 8;

// `bytes` (a multiple of the block size) of fresh memory starting at a multiple of
// the block size: mapped with room to spare, and the spare cut off again.
void* map_block(size_t bytes) {
    const size_t span = bytes + Arena::kBlock;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto base = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (base + Arena::kBlock - 1) & ~(Arena::kBlock - 1);
    if (start > base) ::munmap(mapped, start - base);
    if (const uintptr_t end = start + bytes; end < base + span) {
        ::munmap(reinterpret_cast<void*>(end), base + span - end);
    }
    return reinterpret_cast<void*>(start);
}

// Blocks of arenas that went, kept for the next ones: a process reads its answers
// one after another, and fresh memory costs the kernel zeroing it and the machine a
// fault per page. At most kKeptBytes are kept; the rest goes back to the system.
constexpr size_t kKeptBytes = size_t{256} << 20;
struct Kept {
    std::mutex mutex;
    std::vector<void*> blocks;
};
// Never destroyed: values held in statics give their arenas back at exit, after
// every ordinary static is gone.
Kept& kept() {
    static Kept* const kept = new Kept;
    return *kept;
}

std::atomic<size_t> g_held{0};

// A block of kBlock bytes, kept or fresh.
void* take_block() {
    void* block = nullptr;
    {
        std::lock_guard lock(kept().mutex);
        if (!kept().blocks.empty()) {
            block = kept().blocks.back();
            kept().blocks.pop_back();
        }
    }
    if (!block) block = map_block(Arena::kBlock);
    g_held.fetch_add(Arena::kBlock, std::memory_order_relaxed);
    return block;
}

void give_back(void* block, size_t size) noexcept {
    g_held.fetch_sub(size, std::memory_order_relaxed);
    if (size == Arena::kBlock) {
        std::lock_guard lock(kept().mutex);
        if (kept().blocks.size() < kKeptBytes / Arena::kBlock) {
            try {
                kept().blocks.push_back(block);
                return;
            } catch (...) {}
        }
    }
    ::munmap(block, size);
}

}  // namespace

size_t Arena::bytes_held() noexcept { return g_held.load(std::memory_order_relaxed); }

Arena* Arena::create() {
    void* block = take_block();
    auto* arena = new (static_cast<char*>(block) + kHeader) Arena();
    *static_cast<Arena**>(block) = arena;
    arena->cursor_ = static_cast<char*>(block) + kHeader + ((sizeof(Arena) + 15) & ~size_t{15});
    arena->limit_ = static_cast<char*>(block) + kBlock;
    try {
        arena->blocks_.emplace_back(block, kBlock);
    } catch (...) {
        arena->~Arena();
        give_back(block, kBlock);
        throw;
    }
    return arena;
}

void* Arena::allocate_slow(size_t bytes) {
    if (bytes > kLargest) {
        const size_t size = (kHeader + bytes + kBlock - 1) & ~(kBlock - 1);
        void* block = map_block(size);
        g_held.fetch_add(size, std::memory_order_relaxed);
        blocks_.emplace_back(block, size);
        *static_cast<Arena**>(block) = this;
        return static_cast<char*>(block) + kHeader;
    }
    void* block = take_block();
    blocks_.emplace_back(block, kBlock);
    // A document that needs a second block is a large one: the first touch of each
    // 4 KiB page costs a fault, a 2 MiB huge page one fault for the whole block.
    ::madvise(block, kBlock, MADV_HUGEPAGE);
    *static_cast<Arena**>(block) = this;
    cursor_ = static_cast<char*>(block) + kHeader + bytes;
    limit_ = static_cast<char*>(block) + kBlock;
    return static_cast<char*>(block) + kHeader;
}

const std::string* Arena::make_string(std::string_view text) {
    // Short strings keep their bytes inside the string object, so they need no
    // destructor; the others are noted for one.
    auto* s = new (allocate(sizeof(std::string))) std::string(text);
    if (text.size() > 15) {
        try {
            long_strings_.push_back(s);
        } catch (...) {
            s->~basic_string();
            throw;
        }
    }
    return s;
}

namespace {

// Whether a vector is laid out as the three pointers every standard library uses:
// its first element, the end of its elements, the end of its room.
bool vectors_are_three_pointers() {
    static const bool three = [] {
        Array probe;
        probe.reserve(3);
        probe.emplace_back();
        Value* words[3];
        if (sizeof probe != sizeof words) return false;
        std::memcpy(words, static_cast<const void*>(&probe), sizeof words);
        return words[0] == probe.data() && words[1] == probe.data() + 1 && words[2] == probe.data() + probe.capacity();
    }();
    return three;
}

}  // namespace

Array* Arena::make_array(Value* values, size_t n) {
    if (vectors_are_three_pointers()) {
        // The elements lie in the arena right after the vector, which is made to
        // point at them: no block of its own to allocate and free for each array.
        // Such a vector is only ever read (a change copies it first, see Value) and
        // is never destroyed, so nothing ever hands its room to the allocator.
        void* block = allocate(sizeof(Array) + n * sizeof(Value));
        auto* items = new (block) Array();
        Value* first = reinterpret_cast<Value*>(items + 1);
        std::memcpy(static_cast<void*>(first), values, n * sizeof(Value));
        Value* words[3] = {first, first + n, first + n};
        std::memcpy(static_cast<void*>(items), words, sizeof words);
        return items;
    }
    auto* items = new (allocate(sizeof(Array))) Array();
    try {
        arrays_.push_back(items);
        items->reserve(n);
    } catch (...) {
        if (!arrays_.empty() && arrays_.back() == items) arrays_.pop_back();
        items->~Array();
        throw;
    }
    for (size_t i = 0; i < n; ++i) items->emplace_back(detail::Transfer{}, values[i]);
    return items;
}

void Arena::destroy() noexcept {
    for (std::string* s : long_strings_) s->~basic_string();
    // Their elements are values in this arena: destroying them does nothing.
    for (Array* items : arrays_) items->~Array();
    std::vector<std::pair<void*, size_t>> blocks = std::move(blocks_);
    this->~Arena();  // lives in the first block
    for (const auto& [block, size] : blocks) give_back(block, size);
}

}  // namespace fenwix::json::detail
