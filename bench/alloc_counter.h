// Counts the heap in use while `g_counting` is on, for the benchmarks' peak-memory
// figures. Include it in exactly one file of a benchmark program: it replaces the
// global operator new and delete.
#pragma once

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>

inline bool g_counting = false;
inline size_t g_live = 0;
inline size_t g_peak = 0;

inline void* counted_alloc(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (g_counting) {
        g_live += malloc_usable_size(p);
        g_peak = std::max(g_peak, g_live);
    }
    return p;
}

inline void counted_free(void* p) {
    if (!p) return;
    // A block from before counting began is not in g_live.
    if (g_counting) g_live -= std::min(g_live, malloc_usable_size(p));
    std::free(p);
}

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }
