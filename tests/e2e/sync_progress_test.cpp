// The progress bar of `fenwix sync` and the lines printed through it, on a real
// pseudo-terminal and with standard error redirected.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/pty.h"
#include "e2e/sync_project.h"
#include "support/term/style.h"
#include "support/term/visible.h"

namespace fenwix::testing {
namespace {

// Three frames whose answers take a moment, the second one's screenshot missing.
FakeDocument slow_document() {
    // Three frames from the shared builder; the tests below expect the second one's per-frame line
    // to read "Blog".
    FakeDocument doc = frames_document(3);
    doc.pages[0].children[1].name = "Blog";
    return doc;
}

// Counts characters in UTF-8 text by skipping continuation bytes (10xxxxxx), so "→" (three bytes)
// counts as one. Terminal rows hold multi-byte spinner and arrow glyphs, so a byte length would
// overshoot.
size_t unicode_length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// The screenshots download side by side, so each one answers later than the one
// before it: the bar then stays a moment on every frame.
void slow_down(SyncProject& p) {
    using namespace std::chrono_literals;
    // Every fake answer waits 400ms. The two screenshot replies below are set on top of that, so
    // the frames' results come back one after another.
    p.fake.set_latency(400ms);
    // The second frame's screenshot fails after 400ms, and the third's succeeds only after 800ms,
    // so the bar's count steps through 1/3 and 2/3 with a pause on each.
    p.fake.set_reply("/img/render-1-1@2.png", Reply::error(404, "gone").delayed(400ms));
    p.fake.set_reply("/img/render-1-2@2.png", Reply::bytes(FakeFigma::render_bytes("1:2", "2")).delayed(800ms));
}

TEST(SyncProgress, BarShowsWhileFetchingAndLeavesOnlyThePerFrameLines) {
    SyncProject p(slow_document());
    slow_down(p);
    PtyOptions options;
    options.rows = 30;
    PtySession s(p.sandbox, {"sync"}, options);

    // Waits for the bar while the nodes request is still pending, before any frame has finished.
    ASSERT_TRUE(s.wait_for("] 0/3 fetching 3 nodes...")) << s.screen();
    auto bar = s.find("] 0/3 fetching 3 nodes...");
    ASSERT_TRUE(bar);
    // bar->first is the row of the match, so this takes the whole bar row, spinner included.
    const std::string row = s.rows()[bar->first];
    // The empty bar is 30 cells wide between the brackets.
    EXPECT_TRUE(row.ends_with(" [                              ] 0/3 fetching 3 nodes...")) << row;
    // Worked count: 1 spinner + " [" (2) + 30 blanks + "] 0/3 fetching 3 nodes..." (25) = 58
    // characters.
    EXPECT_EQ(unicode_length(row), 58u) << row;         // one spinner character in front
    // Column 0 of the bar row is the spinner character.
    EXPECT_EQ(s.look_at(bar->first, 0).foreground, 2);  // a green spinner
    ASSERT_TRUE(s.wait_for("] 0/3 fetching images...")) << s.screen();
    // A frame's line prints above the bar, and the count then moves to 1/3.
    ASSERT_TRUE(s.wait_for("→ Frame 0 (1 nodes, 0 sections)")) << s.screen();
    EXPECT_TRUE(s.wait_for("] 1/3 fetching images...")) << s.screen();

    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    // The final screen holds no bar row at all: it was erased, and only the lines printed through
    // it remain.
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
    // warning->second is the column where the match starts, i.e. the "!" marker.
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
    // Standard error goes to a capture instead of the terminal, read back through s.err().
    options.stderr_on_pty = false;
    PtySession s(p.sandbox, {"sync"}, options);
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    // Only the warning, styled as the terminal's lines are.
    EXPECT_EQ(s.err(), term::terminal_text("  " + style::Style().yellow().apply("!", true) +
                                               " Failed to download image: Image download failed (404 Not Found)\n",
                                           term::Controls::shown));
    // With standard error off the terminal, neither the per-frame lines nor the bar text reach the
    // screen.
    EXPECT_FALSE(s.find("→ Frame 0")) << s.screen();
    EXPECT_FALSE(s.find("fetching")) << s.screen();
    // The summary still goes to standard output, so the sync itself is unaffected.
    EXPECT_TRUE(s.find("Done! Synced 3 frames to .fenwix/figma/")) << s.screen();
}

// Three frames, each failing differently, and only Pricing completes: the summary says "Synced 1
// frames".
TEST(SyncProgress, WarningsOfTheFetchShowOnTheTerminal) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1",
                          "Web",
                          {frame("1:1", "Blocked"), frame("1:2", "Vanished"),
                           frame("1:3", "Pricing", 1440, 900, {frame("1:4", "Hero / Top", 1440, 600)})}}};
    SyncProject p(doc);
    // The figma folder must exist before a plain file can be written where Blocked's folder (slug
    // "blocked") would go.
    std::filesystem::create_directories(p.figma_dir());
    SyncProject::write(p.figma_dir() / "blocked", "a file where the folder should be");
    // A queued nodes answer where 1:2 is null, which yields "No node data for Vanished".
    p.fake.enqueue(
        "/v1/files/FILEKEY/nodes",
        Reply::json(fmt::format(R"({{"nodes":{{"1:1":{{"document":{}}},"1:2":null,"1:3":{{"document":{}}}}}}})",
                                node_json(doc.pages[0].children[0]), node_json(doc.pages[0].children[2]))));
    // 1:4 is Pricing's section, so only the section screenshot fails, and Pricing still syncs with
    // 2 nodes and 1 section.
    p.fake.set_reply("/img/render-1-4@2.png", Reply::error(500, "x"));
    PtyOptions options;
    options.rows = 30;
    PtySession s(p.sandbox, {"sync"}, options);
    ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
    EXPECT_EQ(s.wait_exit(), 0);
    // Only the fetch block is searched for; the rest of the screen is not compared.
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

