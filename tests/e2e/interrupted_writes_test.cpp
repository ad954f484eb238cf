// Writes cut short: a signal while a file is being written, the files a killed run
// leaves behind, and a disk that fills up while a snapshot is written.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <future>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "e2e/project_files.h"
#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

namespace sfs = std::filesystem;

// One frame large enough that its nodes.json takes a while to write.
FakeDocument large_frame_document() {
    std::vector<FakeNode> layers;
    layers.reserve(120000);
    for (int i = 0; i < 120000; ++i) {
        layers.push_back(FakeNode(fmt::format("2:{}", i), fmt::format("Layer {}", i), "TEXT", {},
                                  R"("characters":"Some text that makes the record longer","opacity":0.5)"));
    }
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Big", 1440, 900, std::move(layers))}}};
    return doc;
}

// The entries of a folder whose names hold ".tmp-".
std::set<std::string> temporaries(const sfs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = sfs::recursive_directory_iterator(dir, ec); !ec && it != sfs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.find(".tmp-") != std::string::npos) out.insert(sfs::relative(it->path(), dir).string());
    }
    return out;
}

// Runs `fenwix sync` and sends `sig` to it as soon as it creates its temporary
// nodes.json in `folder` (the process id is in the file's name). True in `hit` when
// the signal was sent.
RunResult sync_signalled_mid_write(const SyncProject& p, const sfs::path& folder, int sig, bool& hit) {
    sfs::create_directories(folder);
    int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
    auto run = std::async(std::launch::async, [&] { return p.sync(); });
    hit = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hit && std::chrono::steady_clock::now() < deadline &&
           run.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        pollfd pfd{watch, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0) continue;
        alignas(inotify_event) char buf[4096];
        ssize_t n = ::read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            std::string_view name(event->len ? event->name : "");
            if (!hit && name.starts_with("nodes.json.tmp-")) {
                ::kill(std::stoi(std::string(name.substr(15))), sig);
                hit = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return run.get();
}

TEST(InterruptedWrites, AnEndingSignalDuringALargeWriteLeavesNoTemporaryBehind) {
    struct Case {
        const char* what;
        int sig;
        int status;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, 130},
        {"a polite kill", SIGTERM, 143},
    };
    for (const Case& c : cases) {
        SyncProject p(large_frame_document());
        bool hit = false;
        RunResult r = sync_signalled_mid_write(p, p.figma_dir() / "big", c.sig, hit);
        ASSERT_TRUE(hit) << c.what << ": the write was not seen\n" << r.err;
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_EQ(temporaries(p.figma_dir()), std::set<std::string>{}) << c.what;
        EXPECT_FALSE(sfs::exists(p.figma_dir() / "big" / "nodes.json")) << c.what << ": the write had finished";
    }
}

// A file held open and locked, as a running fenwix holds the file it writes.
struct HeldFile {
    explicit HeldFile(const sfs::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~HeldFile() { ::close(fd); }
    int fd;
};

TEST(InterruptedWrites, TheNextSyncRemovesWhatAKilledRunLeftButNotWhatARunningOneHolds) {
    FakeDocument doc = large_frame_document();
    doc.pages[0].children[0].children.push_back(frame("3:1", "Hero", 1440, 600));
    doc.pages[0].children[0].children.back().extra +=
        R"(,"fills":[{"type":"IMAGE","imageRef":"abcdef123456","scaleMode":"FILL"}])";
    doc.image_fills = {{"abcdef123456", "source image"}};
    SyncProject p(doc);
    const sfs::path big = p.figma_dir() / "big";

    bool hit = false;
    RunResult killed = sync_signalled_mid_write(p, big, SIGKILL, hit);
    ASSERT_TRUE(hit) << killed.err;
    ASSERT_EQ(killed.status, 137);
    const std::set<std::string> left = temporaries(p.figma_dir());
    ASSERT_EQ(left.size(), 1u) << "a kill leaves the file it was writing";
    EXPECT_TRUE(left.begin()->starts_with("big/nodes.json.tmp-")) << *left.begin();

    // Files of the same pattern in every folder sync writes, one of them still held by
    // a live process (this test), and names of other patterns.
    struct Planted {
        const char* path;
        bool stale;
    };
    // Numbers above the largest process id the system hands out name no running process.
    const Planted planted[] = {
        {"manifest.json.tmp-4194305", true},
        {"big/reference.png.tmp-4194306", true},
        {"big/sections/hero.png.tmp-4194307", true},
        {"big/assets/abcdef12.png.tmp-99999999", true},
        {"big/image-map.json.tmp-4194308", true},
        {"big/nodes.json.tmp-", false},
        {"big/notes.tmp-3b", false},
        {"big/assets/readme.txt", false},
        {"big/reference.png.tmp-1", false},
    };
    for (const Planted& f : planted) SyncProject::write(p.figma_dir() / f.path, "left behind");
    const std::string held_name = fmt::format("big/nodes.json.tmp-{}", ::getpid());
    HeldFile held(p.figma_dir() / held_name);

    RunResult r = p.sync();
    ASSERT_EQ(r.status, 0) << r.err;
    // Kept: the held file, other names, and one named after a running process (which
    // may be a writer that takes no lock).
    std::set<std::string> kept = {held_name};
    for (const Planted& f : planted) {
        if (f.stale) continue;
        EXPECT_TRUE(sfs::exists(p.figma_dir() / f.path)) << f.path;
        if (std::string_view(f.path).find(".tmp-") != std::string_view::npos) kept.insert(f.path);
    }
    EXPECT_EQ(temporaries(p.figma_dir()), kept);
    EXPECT_TRUE(sfs::exists(big / "nodes.json"));
    EXPECT_EQ(p.read("big/assets/abcdef12.png"), "source image");
}

TEST(InterruptedWrites, ShowOnAFullDiskKeepsTheOldSnapshot) {
    SyncProject p(frames_document(1));
    put_synced(p.sandbox.project(), {frame_entry("1:0", "Frame 0", "frame-0")},
               {{"frame-0", {{.id = "1:0", .name = "Frame 0", .type = "FRAME", .depth = 0}}}});
    const std::string big_render(64 * 1024, 'p');
    p.fake.set_reply("/v1/images/FILEKEY",
                     Reply::json(fmt::format(R"({{"images":{{"1:0":"{}"}}}})", p.fake.image_url("big.png"))));
    p.fake.set_image("big.png", big_render);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* snapshot;
    };
    const Case cases[] = {
        {"found by name", {"show", "Frame 0"}, "frame-0/snapshots/frame-0.png"},
        {"given by id", {"show", "1:0"}, "snapshots/1-0.png"},
    };
    for (const Case& c : cases) {
        SyncProject::write(p.figma_dir() / c.snapshot, "the old snapshot");
        // The file size limit stands for the disk: writes past 4 KiB fail.
        rlimit before{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit limited = before;
        limited.rlim_cur = 4096;
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        RunResult r = p.run(c.args);
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, old_handler);

        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.err, "Error: File too large (os error 27)\n") << c.what;
        EXPECT_EQ(p.read(c.snapshot), "the old snapshot") << c.what;
        EXPECT_EQ(temporaries(p.figma_dir()), std::set<std::string>{}) << c.what;

        // With room again, the new snapshot replaces the old one whole.
        r = p.run(c.args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(p.read(c.snapshot), big_render) << c.what;
    }
}

}  // namespace
}  // namespace fenwix::testing
