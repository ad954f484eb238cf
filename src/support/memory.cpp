/*
 * Advises huge pages for the whole 2 MiB blocks that lie inside a large buffer.
 */
#include "support/memory.h"

#include <cstdint>

#include <sys/mman.h>

namespace fenwix::memory {

void prefer_huge_pages(void* data, size_t bytes) {
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (bytes < 4 * kHuge) return;
    // Begin rounds up and end rounds down to 2 MiB. For example, 9 MiB starting 1 MiB past a
    // boundary advises the 8 MiB from the next boundary.
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace fenwix::memory