// Sync's output after its head: the fetch's lines, the summary, the closing extraction.
std::string sync_lines(size_t frames, const std::string& fetch_lines, size_t synced, const std::string& extraction) {
    // Arguments are positional. Only the "Fetching" line follows the plural rule: sync_lines(1,
    // ...) gives "Fetching 1 frame", while "1 frames to sync" and "Synced 1 frames" keep the
    // plural.
    return fmt::format(
        "  {0} frames to sync\n\n  Fetching {0} frame{1} (1 batches)...\n{2}\nDone! Synced {3} frames to "
        ".fenwix/figma/\n\n{4}\nChanges visible via: git diff .fenwix/\n",
        frames, frames == 1 ? "" : "s", fetch_lines, synced, extraction);
}

// Same plural rule: no_fills(2) reads "Scanning 2 frames", no_fills(1) reads "Scanning 1 frame".
std::string no_fills(size_t frames) {
    return fmt::format("→ Scanning {} frame{} for image fills...\n\nDone! No IMAGE fills found in any frame\n", frames,
                       frames == 1 ? "" : "s");
}

// One frame with one section.
FakeDocument with_section() {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Pricing", 1440, 900, {frame("1:2", "Hero / Top", 1440, 600)})}}};
    return doc;
}

// The common opening of the closing extraction in the two with_image_fill cases, before their
// outcomes differ.
const std::string kResolving =
    "→ Scanning 1 frame for image fills...\n  Found 1 unique image ref across 1 frame\n"
    "→ Resolving image URLs from Figma API...\n";

