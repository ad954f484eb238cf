// A whole `fenwix sync` of a 300-frame file grafted from the real Figma answers,
// against the fake API on loopback with a fixed delay on every answer (a fast real
// network). Times the run whole and by phase (from the moment each line of standard
// output arrives), counts the requests by kind, and splits the wall time into the
// time the program waited for answers and the time it spent on its own work. Then
// times a `fenwix extract` of many image fills, and `fenwix sync --all` over projects
// whose every frame is unchanged. With --other, another fenwix binary (built with test
// hooks) runs the same cases in the same rounds: wall times, request counts, peak
// memory, and whether the two left the same files.
//
//   sync_bench [--frames N] [--latency-ms MS] [--runs R] [--fills F] [--unchanged N,N...]
//              [--other PATH]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "e2e/harness.h"
#include "e2e/sync_project.h"
#include "fakes/fake_figma.h"
#include "figma/types.h"

namespace {

using namespace fenwix::testing;
using Clock = std::chrono::steady_clock;

const char* const kFixtures[] = {
    "marcomontalbano-figma-export/file.json",   "figma-code-connect/file-many-components.json",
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

// The usage figures a launcher hands back on this descriptor.
constexpr int kUsageFd = 3;

// `sync_bench --launch BINARY ARGS...`: runs the binary and writes its resource usage
// to kUsageFd. The bench itself holds the fake's documents, and a child forked from
// it would count them in its peak memory (the high-water mark survives exec); this
// small launcher, exec'd first, forks the program from its own few pages instead.
int launch(char** argv) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(kUsageFd);
        ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    if (::write(kUsageFd, &usage, sizeof usage) != static_cast<ssize_t>(sizeof usage)) return 125;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 126;
}

// Runs the binary through the launcher with standard output on a pipe, noting when
// each line arrives.
Run run_timed(const std::string& binary, const Sandbox& sandbox, const std::vector<std::string>& args) {
    int out[2], usage[2];
    if (::pipe(out) != 0 || ::pipe(usage) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + sandbox.home().string(),
                                    "FENWIX_API_BASE=" + *sandbox.api_base()};
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> all = {self, "--launch", binary};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    Run run;
    run.start = Clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(usage[1], kUsageFd);
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 2);
        if (::chdir(sandbox.project().c_str()) != 0) ::_exit(126);
        ::execve(self.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(usage[1]);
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
    ::waitpid(pid, &wstatus, 0);
    run.end = Clock::now();
    if (::read(usage[0], &run.usage, sizeof run.usage) != static_cast<ssize_t>(sizeof run.usage)) {
        throw std::runtime_error("no usage figures from the launcher");
    }
    ::close(usage[0]);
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

// The requests by kind: two per batch, one per screenshot and per image, the file and
// the file-images request.
std::map<std::string, size_t> kinds_of(const std::vector<RecordedRequest>& requests) {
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
    return kinds;
}

std::string kinds_text(const std::vector<RecordedRequest>& requests) {
    std::string out = fmt::format("{} in all", requests.size());
    for (const auto& [kind, n] : kinds_of(requests)) out += fmt::format(", {} {}", n, kind);
    return out;
}

// Every file under `dir` by its relative path, with the times of sync and extraction
// masked: two runs leave the same tree when these are equal.
std::map<std::string, std::string> files_of(const std::filesystem::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        out[e.path().lexically_relative(dir).string()] = mask_times(slurp(e.path()));
    }
    return out;
}

// "identical (N files, B bytes)", or the first differences.
std::string compare_trees(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::vector<std::string> differ;
    size_t bytes = 0;
    for (const auto& [path, text] : a) {
        bytes += text.size();
        auto other = b.find(path);
        if (other == b.end())
            differ.push_back(path + " only in this build's tree");
        else if (other->second != text)
            differ.push_back(path + " differs");
    }
    for (const auto& [path, text] : b) {
        if (!a.contains(path)) differ.push_back(path + " only in the other build's tree");
    }
    if (differ.empty()) return fmt::format("identical ({} files, {} bytes, times aside)", a.size(), bytes);
    std::string out = fmt::format("DIFFERENT in {} files:", differ.size());
    for (size_t i = 0; i < std::min<size_t>(differ.size(), 10); ++i) out += "\n    " + differ[i];
    return out;
}

// The most requests that were waiting for their answers at one moment.
size_t most_at_once(const std::vector<RecordedRequest>& requests) {
    std::vector<std::pair<Clock::time_point, int>> edges;
    for (const auto& q : requests) {
        edges.emplace_back(q.received, 1);
        edges.emplace_back(q.answered, -1);
    }
    std::sort(edges.begin(), edges.end());  // an answer before a request at the same moment
    size_t now = 0, most = 0;
    for (const auto& [at, step] : edges) {
        now += step;
        most = std::max(most, now);
    }
    return most;
}

double cpu_ms(const rusage& usage) {
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3 +
           usage.ru_stime.tv_usec / 1e3;
}

// What one run of a binary came to.
struct Outcome {
    Run run;
    std::vector<RecordedRequest> requests;
    size_t most_at_once = 0;
    std::map<std::string, std::string> files;
};

void print_outcome(const std::string& who, const Outcome& o) {
    fmt::print("  {:<6} wall {:>7.0f} ms, CPU {:>5.0f} ms, peak memory {:>7} KiB, at most {} answers at once\n", who,
               ms(o.run.end - o.run.start), cpu_ms(o.run.usage), o.run.usage.ru_maxrss, o.most_at_once);
    fmt::print("         requests: {}\n", kinds_text(o.requests));
}

// The figures of two builds over the same case, side by side.
void compare(const Outcome& ours, const Outcome* other) {
    print_outcome("this", ours);
    if (!other) return;
    print_outcome("other", *other);
    fmt::print("  speed-up {:.1f}x; requests {}; peak memory {:+} KiB; .fenwix/figma/ trees {}\n",
               ms(other->run.end - other->run.start) / ms(ours.run.end - ours.run.start),
               kinds_of(ours.requests) == kinds_of(other->requests) ? "the same by kind" : "DIFFERENT",
               ours.run.usage.ru_maxrss - other->run.usage.ru_maxrss, compare_trees(ours.files, other->files));
}

// Fails loudly when a run did not end well.
void check(const Run& run, const std::string& what) {
    if (run.status == 0) return;
    std::string lines;
    for (const auto& l : run.lines) lines += l.text + "\n";
    throw std::runtime_error(fmt::format("{} failed with status {}\n{}", what, run.status, lines));
}

Outcome sync_once(const std::string& binary, const FakeDocument& doc, int latency) {
    SyncProject p(doc);
    p.fake.set_latency(std::chrono::milliseconds(latency));
    Outcome o{run_timed(binary, p.sandbox, {"sync", "--all"}), {}, 0, {}};
    check(o.run, binary + " sync");
    o.requests = p.fake.requests();
    o.most_at_once = most_at_once(o.requests);
    o.files = files_of(p.figma_dir());
    return o;
}

// `fills` image fills, ten to a frame, each image of `image_bytes` random bytes.
FakeDocument fills_document(size_t fills, size_t image_bytes) {
    FakeDocument doc;
    doc.name = "Fills";
    doc.pages = {FakePage{"0:1", "Images", {}}};
    std::mt19937 random(7);
    for (size_t i = 0; i < fills; ++i) {
        if (i % 10 == 0) {
            doc.pages[0].children.push_back(frame(fmt::format("1:{}", i / 10), fmt::format("Gallery {}", i / 10)));
        }
        std::string ref = fmt::format("fill{:04}{:032x}", i, i * 7919);
        doc.pages[0].children.back().children.push_back(
            FakeNode(fmt::format("2:{}", i), fmt::format("Photo {}", i), "RECTANGLE", {},
                     fmt::format(R"("fills":[{{"type":"IMAGE","imageRef":"{}"}}])", ref)));
        std::string bytes(image_bytes, '\0');
        for (auto& c : bytes) c = static_cast<char>(random());
        doc.image_fills[ref] = std::move(bytes);
    }
    return doc;
}

// A project synced without delay by this build, its assets then removed, so that
// only `fenwix extract` runs against the delayed fake.
Outcome extract_once(const std::string& binary, const FakeDocument& doc, int latency) {
    SyncProject p(doc);
    check(run_timed(fenwix_binary(), p.sandbox, {"sync", "--all"}), "the sync before extract");
    for (const auto& e : std::filesystem::directory_iterator(p.figma_dir())) {
        if (!e.is_directory()) continue;
        std::filesystem::remove_all(e.path() / "assets");
        std::filesystem::remove(e.path() / "image-map.json");
    }
    const size_t before = p.fake.requests().size();
    p.fake.set_latency(std::chrono::milliseconds(latency));
    Outcome o{run_timed(binary, p.sandbox, {"extract"}), {}, 0, {}};
    check(o.run, binary + " extract");
    auto all = p.fake.requests();
    o.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    o.most_at_once = most_at_once(o.requests);
    o.files = files_of(p.figma_dir());
    return o;
}

// `frames` frames "Screen N" without layers below them, 30 to a page.
FakeDocument unchanged_document(size_t frames) {
    FakeDocument doc;
    doc.name = "Unchanged";
    for (size_t i = 0; i < frames; ++i) {
        if (i % 30 == 0) doc.pages.push_back(FakePage{fmt::format("0:{}", i / 30), fmt::format("Page {}", i / 30), {}});
        doc.pages.back().children.push_back(frame(fmt::format("1:{}", i), fmt::format("Screen {}", i)));
    }
    return doc;
}

// The Figma data folder as a sync of the document leaves it, written straight to disk
// (a real sync of tens of thousands of frames takes minutes): a nodes.json in every
// frame folder and a manifest listing every frame under the slug sync gives it.
void lay_out_synced(const SyncProject& p, const FakeDocument& doc) {
    namespace types = fenwix::figma::types;
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& page : doc.pages) {
        for (const auto& node : page.children) names.emplace_back(node.name, page.name);
    }
    const std::vector<std::string> slugs = types::assign_unique_slugs(names);
    types::FigmaManifest manifest{.file_key = doc.key,
                                  .file_name = doc.name,
                                  .last_modified = doc.last_modified,
                                  .version = doc.version,
                                  .synced_at = "2025-01-02T03:04:05+00:00",
                                  .frames = {}};
    size_t i = 0;
    for (const auto& page : doc.pages) {
        for (const auto& node : page.children) {
            manifest.frames.push_back({.id = node.id,
                                       .name = node.name,
                                       .slug = slugs[i],
                                       .page_name = page.name,
                                       .node_count = 1,
                                       .width = 1440,
                                       .height = 900,
                                       .synced_at = "2025-01-02T03:04:05+00:00"});
            // Only its presence counts for an unchanged frame.
            SyncProject::write(p.figma_dir() / slugs[i++] / "nodes.json", "[]");
        }
    }
    SyncProject::write(p.figma_dir() / "manifest.json", types::write_manifest(manifest));
}

