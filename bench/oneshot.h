// One run of one step in a fresh process, as a command does it: the benchmark
// programs take `--oneshot=<step>` to run that step once after making its input,
// and print "<step> <milliseconds> ms <peak> MB", the peak being the growth of the
// resident set during the step (the kernel's high-water mark, reset before it).
// bench/oneshot.sh runs them in rounds and gathers the figures.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "support/fs.h"

namespace oneshot {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline size_t status_bytes(const char* field) {
    auto text = fenwix::fs::read_file("/proc/self/status", fenwix::fs::kMiB);
    if (!text) return 0;
    size_t at = text->find(std::string(field) + ":");
    return at == std::string::npos ? 0 : std::strtoull(text->c_str() + at + std::strlen(field) + 1, nullptr, 10) * 1024;
}

// Writing 5 to clear_refs resets the high-water mark to the current resident size.
inline void reset_peak() { (void)fenwix::fs::write_file("/proc/self/clear_refs", "5"); }

// The step named by a `--oneshot=<step>` argument, or empty.
inline std::string_view requested(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.starts_with("--oneshot=")) return arg.substr(10);
    }
    return {};
}

template <class Step>
int run(std::string_view name, Step&& step) {
    reset_peak();
    const size_t before = status_bytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto end = std::chrono::steady_clock::now();
    const size_t peak = status_bytes("VmHWM");
    std::printf("%.*s %.3f ms %.1f MB\n", static_cast<int>(name.size()), name.data(),
                std::chrono::duration<double, std::milli>(end - start).count(),
                static_cast<double>(peak > before ? peak - before : 0) / 1e6);
    return 0;
}

}  // namespace oneshot
