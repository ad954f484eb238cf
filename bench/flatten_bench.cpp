// Flattening one frame of more than 200,000 layers, writing its nodes.json and
// reading that file back as layer records. The frame is grafted together at start
// from the top-level frames of the real Figma files in shared/fixtures/figma-real,
// repeated under one root (grafted_frame.h), and then written out and parsed again,
// so that it lies in memory as a parsed answer does:
//
//     cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFENWIX_BUILD_BENCH=ON -DFENWIX_BUILD_TESTS=OFF
//     cmake --build build/bench --target flatten_bench
//     build/bench/bench/flatten_bench [fixtures folder]
//     build/bench/bench/flatten_bench --oneshot=fused|streamed|whole_text|read_back
//
// Each step reports its layers per second of wall time and its page faults per run;
// the steps that save or read the file also report, as counters, the peak memory of
// one run beyond what was in use before it, divided by the size of the written
// nodes.json: the heap (counted by the operator new below, plus the JSON reader's
// arena blocks) and the resident set (the kernel's count; blocks the reader keeps
// for reuse do not show there once they are resident).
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

#include "commands/data_folder.h"
#include "figma/flat_node.h"
#include "figma/flatten.h"
#include "support/fs.h"
#include "support/json/arena.h"
#include "support/json/reader.h"
#include "support/json/writer.h"

#include "alloc_counter.h"
#include "grafted_frame.h"
#include "oneshot.h"

namespace {

namespace fs = std::filesystem;
namespace client = fenwix::figma::client;
namespace data_folder = fenwix::commands::data_folder;
namespace types = fenwix::figma::types;
using fenwix::json::Value;

constexpr size_t kMinLayers = 200000;
fs::path g_fixtures = bench::default_fixtures();
const fs::path g_nodes_path = FENWIX_BENCH_OUT_DIR "/flatten/nodes.json";

using bench::die;

// The folder of the nodes.json as the writers take it.
fenwix::fs::Confined nodes_folder() {
    auto folder = fenwix::fs::Confined::at(g_nodes_path.parent_path());
    if (!folder) die(folder.error().message());
    return *folder;
}

const Value& big_frame() {
    static const Value root = [] {
        Value grafted = bench::grafted_frame(g_fixtures, kMinLayers, "Grafted frame");
        // As sync has it: one parsed answer.
        auto parsed = fenwix::json::parse(fenwix::json::to_compact(grafted));
        if (!parsed) die(parsed.error().message());
        return std::move(*parsed);
    }();
    return root;
}

struct Peaks {
    size_t heap = 0;  // counted allocations and arena blocks beyond those before
    size_t rss = 0;   // resident memory beyond that before
};

// Runs `step` once and measures its peaks.
template <class Step>
Peaks peaks_of(Step step) {
    // Hand freed heap pages back first, so that the step's resident growth is its own.
    malloc_trim(0);
    oneshot::reset_peak();
    size_t rss_before = oneshot::status_bytes("VmRSS");
    size_t arena_before = fenwix::json::detail::Arena::bytes_held();
    size_t arena_peak = 0;
    g_live = 0;
    g_peak = 0;
    g_counting = true;
    step(arena_peak);
    g_counting = false;
    size_t arena = arena_peak > arena_before ? arena_peak - arena_before : 0;
    return {g_peak + arena, oneshot::status_bytes("VmHWM") - rss_before};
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

// The three ways to a frame's nodes.json: the whole text built in memory and then
// written; the records written through the streaming file; the layers written
// straight from the tree while it is walked, with no list of records.
enum class Way { whole_text = 0, streamed = 1, fused = 2 };

// What sync does with a frame: it owns the node answer, so the tree is handed over
// (a copy of the parsed answer shares it, as one of sync's records would).
void flatten_and_save(Way way, size_t& layers) {
    if (way == Way::fused) {
        auto count = data_folder::write_layer_list(nodes_folder(), big_frame(), std::nullopt, 0);
        if (!count) die(count.error().message());
        layers = *count;
        return;
    }
    auto records = client::flatten_node_tree(Value(big_frame()), std::nullopt, 0);
    if (way == Way::whole_text) {
        std::string text = types::write_flat_nodes(records);
        if (auto written = fenwix::fs::write_file(g_nodes_path, text); !written) die(written.error().message());
    } else if (auto saved = data_folder::write_layer_list(nodes_folder(), records); !saved) {
        die(saved.error().message());
    }
    layers = records.size();
}

void FlattenAndSave(benchmark::State& state) {
    Way way = static_cast<Way>(state.range(0));
    big_frame();
    if (auto made = fenwix::fs::create_dir_all(g_nodes_path.parent_path()); !made) die(made.error().message());
    size_t layers = 0;
    Peaks peak = peaks_of([&](size_t&) { flatten_and_save(way, layers); });
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        flatten_and_save(way, layers);
        faults += page_faults() - before;
    }
    report(state, layers, fs::file_size(g_nodes_path), peak, faults);
}

void Flatten(benchmark::State& state) {
    big_frame();
    size_t layers = 0;
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        auto records = client::flatten_node_tree(big_frame(), std::nullopt, 0);
        layers = records.size();
        benchmark::DoNotOptimize(records);
        faults += page_faults() - before;
    }
    rate(state, layers, faults);
}

