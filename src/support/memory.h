// Hints about large blocks of memory.
#pragma once

#include <cstddef>

namespace fenwix::memory {

// Asks the kernel to back the whole 2 MiB blocks inside the buffer with huge pages
// when it is large (8 MiB or more). The first touch of each 4 KiB page costs a
// fault, and faults are dear on virtual machines: for a hundred megabytes they cost
// more than filling them. A hint only, which changes no contents and cannot fail.
void prefer_huge_pages(void* data, size_t bytes);

}  // namespace fenwix::memory
