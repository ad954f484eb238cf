// One very large frame for the benchmarks, grafted together from the top-level
// frames of the real Figma files in shared/fixtures/figma-real, repeated under one
// root until it holds enough layers.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/fs.h"
#include "support/json/reader.h"

namespace bench {

namespace stdfs = std::filesystem;
using fenwix::json::Value;

// The fixtures beside the repository, as the benchmarks find them from bench/out.
inline stdfs::path default_fixtures() {
    return stdfs::path(FENWIX_BENCH_OUT_DIR "/../../../shared/fixtures/figma-real").lexically_normal();
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "bench: %s\n", what.c_str());
    std::exit(1);
}

inline size_t count_layers(const Value& node) {
    size_t n = 1;
    const Value* children = node.get("children");
    if (const auto* list = children ? children->as_array() : nullptr) {
        for (const Value& child : *list) n += count_layers(child);
    }
    return n;
}

// Every page's top-level frames and every node document of the real answers.
inline std::vector<Value> real_frames(const stdfs::path& fixtures) {
    std::vector<stdfs::path> files;
    std::error_code ec;
    for (const auto& entry : stdfs::recursive_directory_iterator(fixtures, ec)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    if (ec) die("cannot list " + fixtures.string() + ": " + ec.message());
    std::sort(files.begin(), files.end());
    std::vector<Value> frames;
    for (const auto& path : files) {
        auto text = fenwix::fs::read_file(path, 4 * fenwix::fs::kGiB);
        if (!text) die(path.string() + ": " + text.error().message());
        auto answer = fenwix::json::parse(*text);
        if (!answer) die(path.string() + ": " + answer.error().message());
        if (const Value* pages = answer->get("document") ? answer->get("document")->get("children") : nullptr) {
            for (const Value& page : *pages->as_array()) {
                const Value* children = page.get("children");
                if (!children || !children->as_array()) continue;
                for (const Value& frame : *children->as_array()) {
                    if (frame.as_object()) frames.push_back(frame);
                }
            }
        }
        if (const Value* nodes = answer->get("nodes"); nodes && nodes->as_object()) {
            for (const auto& [id, wrapper] : *nodes->as_object()) {
                if (const Value* doc = wrapper.get("document"); doc && doc->as_object()) frames.push_back(*doc);
            }
        }
    }
    if (frames.empty()) die("no frames found under " + fixtures.string());
    return frames;
}

// A frame named `name` (id 0:1, 1440 by 900) whose children are the real frames in
// turn, as many as make at least `min_layers` layers with the root.
inline Value grafted_frame(const stdfs::path& fixtures, size_t min_layers, const std::string& name) {
    std::vector<Value> frames = real_frames(fixtures);
    fenwix::json::Array children;
    size_t layers = 1;
    for (size_t i = 0; layers < min_layers; ++i) {
        const Value& frame = frames[i % frames.size()];
        layers += count_layers(frame);
        children.push_back(frame);
    }
    fenwix::json::Object box({{"x", Value(0)}, {"y", Value(0)}, {"width", Value(1440)}, {"height", Value(900)}});
    return Value(fenwix::json::Object({{"id", Value("0:1")},
                                       {"name", Value(name)},
                                       {"type", Value("FRAME")},
                                       {"absoluteBoundingBox", Value(std::move(box))},
                                       {"children", Value(std::move(children))}}));
}

}  // namespace bench
