// Reading a large Figma nodes answer into raw values and writing it back in the
// pretty form, beside nlohmann::json (parse, dump) and simdjson (DOM parse) on the
// same bytes. The input comes from bench/make_nodes_input.py:
//
//     bench/make_nodes_input.py && build/bench/bench/json_bench [answer.json]
//
// FenwixParse and NlohmannParse leave out freeing the result, the *AndFree ones time
// both; simdjson's DOM parser keeps its buffers from one parse to the next. Each
// parse benchmark also reports, as counters, the peak and the retained memory of one
// parse divided by the input size (the heap counted by the operator new below, and
// our reader's arena blocks), the writers the peak over the text's size.
// `--oneshot=fenwix|nlohmann|simdjson|fenwix_write|nlohmann_write` runs one parse
// and free (or one write) in a fresh process instead (bench/oneshot.sh).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "figma/responses.h"
#include "support/fs.h"
#include "support/json/arena.h"
#include "support/json/reader.h"
#include "support/json/writer.h"

#include "alloc_counter.h"
#include "oneshot.h"

// Every allocation counts, from the start.
static const bool g_counting_from_start = (g_counting = true);

namespace {

std::string g_path = FENWIX_BENCH_OUT_DIR "/nodes-large.json";

const std::string& input() {
    static const std::string text = [] {
        auto bytes = fenwix::fs::read_file(g_path, 4 * fenwix::fs::kGiB);
        if (!bytes) {
            std::fprintf(stderr, "cannot read %s (run bench/make_nodes_input.py first): %s\n", g_path.c_str(),
                         bytes.error().message().c_str());
            std::exit(1);
        }
        return std::move(*bytes);
    }();
    return text;
}

// Runs one parse that keeps its result until the counters are read. Our reader's
// values lie in arena blocks that it maps itself: those count as well, whole.
template <class Parse>
void report_memory(benchmark::State& state, Parse parse) {
    const double size = static_cast<double>(input().size());
    size_t before = g_live;
    size_t arena_before = fenwix::json::detail::Arena::bytes_held();
    g_peak = g_live;
    {
        auto kept = parse();
        size_t arena = fenwix::json::detail::Arena::bytes_held() - arena_before;
        state.counters["retained_x"] = static_cast<double>(g_live - before + arena) / size;
        state.counters["peak_x"] = static_cast<double>(g_peak - before + arena) / size;
        benchmark::DoNotOptimize(kept);
    }
}

// Freeing the previous result is not part of a parse: done with the clock stopped.
template <class T>
void drop_untimed(benchmark::State& state, std::optional<T>& previous) {
    if (!previous) return;
    state.PauseTiming();
    previous.reset();
    state.ResumeTiming();
}

// The machines we measure on are shared: the fastest of several runs is the
// steadiest figure.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double slowest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void set_bytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

void FenwixParse(benchmark::State& state) {
    const std::string& text = input();
    report_memory(state, [&] { return fenwix::json::parse(text); });
    std::optional<fenwix::Result<fenwix::json::Value>> value;
    for (auto _ : state) {
        drop_untimed(state, value);
        value.emplace(fenwix::json::parse(text));
        if (!*value) state.SkipWithError(value->error().message().c_str());
        benchmark::DoNotOptimize(*value);
    }
    set_bytes(state, text.size());
}

// Parse and free, both timed: what reading an answer costs a command in all.
void FenwixParseAndFree(benchmark::State& state) {
    const std::string& text = input();
    for (auto _ : state) {
        auto value = fenwix::json::parse(text);
        if (!value) state.SkipWithError(value.error().message().c_str());
        benchmark::DoNotOptimize(value);
    }
    set_bytes(state, text.size());
}

void NlohmannParseAndFree(benchmark::State& state) {
    const std::string& text = input();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    set_bytes(state, text.size());
}

void FenwixParseNodesResponse(benchmark::State& state) {
    const std::string& text = input();
    report_memory(state, [&] { return fenwix::figma::types::parse_nodes(text); });
    std::optional<fenwix::Result<fenwix::figma::types::NodesResponse>> nodes;
    for (auto _ : state) {
        drop_untimed(state, nodes);
        nodes.emplace(fenwix::figma::types::parse_nodes(text));
        if (!*nodes) state.SkipWithError(nodes->error().message().c_str());
        benchmark::DoNotOptimize(*nodes);
    }
    set_bytes(state, text.size());
}

// The peak heap of one write beyond what was in use before, over the text's size.
template <class Write>
void report_write_memory(benchmark::State& state, Write write) {
    size_t before = g_live;
    g_peak = g_live;
    size_t written = write();
    state.counters["peak_x_output"] = static_cast<double>(g_peak - before) / static_cast<double>(written);
}

void FenwixWritePretty(benchmark::State& state) {
    auto value = fenwix::json::parse(input());
    report_write_memory(state, [&] { return fenwix::json::to_pretty(*value).size(); });
    size_t written = 0;
    for (auto _ : state) {
        std::string out = fenwix::json::to_pretty(*value);
        written = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, written);
    state.counters["output_MB"] = static_cast<double>(written) / 1e6;
}

void NlohmannParse(benchmark::State& state) {
    const std::string& text = input();
    report_memory(state, [&] { return nlohmann::json::parse(text); });
    std::optional<nlohmann::json> value;
    for (auto _ : state) {
        drop_untimed(state, value);
        value.emplace(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(*value);
    }
    set_bytes(state, text.size());
}

void NlohmannDumpPretty(benchmark::State& state) {
    auto value = nlohmann::json::parse(input());
    report_write_memory(state, [&] { return value.dump(2).size(); });
    size_t written = 0;
    for (auto _ : state) {
        std::string out = value.dump(2);
        written = out.size();
        benchmark::DoNotOptimize(out);
    }
    set_bytes(state, written);
    state.counters["output_MB"] = static_cast<double>(written) / 1e6;
}

void SimdjsonDomParse(benchmark::State& state) {
    const std::string& text = input();
    simdjson::padded_string padded(text);
    report_memory(state, [&] {
        auto parser = std::make_unique<simdjson::dom::parser>();
        if (parser->parse(padded).error()) std::abort();
        return parser;
    });
    simdjson::dom::parser parser;
    if (parser.parse(padded).error()) std::abort();  // sizes its buffers once
    for (auto _ : state) {
        auto doc = parser.parse(padded);
        if (doc.error()) state.SkipWithError(simdjson::error_message(doc.error()));
        benchmark::DoNotOptimize(doc);
    }
    set_bytes(state, text.size());
}

#define FENWIX_JSON_BENCH(name)             \
    BENCHMARK(name)                         \
        ->Unit(benchmark::kMillisecond)     \
        ->UseRealTime()                     \
        ->ComputeStatistics("min", fastest) \
        ->ComputeStatistics("max", slowest)
FENWIX_JSON_BENCH(FenwixParse);
FENWIX_JSON_BENCH(FenwixParseAndFree);
FENWIX_JSON_BENCH(FenwixParseNodesResponse);
FENWIX_JSON_BENCH(NlohmannParse);
FENWIX_JSON_BENCH(NlohmannParseAndFree);
FENWIX_JSON_BENCH(SimdjsonDomParse);
FENWIX_JSON_BENCH(FenwixWritePretty);
FENWIX_JSON_BENCH(NlohmannDumpPretty);

}  // namespace

// One parse and free of the input (or one write of it) in a fresh process.
int run_once(std::string_view step) {
    const std::string& text = input();
    if (step == "fenwix") {
        return oneshot::run(step, [&] { benchmark::DoNotOptimize(fenwix::json::parse(text)); });
    }
    if (step == "nlohmann") {
        return oneshot::run(step, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
    }
    if (step == "simdjson") {
        simdjson::padded_string padded(text);
        return oneshot::run(step, [&] {
            simdjson::dom::parser parser;
            auto doc = parser.parse(padded);
            benchmark::DoNotOptimize(doc);
        });
    }
    if (step == "fenwix_write") {
        auto value = fenwix::json::parse(text);
        return oneshot::run(step, [&] { benchmark::DoNotOptimize(fenwix::json::to_pretty(*value)); });
    }
    if (step == "nlohmann_write") {
        auto value = nlohmann::json::parse(text);
        return oneshot::run(step, [&] { benchmark::DoNotOptimize(value.dump(2)); });
    }
    std::fprintf(stderr, "json_bench: no such step: %.*s\n", static_cast<int>(step.size()), step.data());
    return 1;
}

int main(int argc, char** argv) {
    if (std::string_view step = oneshot::requested(argc, argv); !step.empty()) return run_once(step);
    // Keep freed memory in the process: the figures then measure the readers, not
    // the kernel mapping fresh pages for every run.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, -1);
    benchmark::Initialize(&argc, argv);
    if (argc > 1) g_path = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
