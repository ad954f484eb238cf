// `fenwix sync` downloading a batch's screenshots side by side: at most eight at a
// time, yet written, warned about and ended on failure in frame order.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

using namespace std::chrono_literals;
using Files = std::set<std::string>;

// `count` frames "Frame i" (ids 1:i), each with the sections "Top" (2:i) and "Bottom" (3:i).
FakeDocument frames_with_sections(size_t count) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {}}};
    for (size_t i = 0; i < count; ++i) {
        doc.pages[0].children.push_back(frame(
            fmt::format("1:{}", i), fmt::format("Frame {}", i), 1440, 900,
            {frame(fmt::format("2:{}", i), "Top", 1440, 600), frame(fmt::format("3:{}", i), "Bottom", 1440, 300)}));
    }
    return doc;
}

std::string render_path(const std::string& id) {
    std::string name = id;
    std::replace(name.begin(), name.end(), ':', '-');
    return "/img/render-" + name + "@2.png";
}

TEST(SyncDownloads, ScreenshotsDownloadEightAtATimeYetAreSavedAndWarnedAboutInFrameOrder) {
    SyncProject p(frames_with_sections(10));
    p.fake.set_latency(100ms);
    // The first frame's screenshots answer last, one of them failing; another fails at
    // once; one has moved.
    p.fake.set_reply(render_path("1:0"), Reply::error(404, "gone").delayed(600ms));
    p.fake.set_reply(render_path("2:0"), Reply::bytes(FakeFigma::render_bytes("2:0", "2")).delayed(700ms));
    p.fake.set_reply(render_path("3:3"), Reply::error(500, "x"));
    p.fake.set_reply(render_path("1:5"), Reply::redirect("/img/moved.png"));
    p.fake.set_image("moved.png", "moved bytes");

    RunResult r = p.sync();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "  ! Failed to download image: Image download failed (404 Not Found)\n"
              "  ! Failed to download section Bottom: Image download failed (500 Internal Server Error)\n");

    std::vector<std::string> order;  // the screenshots in the order they are saved
    Files all = {"manifest.json"};
    for (size_t i = 0; i < 10; ++i) {
        const std::string slug = fmt::format("frame-{}", i);
        all.insert({slug + "/", slug + "/nodes.json", slug + "/sections/"});
        if (i != 0) order.push_back(slug + "/reference.png");
        order.push_back(slug + "/sections/top.png");
        if (i != 3) order.push_back(slug + "/sections/bottom.png");
    }
    all.insert(order.begin(), order.end());
    EXPECT_EQ(p.tree(), all);
    for (size_t i = 1; i < 10; ++i) {
        const std::string id = fmt::format("{}", i);
        if (i != 5) {
            EXPECT_EQ(p.read("frame-" + id + "/reference.png"), FakeFigma::render_bytes("1:" + id, "2"));
        }
        EXPECT_EQ(p.read("frame-" + id + "/sections/top.png"), FakeFigma::render_bytes("2:" + id, "2"));
    }
    EXPECT_EQ(p.read("frame-5/reference.png"), "moved bytes");
    // Written in that order, the late first ones included.
    for (size_t n = 1; n < order.size(); ++n) {
        EXPECT_LE(std::filesystem::last_write_time(p.figma_dir() / order[n - 1]),
                  std::filesystem::last_write_time(p.figma_dir() / order[n]))
            << order[n - 1] << " after " << order[n];
    }

    std::map<std::string, size_t> asked;
    for (const auto& q : p.fake.requests()) {
        if (q.path.starts_with("/img/")) ++asked[q.path];
    }
    EXPECT_EQ(asked.size(), 30u + 1);  // each screenshot once, and the one it moved to
    for (const auto& [path, n] : asked) EXPECT_EQ(n, 1u) << path;
    EXPECT_EQ(p.fake.most_at_once(), 8u);
}

TEST(SyncDownloads, AFailedScreenshotWriteEndsTheSyncBeforeAnyLaterOneIsWritten) {
    SyncProject p(frames_with_sections(12));
    p.fake.set_latency(50ms);
    // A folder where the third frame's screenshot goes.
    SyncProject::write(p.figma_dir() / "frame-2" / "reference.png" / "keep", "in the way");

    RunResult r = p.sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Is a directory (os error 21)\n");
    Files expected = {"frame-2/reference.png/", "frame-2/reference.png/keep"};
    for (size_t i = 0; i < 12; ++i) {
        const std::string slug = fmt::format("frame-{}", i);
        expected.insert({slug + "/", slug + "/nodes.json"});
        if (i < 2) {
            expected.insert({slug + "/reference.png", slug + "/sections/", slug + "/sections/top.png",
                             slug + "/sections/bottom.png"});
        }
    }
    EXPECT_EQ(p.tree(), expected);
}

}  // namespace
}  // namespace fenwix::testing