// `fenwix sync --force 2>&1 | cat`: every warning of the fetch and of the closing
// extraction is there, in order among the other lines, and the sync still succeeds.
TEST(SyncProgress, WarningsReachAStandardErrorThatIsNotATerminal) {
    // One table row per failing step. Each row states the full expected output after the two head
    // lines.
    struct Case {
        std::string name;
        FakeDocument document;
        std::function<void(SyncProject&)> arrange;  // makes one step fail
        std::string after_head;
    };
    // In each row the first count is frames to sync and the second is frames synced. When a frame
    // is skipped, as with two frames and one skip, the scan covers only the one synced.
    const Case cases[] = {
        {"a frame folder that cannot be made", frames_document(2),
         [](SyncProject& p) { SyncProject::write(p.figma_dir() / "frame-0", "a file where the folder should be"); },
         sync_lines(2, "  ! Skipping Frame 0 (frame-0): Not a directory (os error 20)\n", 1, no_fills(1))},
        {"no node data", frames_document(2),
         [](SyncProject& p) {
             // Frame 0 (1:0) comes back null while Frame 1 keeps real node data.
             p.fake.enqueue("/v1/files/FILEKEY/nodes",
                            Reply::json(fmt::format(R"({{"nodes":{{"1:0":null,"1:1":{{"document":{}}}}}}})",
                                                    node_json(frame("1:1", "Frame 1")))));
         },
         sync_lines(2, "  ! No node data for Frame 0\n", 1, no_fills(1))},
        // The earlier reference.png stays beside the new nodes.json: only the warning tells.
        {"a failed screenshot on a re-sync", frames_document(2),
         [](SyncProject& p) {
             // A first successful sync leaves frame-0/reference.png on disk before its screenshot
             // is made to fail.
             ASSERT_EQ(p.sync().status, 0);
             p.fake.set_reply("/img/render-1-0@2.png", Reply::error(404, "gone"));
         },
         sync_lines(2, "  ! Failed to download image: Image download failed (404 Not Found)\n", 2, no_fills(2))},
        {"a failed section screenshot", with_section(),
         [](SyncProject& p) { p.fake.set_reply("/img/render-1-2@2.png", Reply::error(500, "x")); },
         sync_lines(1, "  ! Failed to download section Hero / Top: Image download failed (500 Internal Server Error)\n",
                    1, no_fills(1))},
        {"a failed image of the closing extraction", with_image_fill(),
         [](SyncProject& p) { p.fake.set_reply("/img/fill-img1.png", Reply::error(404, "gone")); },
         sync_lines(1, "", 1,
                    kResolving +
                        "  Resolved 1/1 refs\n  ! Failed to download img1: Image download failed (404 Not Found)\n"
                        "\nDone! Extracted 0 images (0 cached, 0 downloaded)\n")},
        {"a failed closing extraction", with_image_fill(),
         [](SyncProject& p) {
             // A 403 on the image-URL request makes the extraction fail. The test expects it
             // reported as non-fatal, with the response body echoed, and exit status still 0.
             p.fake.set_reply("/v1/files/FILEKEY/images", Reply::error(403, R"({"status":403,"err":"Invalid token"})"));
         },
         sync_lines(1, "", 1,
                    kResolving +
                        "  ! Image extraction failed (non-fatal): files/FILEKEY/images: token is invalid, expired, "
                        "or lacks required scope\n  Response: {\"status\":403,\"err\":\"Invalid token\"}\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh project for each row, so the files and replies set up by one row do not carry
        // into the next.
        SyncProject p(c.document);
        c.arrange(p);
        RunOptions options;
        // Standard error is merged into standard output, so r.out shows the warnings in the order
        // they were written among the other lines.
        options.standard_error = StandardError::into_standard_output;
        RunResult r = p.run({"sync", "--force"}, options);
        EXPECT_EQ(r.status, 0);
        // The whole output is compared, which also proves no bar text leaked into a non-terminal
        // stream.
        EXPECT_EQ(r.out, "Fetching Figma file...\n  → \"Test File\" (version: 1234567890)\n" + c.after_head);
    }
}

}  // namespace
}  // namespace fenwix::testing