// `sync --all` over a project laid out by lay_out_synced, which finds every frame
// unchanged and writes nothing; the answers come without added delay.
Outcome unchanged_once(const std::string& binary, const SyncProject& p) {
    const size_t before = p.fake.requests().size();
    Outcome o{run_timed(binary, p.sandbox, {"sync", "--all"}), {}, 0, {}};
    check(o.run, binary + " sync");
    line_time(o.run, "frames already synced");
    auto all = p.fake.requests();
    o.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    o.most_at_once = most_at_once(o.requests);
    o.files = files_of(p.figma_dir());
    return o;
}

// The unchanged re-syncs of every count, both builds in the same rounds; then how the
// median wall time grows from the smallest count to each other, beside linear growth.
void unchanged_cases(const std::vector<size_t>& counts, int runs, const std::string& other) {
    std::vector<std::unique_ptr<SyncProject>> projects;
    for (size_t n : counts) {
        FakeDocument doc = unchanged_document(n);
        projects.push_back(std::make_unique<SyncProject>(doc));
        lay_out_synced(*projects.back(), doc);
    }
    std::map<std::string, std::vector<std::vector<double>>> walls;  // by build, by count
    const std::vector<std::string> builds =
        other.empty() ? std::vector<std::string>{"this"} : std::vector<std::string>{"this", "other"};
    for (const auto& b : builds) walls[b].resize(counts.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t c = 0; c < counts.size(); ++c) {
            fmt::print("\nsync --all of {} unchanged frames, no delay added, run {}:\n", counts[c], r + 1);
            Outcome ours = unchanged_once(fenwix_binary(), *projects[c]);
            walls["this"][c].push_back(ms(ours.run.end - ours.run.start));
            std::optional<Outcome> theirs;
            if (!other.empty()) {
                theirs = unchanged_once(other, *projects[c]);
                walls["other"][c].push_back(ms(theirs->run.end - theirs->run.start));
            }
            compare(ours, theirs ? &*theirs : nullptr);
        }
    }
    fmt::print("\nsync --all of unchanged frames, wall time min / median / max over {} run{}:\n", runs,
               runs == 1 ? "" : "s");
    for (const auto& b : builds) {
        std::vector<double> medians;
        for (size_t c = 0; c < counts.size(); ++c) {
            auto w = walls[b][c];
            std::sort(w.begin(), w.end());
            medians.push_back(w[w.size() / 2]);
            fmt::print("  {:<6} {:>7} frames: {:>8.0f} / {:>8.0f} / {:>8.0f} ms", b, counts[c], w.front(),
                       medians.back(), w.back());
            if (c > 0) {
                fmt::print("  ({:.1f}x the {} frames; linear {:.1f}x)", medians.back() / medians.front(), counts[0],
                           static_cast<double>(counts[c]) / static_cast<double>(counts[0]));
            }
            fmt::print("\n");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && !std::strcmp(argv[1], "--launch")) return launch(argv + 2);
    size_t frames = 300, fills = 100;
    int latency = 150, runs = 1;
    std::string other, unchanged;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames"))
            frames = std::stoul(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--latency-ms"))
            latency = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::stoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--fills"))
            fills = std::stoul(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--unchanged"))
            unchanged = argv[i + 1];
        else if (!std::strcmp(argv[i], "--other"))
            other = argv[i + 1];
    }
    std::vector<size_t> unchanged_counts;
    for (size_t at = 0; at < unchanged.size();) {
        size_t comma = std::min(unchanged.find(',', at), unchanged.size());
        unchanged_counts.push_back(std::stoul(unchanged.substr(at, comma - at)));
        at = comma + 1;
    }
    size_t layers = 0;
    FakeDocument doc = grafted_document(frames, layers);
    fmt::print("{} frames, {} layers, {} image fills; {} ms added to every answer\n", frames, layers,
               doc.image_fills.size(), latency);
    if (!other.empty()) fmt::print("this build: {}\nother build: {}\n", fenwix_binary(), other);

    for (int r = 0; frames > 0 && r < runs; ++r) {
        Outcome ours = sync_once(fenwix_binary(), doc, latency);
        const Run& run = ours.run;
        const auto& requests = ours.requests;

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
            // Answers waited for side by side count once: the union of their waits.
            std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
            size_t count = 0;
            // A request's wait counts in the phases it overlaps: a line can reach us a
            // moment after the request that follows it reached the fake.
            for (const auto& q : requests) {
                auto from = std::max(q.received, ph.from), to = std::min(q.answered, ph.to);
                if (to > from) spans.emplace_back(from, to);
                if (q.received >= ph.from && q.received < ph.to) ++count;
            }
            std::sort(spans.begin(), spans.end());
            Clock::duration wait{};
            Clock::time_point covered{};
            for (const auto& [from, to] : spans) {
                auto start = std::max(from, covered);
                if (to > start) wait += to - start;
                covered = std::max(covered, to);
            }
            total_wait += wait;
            fmt::print("  {:<34} {:>10.0f} {:>10.0f} {:>10.0f} {:>9}\n", ph.name, ms(ph.to - ph.from), ms(wait),
                       ms(ph.to - ph.from - wait), count);
        }
        auto wall = run.end - run.start;
        const double cpu = cpu_ms(run.usage);
        fmt::print("  requests: {}\n", kinds_text(requests));
        fmt::print("  waiting for answers {:.0f} ms; outside the wait {:.0f} ms = {:.1f}% of the wall time\n",
                   ms(total_wait), ms(wall - total_wait), 100.0 * ms(wall - total_wait) / ms(wall));
        fmt::print("  the program's own CPU time (user + system) {:.0f} ms = {:.1f}% of the wall time\n", cpu,
                   100.0 * cpu / ms(wall));

        fmt::print("\nsync of {} frames, run {}:\n", frames, r + 1);
        std::optional<Outcome> theirs;
        if (!other.empty()) theirs = sync_once(other, doc, latency);
        compare(ours, theirs ? &*theirs : nullptr);
    }

    if (fills > 0) {
        FakeDocument fill_doc = fills_document(fills, 256 * 1024);
        for (int r = 0; r < runs; ++r) {
            fmt::print("\nextract of {} image fills of 256 KiB, {} ms added to every answer, run {}:\n", fills, latency,
                       r + 1);
            Outcome ours = extract_once(fenwix_binary(), fill_doc, latency);
            std::optional<Outcome> theirs;
            if (!other.empty()) theirs = extract_once(other, fill_doc, latency);
            compare(ours, theirs ? &*theirs : nullptr);
        }
    }
    if (!unchanged_counts.empty()) unchanged_cases(unchanged_counts, runs, other);
    return 0;
}
