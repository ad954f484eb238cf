// The progress bar of `fenwix sync` and the lines printed through it, on a real
// pseudo-terminal and with standard error redirected.
#include <string>

#include <gtest/gtest.h>

#include "e2e/pty.h"
#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

// Three frames whose answers take a moment, the second one's screenshot missing.
FakeDocument slow_document() {
    FakeDocument doc = frames_document(3);
    doc.pages[0].children[1].name = "Blog";
    return doc;
}

size_t unicode_length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

void slow_down(SyncProject& p) {
    p.fake.set_latency(std::chrono::milliseconds(400));
    p.fake.set_reply("/img/render-1-1@2.png", Reply::error(404, "gone"));
}

TEST(SyncProgress, BarShowsWhileFetchingAndLeavesOnlyThePerFrameLines) {
    SyncProject p(slow_document());
    slow_down(p);
    PtyOptions options;
    options.rows = 30;
    PtySession s(p.sandbox, {"sync"}, options);

    ASSERT_TRUE(s.wait_for("] 0/3 fetching 3 nodes...")) << s.screen();
    auto bar = s.find("] 0/3 fetching 3 nodes...");
    ASSERT_TRUE(bar);
    const std::string row = s.rows()[bar->first];
    EXPECT_TRUE(row.ends_with(" [                              ] 0/3 fetching 3 nodes...")) << row;
    EXPECT_EQ(unicode_length(row), 58u) << row;  // one spinner character in front
    EXPECT_EQ(s.look_at(bar->first, 0).foreground, 2);  // a green spinner
    ASSERT_TRUE(s.wait_for("] 0/3 fetching images...")) << s.screen();
    ASSERT_TRUE(s.wait_for("→ Frame 0 (1 nodes, 0 sections)")) << s.screen();
    EXPECT_TRUE(s.wait_for("] 1/3 fetching images...")) << s.screen();

    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.screen(),
              "Fetching Figma file...\n"
              "  → \"Test File\" (version: 1234567890)\n"
              "  3 frames to sync\n"
              "\n"
              "  Fetching 3 frames (1 batches)...\n"
              "  → Frame 0 (1 nodes, 0 sections)\n"
              "  ! Failed to download image: Image download failed (404 Not Found)\n"
              "  → Blog (1 nodes, 0 sections)\n"
              "  → Frame 2 (1 nodes, 0 sections)\n"
              "\n"
              "Done! Synced 3 frames to .fenwix/figma/\n"
              "\n"
              "→ Scanning 3 frames for image fills...\n"
              "\n"
              "Done! No IMAGE fills found in any frame\n"
              "\n"
              "Changes visible via: git diff .fenwix/");
    auto warning = s.find("! Failed to download image");
    ASSERT_TRUE(warning);
    EXPECT_EQ(s.look_at(warning->first, warning->second).foreground, 3);  // a yellow marker
    EXPECT_FALSE(s.look_at(warning->first, warning->second).bold);
}

TEST(SyncProgress, RedirectedStandardErrorShowsNoBarAndNoPerFrameLines) {
    SyncProject p(slow_document());
    slow_down(p);
    PtyOptions options;
    options.rows = 30;
    options.stderr_on_pty = false;
    PtySession s(p.sandbox, {"sync"}, options);
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(s.err(), "");
    EXPECT_FALSE(s.find("→ Frame 0")) << s.screen();
    EXPECT_FALSE(s.find("fetching")) << s.screen();
    EXPECT_TRUE(s.find("Done! Synced 3 frames to .fenwix/figma/")) << s.screen();
}

TEST(SyncProgress, WarningsOfTheFetchShowOnTheTerminal) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web",
                          {frame("1:1", "Blocked"), frame("1:2", "Vanished"),
                           frame("1:3", "Pricing", 1440, 900, {frame("1:4", "Hero / Top", 1440, 600)})}}};
    SyncProject p(doc);
    std::filesystem::create_directories(p.figma_dir());
    SyncProject::write(p.figma_dir() / "blocked", "a file where the folder should be");
    p.fake.enqueue("/v1/files/FILEKEY/nodes",
                   Reply::json(fmt::format(R"({{"nodes":{{"1:1":{{"document":{}}},"1:2":null,"1:3":{{"document":{}}}}}}})",
                                           node_json(doc.pages[0].children[0]), node_json(doc.pages[0].children[2]))));
    p.fake.set_reply("/img/render-1-4@2.png", Reply::error(500, "x"));
    PtyOptions options;
    options.rows = 30;
    PtySession s(p.sandbox, {"sync"}, options);
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string screen = s.screen();
    EXPECT_NE(screen.find("  Fetching 3 frames (1 batches)...\n"
                          "  ! Skipping Blocked (blocked): Not a directory (os error 20)\n"
                          "  ! No node data for Vanished\n"
                          "  ! Failed to download section Hero / Top: Image download failed (500 Internal Server "
                          "Error)\n"
                          "  → Pricing (2 nodes, 1 sections)\n"
                          "\n"
                          "Done! Synced 1 frames to .fenwix/figma/\n"),
              std::string::npos)
        << screen;
}

}  // namespace
}  // namespace fenwix::testing
