// Flattening one frame of more than 200,000 layers, writing its nodes.json and
// reading that file back as layer records. The frame is grafted together at start
// from the top-level frames of the real Figma files in shared/fixtures/figma-real,
// repeated under one root:
//
//     cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_BENCH=ON
//     cmake --build build/release --target flatten_bench
//     build/release/bench/flatten_bench [fixtures folder]
//
// Each step reports its layers per second of wall time and its page faults per run;
// the steps that save or read the file also report, as counters, the peak memory of one run beyond what
// was in use before it, divided by the size of the written nodes.json: the heap
// (counted by the operator new below) and the resident set (the kernel's count).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "figma/flat_node.h"
#include "figma/flatten.h"
#include "support/fs.h"
#include "support/json/reader.h"

#include "alloc_counter.h"
#include "grafted_frame.h"

namespace {

namespace fs = std::filesystem;
using fenwix::json::Value;

constexpr size_t kMinLayers = 200000;
fs::path g_fixtures = bench::default_fixtures();
const fs::path g_nodes_path = FENWIX_BENCH_OUT_DIR "/flatten-nodes.json";

using bench::die;

const Value& big_frame() {
    static const Value root = bench::grafted_frame(g_fixtures, kMinLayers, "Grafted frame");
    return root;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
size_t status_bytes(const char* field) {
    auto text = fenwix::fs::read_file("/proc/self/status", fenwix::fs::kMiB);
    if (!text) return 0;
    size_t at = text->find(std::string(field) + ":");
    return at == std::string::npos ? 0 : std::strtoull(text->c_str() + at + std::strlen(field) + 1, nullptr, 10) * 1024;
}

struct Peaks {
    size_t heap = 0;  // counted allocations beyond those live before
    size_t rss = 0;   // resident memory beyond that before
};

// Runs `step` once and measures its peaks. Writing 5 to clear_refs resets the
// kernel's high-water mark to the current resident size.
template <class Step>
Peaks peaks_of(Step step) {
    // Hand freed heap pages back first, so that the step's resident growth is its own.
    malloc_trim(0);
    if (auto reset = fenwix::fs::write_file("/proc/self/clear_refs", "5"); !reset) die(reset.error().message());
    size_t rss_before = status_bytes("VmRSS");
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    step();
    g_counting = false;
    return {g_peak, status_bytes("VmHWM") - rss_before};
}

// Minor page faults taken by the process so far.
long page_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Rates are per second of wall time: the steps spend much of it in the kernel.
void rate(benchmark::State& state, size_t layers, long faults) {
    state.counters["layers_per_s"] =
        benchmark::Counter(static_cast<double>(layers), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

void report(benchmark::State& state, size_t layers, size_t file_bytes, Peaks peak, long faults) {
    rate(state, layers, faults);
    state.counters["layers"] = static_cast<double>(layers);
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["peak_heap_x_file"] = static_cast<double>(peak.heap) / static_cast<double>(file_bytes);
    state.counters["peak_rss_x_file"] = static_cast<double>(peak.rss) / static_cast<double>(file_bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file_bytes));
}

// What sync does with a frame: it owns the node answer, so the tree is handed over.
void flatten_and_write(Value&& tree, bool save, size_t& layers, size_t& bytes) {
    auto records = fenwix::figma::client::flatten_node_tree(std::move(tree), std::nullopt, 0);
    std::string text = fenwix::figma::types::write_flat_nodes(records);
    if (save) {
        if (auto written = fenwix::fs::write_file(g_nodes_path, text); !written) die(written.error().message());
    }
    layers = records.size();
    bytes = text.size();
}

// The tree handed over is copied while the clock is stopped, and what is left of
// it is dropped the same way: sync holds and drops the answer either way.
void FlattenAndWrite(benchmark::State& state) {
    bool save = state.range(0) != 0;
    big_frame();
    if (auto made = fenwix::fs::create_dir_all(g_nodes_path.parent_path()); !made) die(made.error().message());
    size_t layers = 0, bytes = 0;
    Value tree = big_frame();
    Peaks peak = peaks_of([&] { flatten_and_write(std::move(tree), save, layers, bytes); });
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tree = Value();
        tree = big_frame();
        state.ResumeTiming();
        long before = page_faults();
        flatten_and_write(std::move(tree), save, layers, bytes);
        faults += page_faults() - before;
    }
    report(state, layers, bytes, peak, faults);
}

void Flatten(benchmark::State& state) {
    bool moved = state.range(0) != 0;
    big_frame();
    size_t layers = 0;
    long faults = 0;
    Value tree;
    for (auto _ : state) {
        if (moved) {
            state.PauseTiming();
            tree = Value();
            tree = big_frame();
            state.ResumeTiming();
        }
        long before = page_faults();
        auto records = moved ? fenwix::figma::client::flatten_node_tree(std::move(tree), std::nullopt, 0)
                             : fenwix::figma::client::flatten_node_tree(big_frame(), std::nullopt, 0);
        layers = records.size();
        benchmark::DoNotOptimize(records);
        faults += page_faults() - before;
    }
    rate(state, layers, faults);
}

void Write(benchmark::State& state) {
    auto records = fenwix::figma::client::flatten_node_tree(big_frame(), std::nullopt, 0);
    size_t bytes = 0;
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        std::string text = fenwix::figma::types::write_flat_nodes(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
        faults += page_faults() - before;
    }
    rate(state, records.size(), faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void read_back(size_t& layers, size_t& bytes) {
    auto text = fenwix::fs::read_file(g_nodes_path, 4 * fenwix::fs::kGiB);
    if (!text) die(text.error().message());
    auto records = fenwix::figma::types::read_flat_nodes(*text);
    if (!records) die(records.error().message());
    layers = records->size();
    bytes = text->size();
}

void ReadBack(benchmark::State& state) {
    if (!fenwix::fs::exists(g_nodes_path)) {
        size_t layers = 0, bytes = 0;
        flatten_and_write(Value(big_frame()), true, layers, bytes);
    }
    size_t layers = 0, bytes = 0;
    Peaks peak = peaks_of([&] { read_back(layers, bytes); });
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        read_back(layers, bytes);
        faults += page_faults() - before;
    }
    report(state, layers, bytes, peak, faults);
}

BENCHMARK(FlattenAndWrite)->ArgName("save")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Flatten)->ArgName("moved")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Write)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_fixtures = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
