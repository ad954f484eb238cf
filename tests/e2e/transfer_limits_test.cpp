// The time and size bounds on Figma's answers and on image downloads, with the test
// build's shortened bounds, against answers that trickle, never end or announce too
// much.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/project_files.h"
#include "e2e/pty.h"
#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

using namespace std::chrono_literals;

constexpr size_t kGiB = size_t{1} << 30;

// The test build reads these shortened bounds from the environment: 1.5 seconds per answer and 1
// MiB (1048576 bytes) per body. kLate and kLarge quote these values.
std::map<std::string, std::string> short_limits() {
    return {{"FENWIX_DEADLINE_SECONDS", "1.5"}, {"FENWIX_BODY_LIMIT_BYTES", "1048576"}};
}

// Answers that pass a bound, and the causes they end in. The slow one moves ten
// bytes a second, enough to keep the stall guard quiet for ever.
Reply slow_body(std::string type = "application/json") { return Reply::endless(" ", 100ms, 200, std::move(type)); }
// 64 KiB chunks sent without a pause pass the 1 MiB bound after 16 chunks, whatever the status.
// The 500 case shows the body is bounded before the status is judged.
Reply endless_body(int status = 200, std::string type = "application/json") {
    return Reply::endless(std::string(64 * 1024, ' '), {}, status, std::move(type));
}
const std::string kLate = "no complete answer within 1.5 seconds";
const std::string kLarge = "answer body larger than the limit of 1 MiB";

// The error report of a message with two or more causes.
std::string report(const std::string& message, const std::vector<std::string>& causes) {
    std::string out = "Error: " + message + "\n\nCaused by:\n";
    // Causes are numbered from 0 and right-aligned in five columns, e.g. "    0: request or
    // response body error".
    for (size_t i = 0; i < causes.size(); ++i) out += fmt::format("{:>5}: {}\n", i, causes[i]);
    return out;
}

TEST(TransferLimits, AnswersAndImagesPastABoundFailWithTheClientsWording) {
    struct Case {
        std::vector<std::string> args;
        std::string path;
        Reply reply;
        std::string message;
        std::vector<std::string> causes;  // "BASE" stands for the fake's API base address
    };
    const std::string api = "Failed to reach Figma API", image = "Failed to download image";
    const std::string body = "request or response body error";
    // Headers delayed by 3 s fail while sending, with the request URL (depth=2) in the cause. An
    // announced size larger than the bound fails without streaming the body.
    const std::vector<Case> cases = {
        {{"sync"}, "/v1/files/FILEKEY", slow_body(), api, {body, kLate}},
        {{"sync"},
         "/v1/files/FILEKEY",
         Reply::json("{}").delayed(3s),
         api,
         {"error sending request for url (BASE/files/FILEKEY?depth=2)", kLate}},
        {{"sync"}, "/v1/files/FILEKEY", endless_body(), api, {body, kLarge}},
        {{"sync"}, "/v1/files/FILEKEY", endless_body(500), api, {body, kLarge}},
        {{"sync"}, "/v1/files/FILEKEY/nodes", Reply::announcing(10 * kGiB), api, {body, kLarge}},
        {{"show", "1:0"},
         "/v1/images/FILEKEY",
         endless_body(),
         "Failed to get image from Figma API",
         {api, body, kLarge}},
        {{"show", "1:0"}, "/img/render-1-0@2.png", slow_body("image/png"), image, {body, kLate}},
        {{"show", "1:0"}, "/img/render-1-0@2.png", endless_body(200, "image/png"), image, {body, kLarge}},
        {{"show", "1:0"}, "/img/render-1-0@2.png", Reply::announcing(kGiB + 1, "\x89PNG"), image, {body, kLarge}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.args[0]);
        SyncProject p(frames_document(1));
        // show needs synced data that names 1:0, so it is put in place without running a sync.
        put_synced(p.sandbox.project(), {frame_entry("1:0", "Frame 0", "frame-0")}, {});
        p.fake.set_reply(c.path, c.reply);
        RunOptions options;
        options.env = short_limits();
        // The 20-second harness time-out is only a backstop; the check below requires the 1.5 s
        // bound to end the run well before it.
        options.timeout_seconds = 20;

        const auto start = std::chrono::steady_clock::now();
        RunResult r = p.run(c.args, options);
        const auto took = std::chrono::steady_clock::now() - start;

        std::vector<std::string> causes = c.causes;
        // The placeholder "BASE" is replaced with the fake's real API base, since the address is
        // only known once the fake is running.
        for (auto& cause : causes) {
            if (auto at = cause.find("BASE"); at != std::string::npos) cause.replace(at, 4, p.fake.api_base());
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, report(c.message, causes));
        EXPECT_LT(took, 8s);  // ended by the bound, not by the test's time-out
        // A failed image download leaves no snapshots folder behind.
        EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "snapshots"));
    }
}

TEST(TransferLimits, SyncWarnsOfImagesPastABoundAndGoesOn) {
    FakeDocument doc;
    doc.pages = {FakePage{
        "0:1",
        "Web",
        {frame("1:0", "Home", 1440, 900,
               {FakeNode("1:1", "Photo", "RECTANGLE", {}, R"("fills":[{"type":"IMAGE","imageRef":"photo1234"}])")})}}};
    doc.image_fills = {{"photo1234", "photo bytes"}};
    // 1 GiB exactly is still far past the 1 MiB bound, so all three replies fail the downloads.
    const Reply replies[] = {slow_body("image/png"), endless_body(200, "image/png"), Reply::announcing(kGiB)};
    for (const Reply& reply : replies) {
        SCOPED_TRACE(&reply - replies);
        SyncProject p(doc);
        // Both the frame render and the fill image get the failing reply, so both download
        // warnings appear while the sync still exits with 0.
        p.fake.set_reply("/img/render-1-0@2.png", reply);
        p.fake.set_reply("/img/fill-photo1234.png", reply);
        PtyOptions options;
        options.run.env = short_limits();
        options.rows = 30;
        PtySession s(p.sandbox, {"sync"}, options);
        ASSERT_TRUE(s.wait_for("Changes visible via:")) << s.screen();
        ASSERT_EQ(s.wait_exit(), 0) << s.screen();
        const std::string screen = s.screen();
        EXPECT_NE(screen.find("  Fetching 1 frame (1 batches)...\n"
                              "  ! Failed to download image: Failed to download image\n"
                              "  → Home (2 nodes, 0 sections)\n"
                              "\n"
                              "Done! Synced 1 frames to .fenwix/figma/\n"),
                  std::string::npos)
            << screen;
        // The warning names the first eight characters of the image ref ("photo1234" →
        // "photo123").
        EXPECT_NE(screen.find("  ! Failed to download photo123: Failed to download image\n"), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("Changes visible via: git diff .fenwix/"), std::string::npos) << screen;
        // The assets folder and the image map are written even though neither image was saved.
        EXPECT_EQ(p.tree(), (std::set<std::string>{"home/", "home/nodes.json", "home/assets/", "home/image-map.json",
                                                   "manifest.json"}));
    }
}

}  // namespace
}  // namespace fenwix::testing
