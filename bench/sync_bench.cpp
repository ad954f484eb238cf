// A whole `fenwix sync` of a 300-frame file grafted from the real Figma answers,
// against the fake API on loopback with a fixed delay on every answer (a fast real
// network). Times the run whole and by phase (from the moment each line of standard
// output arrives), counts the requests by kind, and splits the wall time into the
// time the program waited for answers and the time it spent on its own work.
//
//   sync_bench [--frames N] [--latency-ms MS] [--runs R]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "e2e/harness.h"
#include "e2e/sync_project.h"
#include "fakes/fake_figma.h"

namespace {

using namespace fenwix::testing;
using Clock = std::chrono::steady_clock;

const char* const kFixtures[] = {
    "marcomontalbano-figma-export/file.json",  "figma-code-connect/file-many-components.json",
    "figma-code-connect/file-wizard-demo.json", "figma-code-connect/file-component-set.json",
    "cdmvision-unity-figma-importer/file.json",
};

void renumber(FakeNode& node, int copy, int& counter) {
    node.id = fmt::format("{}:{}", copy, counter++);
    for (auto& child : node.children) renumber(child, copy, counter);
}

size_t count_layers(const FakeNode& node) {
    size_t n = 1;
    for (const auto& c : node.children) n += count_layers(c);
    return n;
}

// `frames` top-level layers taken in turn from every fixture, renumbered, 30 a page.
FakeDocument grafted_document(size_t frames, size_t& layers) {
    std::vector<FakeNode> pool;
    FakeDocument doc;
    for (const char* name : kFixtures) {
        std::string text = slurp(fixtures_dir() / name);
        if (text.empty()) throw std::runtime_error(fmt::format("missing fixture {}", (fixtures_dir() / name).string()));
        FakeDocument real = figma_file_document(text);
        for (auto& [ref, bytes] : real.image_fills) doc.image_fills[ref] = bytes;
        for (auto& page : real.pages) {
            for (auto& top : page.children) pool.push_back(std::move(top));
        }
    }
    doc.name = "Grafted";
    layers = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (i % 30 == 0) doc.pages.push_back(FakePage{fmt::format("0:{}", i / 30), fmt::format("Page {}", i / 30), {}});
        FakeNode node = pool[i % pool.size()];
        int counter = 1;
        renumber(node, static_cast<int>(i) + 10, counter);
        node.name = fmt::format("{} {}", node.name, i);
        layers += count_layers(node);
        doc.pages.back().children.push_back(std::move(node));
    }
    return doc;
}

struct Line {
    Clock::time_point at;
    std::string text;
};

struct Run {
    Clock::time_point start, end;
    std::vector<Line> lines;
    int status = -1;
    rusage usage{};
};

// Runs the binary with standard output on a pipe, noting when each line arrives.
Run run_timed(const Sandbox& sandbox, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + sandbox.home().string(),
                                    "FENWIX_API_BASE=" + *sandbox.api_base()};
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = fenwix_binary();
    std::vector<std::string> all = {binary};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    Run run;
    run.start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 2);
        if (::chdir(sandbox.project().c_str()) != 0) ::_exit(126);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string pending;
    char buf[65536];
    while (true) {
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        auto now = Clock::now();
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            run.lines.push_back({now, pending.substr(0, nl)});
            pending.erase(0, nl + 1);
        }
    }
    ::close(out[0]);
    int wstatus = 0;
    ::wait4(pid, &wstatus, 0, &run.usage);
    run.end = Clock::now();
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return run;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

Clock::time_point line_time(const Run& run, std::string_view starts) {
    for (const auto& l : run.lines) {
        if (l.text.find(starts) != std::string::npos) return l.at;
    }
    throw std::runtime_error(fmt::format("no line with \"{}\" in the output", starts));
}

}  // namespace

int main(int argc, char** argv) {
    size_t frames = 300;
    int latency = 150, runs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) frames = std::stoul(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--latency-ms")) latency = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs")) runs = std::stoi(argv[i + 1]);
    }
    size_t layers = 0;
    FakeDocument doc = grafted_document(frames, layers);
    fmt::print("{} frames, {} layers, {} image fills; {} ms added to every answer\n", frames, layers,
               doc.image_fills.size(), latency);

    for (int r = 0; r < runs; ++r) {
        SyncProject p(doc);
        p.fake.set_latency(std::chrono::milliseconds(latency));
        Run run = run_timed(p.sandbox, {"sync", "--all"});
        if (run.status != 0) {
            fmt::print(stderr, "sync failed with status {}\n", run.status);
            for (const auto& l : run.lines) fmt::print(stderr, "{}\n", l.text);
            return 1;
        }
        auto requests = p.fake.requests();
        std::map<std::string, size_t> kinds;
        for (const auto& q : requests) {
            std::string kind = q.path.starts_with("/img/render-") ? "screenshot downloads"
                               : q.path.starts_with("/img/")      ? "image downloads"
                               : q.path.ends_with("/nodes")       ? "node requests"
                               : q.path.ends_with("/images")      ? "file-images requests"
                               : q.path.starts_with("/v1/images") ? "image requests"
                                                                  : "file requests";
            ++kinds[kind];
        }

        // Phases, cut where their lines arrive.
        struct Phase {
            const char* name;
            Clock::time_point from, to;
        };
        const Phase phases[] = {
            {"start-up, file request", run.start, line_time(run, "(version: ")},
            {"selection, slugs, manifest read", line_time(run, "(version: "), line_time(run, "  Fetching ")},
            {"batches, orphans, manifest", line_time(run, "  Fetching "), line_time(run, "Done! Synced")},
            {"image extraction", line_time(run, "Done! Synced"), line_time(run, "Done! Extracted")},
            {"exit", line_time(run, "Done! Extracted"), run.end},
        };
        fmt::print("\nrun {}: wall {:.0f} ms, exit {}\n", r + 1, ms(run.end - run.start), run.status);
        fmt::print("  {:<34} {:>10} {:>10} {:>10} {:>9}\n", "phase", "wall ms", "network", "own work", "requests");
        Clock::duration total_wait{};
        for (const auto& ph : phases) {
            Clock::duration wait{};
            size_t count = 0;
            // A request's wait counts in the phases it overlaps: a line can reach us a
            // moment after the request that follows it reached the fake.
            for (const auto& q : requests) {
                auto from = std::max(q.received, ph.from), to = std::min(q.answered, ph.to);
                if (to > from) wait += to - from;
                if (q.received >= ph.from && q.received < ph.to) ++count;
            }
            total_wait += wait;
            fmt::print("  {:<34} {:>10.0f} {:>10.0f} {:>10.0f} {:>9}\n", ph.name, ms(ph.to - ph.from), ms(wait),
                       ms(ph.to - ph.from - wait), count);
        }
        auto wall = run.end - run.start;
        double cpu = run.usage.ru_utime.tv_sec * 1e3 + run.usage.ru_utime.tv_usec / 1e3 +
                     run.usage.ru_stime.tv_sec * 1e3 + run.usage.ru_stime.tv_usec / 1e3;
        fmt::print("  requests: {} in all", requests.size());
        for (const auto& [kind, n] : kinds) fmt::print(", {} {}", n, kind);
        fmt::print("\n  waiting for answers {:.0f} ms; outside the wait {:.0f} ms = {:.1f}% of the wall time\n",
                   ms(total_wait), ms(wall - total_wait), 100.0 * ms(wall - total_wait) / ms(wall));
        fmt::print("  the program's own CPU time (user + system) {:.0f} ms = {:.1f}% of the wall time\n", cpu,
                   100.0 * cpu / ms(wall));
    }
    return 0;
}