void Write(benchmark::State& state) {
    auto records = client::flatten_node_tree(big_frame(), std::nullopt, 0);
    size_t bytes = 0;
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        std::string text = types::write_flat_nodes(records);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
        faults += page_faults() - before;
    }
    rate(state, records.size(), faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// What tree, show and extract do: the file read whole, then parsed as records. The
// arena's peak is taken while the records are alive.
void read_back(size_t& layers, size_t& bytes, size_t& arena_peak) {
    auto text = fenwix::fs::read_file(g_nodes_path, fenwix::fs::kDataFileLimit);
    if (!text) die(text.error().message());
    auto records = types::read_flat_nodes(*text);
    if (!records) die(records.error().message());
    layers = records->size();
    bytes = text->size();
    arena_peak = fenwix::json::detail::Arena::bytes_held();
}

void ensure_nodes_file() {
    if (fenwix::fs::exists(g_nodes_path)) return;
    if (auto made = fenwix::fs::create_dir_all(g_nodes_path.parent_path()); !made) die(made.error().message());
    size_t layers = 0;
    flatten_and_save(Way::fused, layers);
}

void ReadBack(benchmark::State& state) {
    ensure_nodes_file();
    size_t layers = 0, bytes = 0, unused = 0;
    Peaks peak = peaks_of([&](size_t& arena_peak) { read_back(layers, bytes, arena_peak); });
    long faults = 0;
    for (auto _ : state) {
        long before = page_faults();
        read_back(layers, bytes, unused);
        faults += page_faults() - before;
    }
    report(state, layers, bytes, peak, faults);
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

#define FENWIX_FLATTEN_BENCH(name)          \
    BENCHMARK(name)                         \
        ->Unit(benchmark::kMillisecond)     \
        ->UseRealTime()                     \
        ->ComputeStatistics("min", fastest) \
        ->ComputeStatistics("max", slowest)
FENWIX_FLATTEN_BENCH(FlattenAndSave)->ArgName("way")->Arg(0)->Arg(1)->Arg(2);
FENWIX_FLATTEN_BENCH(Flatten);
FENWIX_FLATTEN_BENCH(Write);
FENWIX_FLATTEN_BENCH(ReadBack);

int run_once(std::string_view step) {
    if (step == "read_back") {
        ensure_nodes_file();
        size_t layers = 0, bytes = 0, unused = 0;
        return oneshot::run(step, [&] { read_back(layers, bytes, unused); });
    }
    const Way way = step == "fused" ? Way::fused : step == "streamed" ? Way::streamed : Way::whole_text;
    if (step != "fused" && step != "streamed" && step != "whole_text") die("no such step: " + std::string(step));
    big_frame();
    if (auto made = fenwix::fs::create_dir_all(g_nodes_path.parent_path()); !made) die(made.error().message());
    size_t layers = 0;
    return oneshot::run(step, [&] { flatten_and_save(way, layers); });
}

}  // namespace

int main(int argc, char** argv) {
    if (std::string_view step = oneshot::requested(argc, argv); !step.empty()) return run_once(step);
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_fixtures = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
