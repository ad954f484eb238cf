// `fenwix sync` fetching and writing the Figma data folder: batches, screenshots,
// sections, the manifest, orphans and the closing extraction, against the fake API.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/project_files.h"
#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

using Files = std::set<std::string>;
using Ids = std::vector<std::vector<std::string>>;
using Strings = std::vector<std::string>;

const std::string kHead = "Fetching Figma file...\n  → \"Test File\" (version: 1234567890)\n";
const std::filesystem::path kDataDir = std::filesystem::path(FENWIX_SOURCE_DIR) / "tests" / "data";

// Gives the bytes the fake serves for a screenshot of `id` at scale "2". This matches the "@2" in
// the download paths and the "scale=2" that the image request is checked to carry.
std::string render(const std::string& id) { return FakeFigma::render_bytes(id, "2"); }

// The lines of a sync after the head, for frames without image fills.
std::string tail(size_t selected, size_t fetched, std::string summary_extra = "", std::string between = "",
                 std::optional<size_t> in_manifest = std::nullopt) {
    // Rounds up to whole batches of 30: 1 and 30 frames give 1 batch, 31 gives 2 and 61 gives 3.
    // The text always says "batches", so one batch reads "(1 batches)".
    size_t batches = (fetched + 29) / 30;
    // Defaults to the selected count. A scoped sync that keeps a deleted frame listed in the
    // manifest scans more frames than it selected, e.g. 3 scanned for 2 selected.
    size_t scanned = in_manifest.value_or(selected);
    // {2} and {7} add the plural "s" to the fetched and scanned counts. {4} goes right after
    // ".fenwix/figma/", e.g. " (2 unchanged, skipped)". {6} holds whole lines printed before the
    // closing "Done!", such as an orphan's removal line. The "frames to sync" and "Synced ...
    // frames" phrases are never made singular.
    return fmt::format(
        "  {0} frames to sync\n\n  Fetching {1} frame{2} ({3} batches)...\n{6}\nDone! Synced {1} frames to "
        ".fenwix/figma/{4}\n\n→ Scanning {5} frame{7} for image fills...\n\nDone! No IMAGE fills found in any frame\n\n"
        "Changes visible via: git diff .fenwix/\n",
        selected, fetched, fetched == 1 ? "" : "s", batches, summary_extra, scanned, between, scanned == 1 ? "" : "s");
}

// Pricing has four child frames, two of them named "Plans", which become plans.png and
// plans-2.png. Its manifest node_count is 5: the frame plus four children. The 100×100 Badge child
// gets no section screenshot in any test below.
FakeNode pricing_frame() {
    return frame("2:1", "Pricing", 1440, 3000,
                 {frame("2:2", "Hero", 1440, 600), frame("2:3", "Plans", 1440, 800), frame("2:4", "Badge", 100, 100),
                  frame("2:5", "Plans", 1440, 800)});
}

TEST(SyncFetch, SmallFileLandsOnDiskFileByFileInOrder) {
    // The fixture must exist and be non-empty; asserting here stops the test before an empty text
    // is spliced into the nodes reply.
    const std::string crafted = slurp(kDataDir / "crafted-frame.json");
    ASSERT_FALSE(crafted.empty());
    FakeDocument doc;
    // A frame with no size and no children. Its manifest width and height come out as null, and
    // its nodes.json holds just itself.
    FakeNode bare_home("3:1", "Home", "FRAME");
    // The tab in "Home\tCafé" is escaped in the manifest name and dropped from the slug, which
    // becomes "home-café". The two pages give frames from both "Web" and "Mobile".
    doc.pages = {FakePage{"0:1", "Web", {FakeNode("1:1", "Home\tCafé"), pricing_frame()}},
                 FakePage{"0:2", "Mobile", {bare_home}}};
    // The only image fill, under the ref "abc". It is reached through a layer of the crafted
    // frame, so only home-café gets assets/ and image-map.json.
    doc.image_fills = {{"abc", "source image abc"}};
    SyncProject p(doc);
    // The crafted frame's layers are served exactly as written.
    p.fake.enqueue("/v1/files/FILEKEY/nodes",
                   Reply::json(fmt::format(R"({{"name":"Test File","nodes":{{"1:1":{{"document":{}}},)"
                                           R"("2:1":{{"document":{}}},"3:1":{{"document":{}}}}}}})",
                                           crafted, node_json(pricing_frame()), node_json(bare_home))));
    // What is on disk as each request arrives.
    std::mutex mutex;
    // Holds, for each request in arrival order, its path and the files under the figma folder at
    // that moment. The mutex guards it because screenshot downloads run side by side and may
    // report from several threads at once.
    std::vector<std::pair<std::string, Files>> seen;
    p.fake.on_request([&](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        seen.emplace_back(r.path, SyncProject::tree_of(p.figma_dir()));
    });

    RunResult r = p.sync();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead +
                         "  3 frames to sync\n\n  Fetching 3 frames (1 batches)...\n\nDone! Synced 3 frames to "
                         ".fenwix/figma/\n\n→ Scanning 3 frames for image fills...\n"
                         "  Found 1 unique image ref across 3 frames\n→ Resolving image URLs from Figma API...\n"
                         "  Resolved 1/1 refs\n\nDone! Extracted 1 image (0 cached, 1 downloaded)\n\n"
                         "Changes visible via: git diff .fenwix/\n");
    EXPECT_EQ(r.err, "");

    // What must be on disk once the nodes step is done and before any screenshot is asked for.
    const Files nodes_files = {"home-café/", "home-café/nodes.json", "pricing/", "pricing/nodes.json",
                               "home/",      "home/nodes.json"};
    // Everything the sync itself writes before the closing image extraction begins. Badge has no
    // section file.
    Files synced = nodes_files;
    synced.insert({"home-café/reference.png", "pricing/reference.png", "home/reference.png", "pricing/sections/",
                   "pricing/sections/hero.png", "pricing/sections/plans.png", "pricing/sections/plans-2.png",
                   "manifest.json"});
    // Adds what the extraction writes, all of it inside the one frame that uses the "abc" fill.
    Files all = synced;
    all.insert({"home-café/assets/", "home-café/assets/abc.png", "home-café/image-map.json"});
    EXPECT_EQ(p.tree(), all);

    // The crafted frame's nodes.json must match the stored expectation byte for byte.
    EXPECT_EQ(slurp(kDataDir / "crafted-frame.nodes.json"), p.read("home-café/nodes.json"));
    // A childless frame still gives a one-element array, with depth 0 and child_count 0.
    EXPECT_EQ(p.read("home/nodes.json"),
              "[\n  {\n    \"id\": \"3:1\",\n    \"name\": \"Home\",\n    \"type\": \"FRAME\",\n    \"depth\": 0,\n"
              "    \"child_count\": 0\n  }\n]");
    EXPECT_EQ(p.read("home-café/reference.png"), render("1:1"));
    EXPECT_EQ(p.read("pricing/reference.png"), render("2:1"));
    EXPECT_EQ(p.read("pricing/sections/hero.png"), render("2:2"));
    EXPECT_EQ(p.read("pricing/sections/plans.png"), render("2:3"));
    EXPECT_EQ(p.read("pricing/sections/plans-2.png"), render("2:5"));
    EXPECT_EQ(p.read("home-café/assets/abc.png"), "source image abc");

    // Builds one manifest frame object at the manifest's eight-space indentation. Width and height
    // are passed as text so that "900.5", "1440.0" and "null" can all be given. synced_at is
    // expected as "<time>" after mask_times.
    auto entry = [](std::string id, std::string name, std::string slug, std::string page, int count, std::string w,
                    std::string h) {
        return fmt::format(
            "    {{\n      \"id\": \"{}\",\n      \"name\": \"{}\",\n      \"slug\": \"{}\",\n      \"page_name\": "
            "\"{}\",\n      \"node_count\": {},\n      \"width\": {},\n      \"height\": {},\n      \"synced_at\": "
            "\"<time>\"\n    }}",
            id, name, slug, page, count, w, h);
    };
    // Frames are listed in document order, page by page. The node counts are 6 for the crafted
    // frame, 5 for Pricing and 1 for the bare Home.
    EXPECT_EQ(mask_times(p.read("manifest.json")),
              "{\n  \"file_key\": \"FILEKEY\",\n  \"file_name\": \"Test File\",\n  \"last_modified\": "
              "\"2024-05-01T10:00:00Z\",\n  \"version\": \"1234567890\",\n  \"synced_at\": \"<time>\",\n"
              "  \"frames\": [\n" +
                  entry("1:1", "Home\\tCafé", "home-café", "Web", 6, "1440.0", "900.5") + ",\n" +
                  entry("2:1", "Pricing", "pricing", "Web", 5, "1440.0", "3000.0") + ",\n" +
                  entry("3:1", "Home", "home", "Mobile", 1, "null", "null") + "\n  ]\n}");
    // Each entry maps a ref to its path relative to the frame folder and lists the nodes that use
    // it. Here the single user is node 1:4, "Title", with null size.
    EXPECT_EQ(mask_times(p.read("home-café/image-map.json")),
              "{\n  \"file_key\": \"FILEKEY\",\n  \"extracted_at\": \"<time>\",\n  \"entries\": [\n    {\n"
              "      \"image_ref\": \"abc\",\n      \"local_path\": \"assets/abc.png\",\n      \"nodes\": [\n"
              "        {\n          \"node_id\": \"1:4\",\n          \"node_name\": \"Title\",\n"
              "          \"width\": null,\n          \"height\": null\n        }\n      ]\n    }\n  ]\n}");

    // The order of the writes, as seen from the requests. The screenshots download side
    // by side, so they reach the fake in any order, while earlier ones are being written
    // (SyncDownloads checks the order they are written in).
    std::vector<std::string> paths;
    for (const auto& [path, files] : seen) paths.push_back(path);
    // There are 11 requests: the file, the nodes, the image URLs, six screenshot downloads, the
    // fill-URL lookup and the fill download.
    ASSERT_EQ(paths.size(), 11u);
    // Indices 3 to 8 are the six screenshot downloads. They are sorted because their arrival order
    // changes from run to run.
    std::vector<std::string> renders(paths.begin() + 3, paths.begin() + 9);
    std::sort(renders.begin(), renders.end());
    EXPECT_EQ(renders,
              (std::vector<std::string>{"/img/render-1-1@2.png", "/img/render-2-1@2.png", "/img/render-2-2@2.png",
                                        "/img/render-2-3@2.png", "/img/render-2-5@2.png", "/img/render-3-1@2.png"}));
    // With the downloads cut out, the five remaining requests must arrive in this fixed order.
    paths.erase(paths.begin() + 3, paths.begin() + 9);
    EXPECT_EQ(paths, (std::vector<std::string>{"/v1/files/FILEKEY", "/v1/files/FILEKEY/nodes", "/v1/images/FILEKEY",
                                               "/v1/files/FILEKEY/images", "/img/fill-abc.png"}));
    // seen[0] is the file request and seen[1] the nodes request; nothing has been written when
    // either arrives.
    EXPECT_EQ(seen[1].second, Files{});
    // seen[2] is the image-URL request, which comes only after all three nodes.json files are on
    // disk.
    EXPECT_EQ(seen[2].second, nodes_files);  // every nodes.json before the image request
    const std::vector<std::string> screenshots = {"home-café/reference.png",      "pricing/reference.png",
                                                  "pricing/sections/hero.png",    "pricing/sections/plans.png",
                                                  "pricing/sections/plans-2.png", "home/reference.png"};
    // Modification times must not decrease along the list: each frame's reference, then its
    // sections in layer order, then the next frame. So writing follows frame order even though the
    // downloads finish in any order.
    for (size_t n = 1; n < screenshots.size(); ++n) {
        EXPECT_LE(std::filesystem::last_write_time(p.figma_dir() / screenshots[n - 1]),
                  std::filesystem::last_write_time(p.figma_dir() / screenshots[n]))
            << screenshots[n - 1] << " after " << screenshots[n];
    }
    // seen[9] is the fill-URL lookup. The manifest is already written and no asset exists yet.
    EXPECT_EQ(seen[9].second, synced);  // manifest.json before the extraction
    Files before_fill = synced;
    before_fill.insert("home-café/assets/");
    // seen[10] is the fill download. The assets folder is created before its bytes are fetched.
    EXPECT_EQ(seen[10].second, before_fill);

    // A single image request covers frames and sections together, in frame order with each frame's
    // sections after it. Badge is absent.
    EXPECT_EQ(requested_ids(p.fake, "/v1/images/FILEKEY"), (Ids{{"1:1", "2:1", "2:2", "2:3", "2:5", "3:1"}}));
    EXPECT_NE(p.fake.requests_to("/v1/images/FILEKEY")[0].query.find("&format=png&scale=2"), std::string::npos);
    // Downloads carry no credentials.
    for (const auto& req : p.fake.requests()) {
        // Only requests under /img/ are checked: they must carry no X-Figma-Token header.
        if (req.path.starts_with("/img/")) {
            EXPECT_FALSE(req.header("X-Figma-Token")) << req.path;
        }
    }
}

TEST(SyncFetch, FramesGoInBatchesOfThirty) {
    struct Case {
        size_t frames;
        std::vector<size_t> batches;
    };
    // The boundary cases: 30 frames still fit one batch, and 31 spill one frame into a second.
    const Case cases[] = {{1, {1}}, {30, {30}}, {31, {30, 1}}, {61, {30, 30, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        SyncProject p(frames_document(c.frames));
        RunResult r = p.sync({"--all"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHead + tail(c.frames, c.frames));
        std::vector<size_t> node_batches, image_batches;
        // Records how many ids each nodes request carried, in request order. The same is done for
        // the image requests on the next line.
        for (const auto& ids : requested_ids(p.fake, "/v1/files/FILEKEY/nodes")) node_batches.push_back(ids.size());
        for (const auto& ids : requested_ids(p.fake, "/v1/images/FILEKEY")) image_batches.push_back(ids.size());
        EXPECT_EQ(node_batches, c.batches);
        EXPECT_EQ(image_batches, c.batches);
        // Two API requests per batch, one download per screenshot, the file and the
        // extraction's nothing (no image fills).
        EXPECT_EQ(p.fake.requests().size(), 1 + 2 * c.batches.size() + c.frames);
        // The first batch starts at 1:0 and the last ends at the last frame. For 61 frames that is
        // 1:60, so frames stay in document order across batches.
        auto ids = requested_ids(p.fake, "/v1/files/FILEKEY/nodes");
        EXPECT_EQ(ids.front().front(), "1:0");
        EXPECT_EQ(ids.back().back(), fmt::format("1:{}", c.frames - 1));
    }
}

TEST(SyncFetch, NullNodeDataLeavesAnEmptyFolderAndNoEntry) {
    // Two frames, 1:0 and 1:1, on one page of the generated document.
    FakeDocument doc = frames_document(2);
    SyncProject p(doc);
    // The next nodes request gets null for 1:0. The other frame is served as usual.
    p.fake.enqueue("/v1/files/FILEKEY/nodes",
                   Reply::json(fmt::format(R"({{"nodes":{{"1:0":null,"1:1":{{"document":{}}}}}}})",
                                           node_json(doc.pages[0].children[1]))));
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // Two frames are fetched but only one is synced and scanned. The frame without data only adds
    // a warning on stderr.
    EXPECT_EQ(r.out, kHead +
                         "  2 frames to sync\n\n  Fetching 2 frames (1 batches)...\n\nDone! Synced 1 frames to "
                         ".fenwix/figma/\n\n→ Scanning 1 frame for image fills...\n\nDone! No IMAGE fills found in "
                         "any frame\n\nChanges visible via: git diff .fenwix/\n");
    EXPECT_EQ(r.err, "  ! No node data for Frame 0\n");
    // The frame with null data keeps an empty folder, gets no screenshot and no manifest entry,
    // and is left out of the image request.
    EXPECT_EQ(p.tree(),
              (Files{"frame-0/", "frame-1/", "frame-1/nodes.json", "frame-1/reference.png", "manifest.json"}));
    EXPECT_EQ(requested_ids(p.fake, "/v1/images/FILEKEY"), Ids{{"1:1"}});
    EXPECT_EQ(p.read("manifest.json").find("\"1:0\""), std::string::npos);
}

TEST(SyncFetch, FailedImageRequestCostsOnlyTheScreenshots) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Landing"), pricing_frame()}}};
    SyncProject p(doc);
    // Every image-URL request fails with a 500, for the whole run.
    p.fake.set_reply("/v1/images/FILEKEY", Reply::error(500, "boom"));
    RunResult r = p.sync();
    // Exit 0 with an empty stderr: losing the screenshots is not reported at all. The nodes files
    // and the manifest, with Pricing's node_count of 5, are still written.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(2, 2));
    EXPECT_EQ(r.err, "");
    // No reference.png and no sections folder exist anywhere, since no URL was ever obtained.
    EXPECT_EQ(p.tree(), (Files{"landing/", "landing/nodes.json", "pricing/", "pricing/nodes.json", "manifest.json"}));
    EXPECT_NE(p.read("manifest.json").find("\"node_count\": 5"), std::string::npos);
}

TEST(SyncFetch, MissingUrlsAndFailedDownloadsArePassedOver) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Landing"), pricing_frame(), frame("1:3", "Blog")}}};
    SyncProject p(doc);
    // No URL for the landing page, nor for any section of the pricing page.
    p.fake.set_reply("/v1/images/FILEKEY",
                     Reply::json(fmt::format(R"({{"err":null,"images":{{"1:1":null,"2:1":{},"2:2":null,"1:3":{}}}}})",
                                             json_quote(p.fake.image_url("pricing.png")),
                                             json_quote(p.fake.image_url("blog.png")))));
    p.fake.set_image("pricing.png", "pricing bytes");
    // blog.png is not served: its download fails with 404.
    RunResult r = p.sync();
    // A null or missing URL is passed over without a word. Only the failed download of blog.png
    // prints a warning.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(3, 3));
    EXPECT_EQ(r.err, "  ! Failed to download image: Image download failed (404 Not Found)\n");
    // pricing/sections/ is created even though none of its screenshots could be fetched.
    EXPECT_EQ(p.tree(),
              (Files{"landing/", "landing/nodes.json", "pricing/", "pricing/nodes.json", "pricing/reference.png",
                     "pricing/sections/", "blog/", "blog/nodes.json", "manifest.json"}));
    EXPECT_EQ(p.read("pricing/reference.png"), "pricing bytes");
    // Blog keeps its manifest entry although its screenshot failed.
    EXPECT_NE(p.read("manifest.json").find("\"slug\": \"blog\""), std::string::npos);
}

TEST(SyncFetch, UnscopedSyncRemovesOrphansAndAScopedOneKeepsThem) {
    FakeDocument doc = frames_document(3);
    SyncProject p(doc);
    ASSERT_EQ(p.sync().status, 0);
    const std::string before = p.read("manifest.json");

    // pop_back removes the last child, "Frame 2" (1:2).
    doc.pages[0].children.pop_back();  // "Frame 2" deleted in Figma
    p.fake.set_document(doc);
    // A sync limited to a page keeps the vanished frame's folder and entry. It still scans the
    // three frames of the manifest.
    RunResult r = p.sync({"--page", "page", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(2, 2, "", "", 3));  // the deleted frame stays listed
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "frame-2" / "nodes.json"));
    EXPECT_NE(p.read("manifest.json").find("\"id\": \"1:2\""), std::string::npos);

    // The unscoped sync removes the orphan's folder and entry. It reports this both on its own
    // line and in the closing summary.
    r = p.sync({"--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(2, 2, "\n  − 1 orphaned frame(s) removed", "  − Removed orphaned frame: frame-2\n"));
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "frame-2"));
    EXPECT_EQ(p.read("manifest.json").find("\"id\": \"1:2\""), std::string::npos);
}

TEST(SyncFetch, OrphanSlugsThatAreNotPlainNamesRemoveNothing) {
    SyncProject p(frames_document(1));
    // Builds a minimal manifest entry with the slug given exactly as written. json_quote turns the
    // empty slug into "".
    auto entry = [](std::string id, std::string slug) {
        return fmt::format(R"({{"id":"{}","name":"x","slug":{},"page_name":"p","node_count":1,"synced_at":"t"}})", id,
                           json_quote(slug));
    };
    // Seven entries whose ids match no frame of the document. Their slugs are "..", "a/b", "",
    // "../keep", ".", and "old" twice.
    SyncProject::write(p.figma_dir() / "manifest.json",
                       fmt::format(R"({{"file_key":"FILEKEY","file_name":"f","last_modified":"l","version":"v",)"
                                   R"("synced_at":"t","frames":[{},{},{},{},{},{},{}]}})",
                                   entry("9:1", ".."), entry("9:2", "a/b"), entry("9:3", ""), entry("9:4", "../keep"),
                                   entry("9:5", "."), entry("9:6", "old"), entry("9:7", "old")));
    // These folders are what the unsafe slugs would point at. "../keep" resolves from the figma
    // folder to .fenwix/keep, and ".." to .fenwix itself, which holds config.toml.
    std::filesystem::create_directories(p.figma_dir() / "a" / "b");
    std::filesystem::create_directories(p.figma_dir() / "old" / "inside");
    std::filesystem::create_directories(p.sandbox.project() / ".fenwix" / "keep");

    // The summary reports six orphans. Only "old" prints a removal line, and it is the only folder
    // that disappears.
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(1, 1, "\n  − 6 orphaned frame(s) removed", "  − Removed orphaned frame: old\n"));
    EXPECT_TRUE(std::filesystem::exists(p.sandbox.project() / ".fenwix" / "config.toml"));
    EXPECT_TRUE(std::filesystem::exists(p.sandbox.project() / ".fenwix" / "keep"));
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "a" / "b"));
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "old"));
}

TEST(SyncFetch, ScopedSyncMergesIntoThePreviousManifestInPlace) {
    FakeDocument doc = frames_document(10);
    SyncProject p(doc);
    ASSERT_EQ(p.sync().status, 0);
    // Collects every "id" value in the manifest text, in order of appearance.
    auto ids_in_manifest = [&] {
        std::vector<std::string> ids;
        std::string text = p.read("manifest.json");
        static const std::regex id(R"re("id": "([^"]*)")re");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), id); it != std::sregex_iterator(); ++it) {
            ids.push_back((*it)[1]);
        }
        return ids;
    };
    const std::vector<std::string> ten = {"1:0", "1:1", "1:2", "1:3", "1:4", "1:5", "1:6", "1:7", "1:8", "1:9"};
    ASSERT_EQ(ids_in_manifest(), ten);

    // Frame 3 gains one TEXT layer, so its node_count becomes 2. A new frame 1:10 is added after
    // all the others.
    doc.pages[0].children[3].children = {FakeNode("5:1", "Added", "TEXT")};
    doc.pages[0].children.push_back(frame("1:10", "New one"));
    p.fake.set_document(doc);
    // Only frame 3 is re-synced. The ten entries keep their order, and the new frame is not added.
    RunResult r = p.sync({"--frame", "frame 3", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids_in_manifest(), ten);
    EXPECT_NE(p.read("manifest.json")
                  .find("\"slug\": \"frame-3\",\n      \"page_name\": \"Page 1\",\n"
                        "      \"node_count\": 2"),
              std::string::npos);

    // A scoped sync that matches the new frame appends its entry after the ten existing ones.
    r = p.sync({"--frame", "new"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto eleven = ten;
    eleven.push_back("1:10");
    EXPECT_EQ(ids_in_manifest(), eleven);
}

TEST(SyncFetch, UnchangedFramesKeepTheirEntriesAndComeFirst) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1",
                          "P",
                          {frame("1:1", "b one"), frame("1:2", "a one"), frame("1:3", "b two"), frame("1:4", "a two"),
                           frame("1:5", "a three")}}};
    SyncProject p(doc);
    // Scoped to "a ", the first sync writes entries only for the three "a" frames, 1:2, 1:4 and
    // 1:5.
    ASSERT_EQ(p.sync({"--frame", "a "}).status, 0);
    const std::string first = p.read("manifest.json");

    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead +
                         "  5 frames to sync\n\n  Fetching 2 frames (1 batches)...\n\nDone! Synced 2 frames to "
                         ".fenwix/figma/ (3 unchanged, skipped)\n\n→ Scanning 5 frames for image fills...\n\nDone! "
                         "No IMAGE fills found in any frame\n\nChanges visible via: git diff .fenwix/\n");
    // The first request is from the scoped sync. The second fetches only the two "b" frames, in
    // document order.
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), (Ids{{"1:2", "1:4", "1:5"}, {"1:1", "1:3"}}));
    std::string manifest = p.read("manifest.json");
    std::vector<size_t> at;
    // Entries kept unchanged come first, in their earlier order, and newly fetched ones follow.
    for (auto id : {"1:2", "1:4", "1:5", "1:1", "1:3"}) at.push_back(manifest.find(fmt::format("\"id\": \"{}\"", id)));
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << manifest;
    // The kept entries are copied as stored, their times included.
    size_t from = first.find("    {"), to = first.rfind("    }");
    EXPECT_NE(manifest.find(first.substr(from, to + 5 - from)), std::string::npos) << manifest;

    // --force re-fetches all five frames and reports no skipped frames.
    r = p.sync({"--force"});
    EXPECT_EQ(r.out, kHead + tail(5, 5));
}

TEST(SyncFetch, AManifestListingAFrameTwiceKeepsAndReplacesItsFirstEntry) {
    SyncProject p(frames_document(3));
    // Builds an entry with the given id, name and slug, and sets its node_count so that each entry
    // can be told apart.
    auto entry = [](std::string id, std::string name, std::string slug, uint32_t node_count) {
        auto e = frame_entry(std::move(id), std::move(name), std::move(slug));
        e.node_count = node_count;
        return e;
    };
    // The manifest lists 1:0 twice, first as "First copy" with 7 nodes and again as "Second copy"
    // with 9.
    put_synced(p.sandbox.project(),
               {entry("1:0", "First copy", "frame-0", 7), entry("1:1", "Frame 1", "frame-1", 7),
                entry("1:0", "Second copy", "frame-0", 9)},
               {{"frame-0", {}}});
    // Reads the manifest back through read_manifest. A parse failure comes back as its error
    // message, the only element, so it shows up in the comparison.
    auto listed = [&] {
        auto manifest = figma::types::read_manifest(p.read("manifest.json"));
        std::vector<std::string> out;
        if (!manifest) return Strings{manifest.error().message()};
        for (const auto& e : manifest->frames) out.push_back(fmt::format("{} {} {}", e.id, e.name, e.node_count));
        return out;
    };

    // Frame 0 is unchanged under its first entry, which stays in its place.
    RunResult r = p.sync({"--frame", "frame"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Frame 0 is not fetched. Frames 1 and 2 are fetched in one batch.
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), (Ids{{"1:1", "1:2"}}));
    // Frame 1's entry is replaced in place with 1 node. The second copy is left untouched, and the
    // new frame 2 is appended.
    EXPECT_EQ(listed(), (Strings{"1:0 First copy 7", "1:1 Frame 1 1", "1:0 Second copy 9", "1:2 Frame 2 1"}));

    r = p.sync({"--frame", "frame 0", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Forcing frame 0 rewrites only its first entry. The second copy keeps its 9 nodes.
    EXPECT_EQ(listed(), (Strings{"1:0 Frame 0 1", "1:1 Frame 1 1", "1:0 Second copy 9", "1:2 Frame 2 1"}));
}

TEST(SyncFetch, FramesLosingTheirLayersOrTheirSlugAreFetchedAgain) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Home"), frame("1:2", "About"), frame("1:3", "Blog")}}};
    SyncProject p(doc);
    ASSERT_EQ(p.sync().status, 0);

    // With its nodes.json deleted, About counts as changed and is fetched again on its own.
    std::filesystem::remove(p.figma_dir() / "about" / "nodes.json");
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(3, 1, " (2 unchanged, skipped)"));
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes").back(), std::vector<std::string>{"1:2"});

    // A second "Home" on another page renames the first one's folder.
    doc.pages.push_back(FakePage{"0:2", "Mobile", {frame("2:1", "Home")}});
    p.fake.set_document(doc);
    r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // Both Home frames are fetched, 1:1 under its new slug. The old "home" folder is removed as an
    // orphan.
    EXPECT_EQ(r.out, kHead + tail(4, 2, " (2 unchanged, skipped)\n  − 1 orphaned frame(s) removed",
                                  "  − Removed orphaned frame: home\n"));
    EXPECT_EQ(p.tree(),
              (Files{"web-home/", "web-home/nodes.json", "web-home/reference.png", "about/", "about/nodes.json",
                     "about/reference.png", "blog/", "blog/nodes.json", "blog/reference.png", "mobile-home/",
                     "mobile-home/nodes.json", "mobile-home/reference.png", "manifest.json"}));
}

// Frames Alpha (1:1) and Beta (2:1), each with one layer.
FakeDocument alpha_and_beta() {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1",
                          "Web",
                          {FakeNode("1:1", "Alpha", "FRAME", {FakeNode("1:2", "Alpha layer", "TEXT")}),
                           FakeNode("2:1", "Beta", "FRAME", {FakeNode("2:2", "Beta layer", "TEXT")})}}};
    return doc;
}

// The same file after Beta was deleted and Alpha renamed to "Beta".
FakeDocument alpha_renamed_onto_beta() {
    // Erases Beta (2:1) and renames Alpha (1:1) to "Beta", keeping its id and its layer.
    FakeDocument doc = alpha_and_beta();
    doc.pages[0].children.erase(doc.pages[0].children.begin() + 1);
    doc.pages[0].children[0].name = "Beta";
    return doc;
}

TEST(SyncFetch, AFrameRenamedOntoADeletedFramesFolderIsFetchedIntoIt) {
    FakeDocument doc = alpha_and_beta();
    SyncProject p(doc);
    ASSERT_EQ(p.sync().status, 0);

    // Beta is deleted and Alpha takes its name, and so its folder.
    doc = alpha_renamed_onto_beta();
    p.fake.set_document(doc);
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // 1:1 is fetched into the folder "beta". Its old folder "alpha" is the orphan, and 2:1 leaves
    // the manifest.
    EXPECT_EQ(r.out, kHead + tail(1, 1, "\n  − 1 orphaned frame(s) removed", "  − Removed orphaned frame: alpha\n"));
    EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes").back(), std::vector<std::string>{"1:1"});
    EXPECT_EQ(p.tree(), (Files{"beta/", "beta/nodes.json", "beta/reference.png", "manifest.json"}));
    EXPECT_TRUE(p.read("beta/nodes.json").starts_with("[\n  {\n    \"id\": \"1:1\",")) << p.read("beta/nodes.json");
    EXPECT_EQ(p.read("beta/reference.png"), render("1:1"));
    EXPECT_NE(p.read("manifest.json").find("\"id\": \"1:1\",\n      \"name\": \"Beta\",\n      \"slug\": \"beta\""),
              std::string::npos);

    // A later frame leaves the renamed one in place.
    doc.pages[0].children.push_back(frame("3:1", "Gamma"));
    p.fake.set_document(doc);
    r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(2, 1, " (1 unchanged, skipped)"));
    EXPECT_TRUE(p.read("beta/nodes.json").starts_with("[\n  {\n    \"id\": \"1:1\",")) << p.read("beta/nodes.json");

    // The layer keeps its old name "Alpha layer"; only the frame was renamed.
    r = p.run({"tree", "beta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        r.out.starts_with("Frame: \"Beta\" (1:1) — 2 nodes\n\nFRAME Beta 1:1 (1 children)\n"
                          "  TEXT Alpha layer 1:2\n\nSummary: "))
        << r.out;
}

TEST(SyncFetch, AScopedSyncDropsTheEntryOfAFrameWhoseFolderItGaveToAnother) {
    SyncProject p(alpha_and_beta());
    ASSERT_EQ(p.sync().status, 0);

    // Beta is deleted and Alpha takes its name; only that frame is synced.
    p.fake.set_document(alpha_renamed_onto_beta());
    // Only the renamed frame is synced. Deleted 2:1 loses its entry anyway, because its slug
    // "beta" now belongs to 1:1.
    RunResult r = p.sync({"--frame", "Beta"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string manifest = p.read("manifest.json");
    EXPECT_EQ(manifest.find("\"id\": \"2:1\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"id\": \"1:1\",\n      \"name\": \"Beta\",\n      \"slug\": \"beta\""), std::string::npos)
        << manifest;
    r = p.run({"tree", "beta"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Frame: \"Beta\" (1:1) — 2 nodes\n")) << r.out;
}

TEST(SyncFetch, RendersOfNodesGivenByIdSurviveAFrameNamedSnapshots) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Home"), frame("1:2", "Snapshots")}}};
    SyncProject p(doc);
    ASSERT_EQ(p.sync().status, 0);
    // The frame named "Snapshots" is given "snapshots-2", because "snapshots" is where show writes
    // its renders.
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "snapshots-2" / "nodes.json"));
    // Rendering a node by id writes snapshots/1-1.png: the colon becomes a dash.
    RunResult r = p.run({"show", "1:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Rendering 1:1 (1:1)...\nDone! Saved to .fenwix/figma/snapshots/1-1.png\n")) << r.out;
    EXPECT_EQ(SyncProject::tree_of(p.figma_dir() / "snapshots"), Files{"1-1.png"});

    // The frame's own folder is orphaned by a rename and goes; show's stays.
    doc.pages[0].children[1].name = "Gallery";
    p.fake.set_document(doc);
    r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + tail(2, 1, " (1 unchanged, skipped)\n  − 1 orphaned frame(s) removed",
                                  "  − Removed orphaned frame: snapshots-2\n"));
    EXPECT_EQ(p.read("snapshots/1-1.png"), render("1:1"));

    // A manifest that gave a frame the snapshots folder itself: that slug is orphaned
    // without removing anything.
    std::string manifest = p.read("manifest.json");
    const std::string gallery = "\"slug\": \"gallery\"";
    ASSERT_NE(manifest.find(gallery), std::string::npos);
    // The manifest is edited so that Gallery's entry claims the snapshots folder as its slug.
    SyncProject::write(p.figma_dir() / "manifest.json",
                       manifest.replace(manifest.find(gallery), gallery.size(), "\"slug\": \"snapshots\""));
    r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // That slug is counted as an orphan with no removal line. Gallery is fetched again into
    // "gallery", and snapshots/1-1.png is kept.
    EXPECT_EQ(r.out, kHead + tail(2, 1, " (1 unchanged, skipped)\n  − 1 orphaned frame(s) removed"));
    EXPECT_EQ(p.tree(), (Files{"home/", "home/nodes.json", "home/reference.png", "gallery/", "gallery/nodes.json",
                               "gallery/reference.png", "snapshots/", "snapshots/1-1.png", "manifest.json"}));
    EXPECT_EQ(p.read("snapshots/1-1.png"), render("1:1"));
}

TEST(SyncFetch, FailedClosingExtractionIsOnlyAWarning) {
    SyncProject p(with_image_fill());
    // Only the fill-URL lookup fails, with a 403 and a JSON body.
    p.fake.set_reply("/v1/files/FILEKEY/images", Reply::error(403, R"({"status":403,"err":"Invalid token"})"));
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // Exit 0. Output stops after "Resolving image URLs..." and goes straight to the closing line.
    EXPECT_EQ(r.out, kHead +
                         "  1 frames to sync\n\n  Fetching 1 frame (1 batches)...\n\nDone! Synced 1 frames to "
                         ".fenwix/figma/\n\n→ Scanning 1 frame for image fills...\n"
                         "  Found 1 unique image ref across 1 frame\n→ Resolving image URLs from Figma API...\n"
                         "\nChanges visible via: git diff .fenwix/\n");
    // The warning gives the request, a message for the 403 and the raw body.
    EXPECT_EQ(r.err,
              "  ! Image extraction failed (non-fatal): files/FILEKEY/images: token is invalid, expired, or lacks "
              "required scope\n  Response: {\"status\":403,\"err\":\"Invalid token\"}\n");
}

TEST(SyncFetch, AFileKeyOfAProjectFileNeverMovesTheRequests) {
    struct Case {
        std::string key;
        std::string sent;  // as it travels in the path
    };
    // ".." and "." are percent-encoded so they cannot step out of the path. A literal "%" is
    // itself encoded as %25, so "%2E%2E" is sent as "%252E%252E".
    const Case cases[] = {
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"%2E%2E", "%252E%252E"},
        {"../me", "%2E%2E%2Fme"},
    };
    for (const auto& c : cases) {
        FakeDocument doc = frames_document(1);
        doc.key = c.key;  // the fake decodes the path as a server would
        SyncProject p(doc);
        RunResult r = p.sync();
        EXPECT_EQ(r.status, 0) << r.err;
        Strings paths;
        for (const auto& request : p.fake.requests()) paths.push_back(request.path);
        // Exactly four requests are made, all under the encoded key. The extraction makes no
        // request, since there are no fills.
        EXPECT_EQ(paths, (Strings{"/v1/files/" + c.sent, "/v1/files/" + c.sent + "/nodes", "/v1/images/" + c.sent,
                                  "/img/render-1-0@2.png"}))
            << c.key;
        // The file request asks for depth=2.
        EXPECT_EQ(p.fake.requests().at(0).query, "depth=2");
    }
}

TEST(SyncFetch, AStatusErrorShowsTheStartOfALongBody) {
    std::string e1000;
    for (int i = 0; i < 1000; ++i) e1000 += "é";
    struct Case {
        std::string body;
        std::string shown;
    };
    // The body is cut at 1000 characters, never inside one, and the rest is counted in bytes. 999
    // "x" plus "€€" is 1005 bytes; the cut keeps one "€", leaving 3 bytes. 1000 "é" fit exactly
    // and get no suffix. 5,000,000 "x" leave 4,999,000.
    const Case cases[] = {
        {e1000, e1000},
        {e1000 + "xyz", e1000 + "… (3 more bytes)"},
        {std::string(999, 'x') + "€€", std::string(999, 'x') + "€… (3 more bytes)"},
        {std::string(5'000'000, 'x'), std::string(1000, 'x') + "… (4999000 more bytes)"},
    };
    for (const auto& c : cases) {
        SyncProject p(frames_document(1));
        p.fake.set_reply("/v1/files/FILEKEY", Reply::error(500, c.body));
        RunResult r = p.sync();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  "Error: files/FILEKEY: Figma API error (500 Internal Server Error)\n  Response: " + c.shown + "\n");
    }
}

TEST(SyncFetch, FatalFailuresStopTheSync) {
    {
        SyncProject p(frames_document(2));
        // A failed nodes request ends the run with status 1 and writes nothing. Stdout ends at the
        // "Fetching" line.
        p.fake.set_reply("/v1/files/FILEKEY/nodes", Reply::error(500, "down"));
        RunResult r = p.sync();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kHead + "  2 frames to sync\n\n  Fetching 2 frames (1 batches)...\n");
        EXPECT_EQ(r.err, "Error: nodes: Figma API error (500 Internal Server Error)\n  Response: down\n");
        EXPECT_EQ(p.tree(), Files{});
    }
    {
        // A folder in the place of a section's screenshot: the screenshot cannot be written.
        FakeDocument doc;
        doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Page", 1440, 900, {frame("1:2", "Hero", 1440, 600)})}}};
        SyncProject p(doc);
        // A folder in the place of hero.png makes its write fail. The run ends with the OS error,
        // before any manifest is written.
        std::filesystem::create_directories(p.figma_dir() / "page" / "sections" / "hero.png");
        RunResult r = p.sync();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: Is a directory (os error 21)\n");
        EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "manifest.json"));
    }
}

// Repeats `piece` n times; n of 0 gives an empty string.
std::string times(size_t n, std::string_view piece) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Linux takes 255 bytes per file name. Frames and sections named in letters of four
// bytes sync like any other, in every form of their names (page-prefixed, numbered),
// and show renders such a layer; what fitted before keeps its name.
TEST(SyncFetch, NamesTooLongForTheFileSystemAreCutFurther) {
    // Each name is 100 letters: 400 bytes in four-byte letters and 300 bytes in three-byte ones.
    const std::string bold_a = times(100, "𝐀"), bold_b = times(100, "𝐁"), bold_c = times(100, "𝐂");
    const std::string kanji = times(100, "設");
    struct Shape {
        const char* what;
        std::string page;
        FakeNode frame;
        std::string slug;
        Strings section_files;
    };
    // 58 four-byte letters (232 bytes) plus "-20cb74.png" give 243 bytes. The same name is
    // expected for the show render of such a layer.
    const std::string bold_a_file = times(58, "𝐀") + "-20cb74.png";
    // Each shape's slug stays within 255 bytes. 62 letters plus the seven-byte tail make 255.
    // "web-" plus 61 letters plus the tail make 255. "mobile-" plus 60 letters plus the tail make
    // 254. The second section in four-byte letters drops to 57 letters before "-2".
    const Shape shapes[] = {
        {"four-byte letters, with sections of them",
         "Web",
         frame("1:1", bold_a, 1440, 3000, {frame("1:2", bold_a, 1440, 600), frame("1:3", bold_a, 1440, 600)}),
         times(62, "𝐀") + "-20cb74",
         {bold_a_file, times(57, "𝐀") + "-20cb74-2.png"}},
        {"page-prefixed", "Web", frame("2:1", bold_b), "web-" + times(61, "𝐁") + "-8ad772", {}},
        {"page-prefixed", "Mobile", frame("3:1", bold_b), "mobile-" + times(60, "𝐁") + "-eddc73", {}},
        {"twins on one page", "Web", frame("4:1", bold_c), "web-" + times(61, "𝐂") + "-9d46bb", {}},
        {"twins on one page, numbered", "Web", frame("4:2", bold_c), "web-" + times(16, "𝐂") + "-9d46bb-2", {}},
        // 73 characters of three bytes and the tail: 226 bytes, which fitted.
        {"three-byte letters", "Web", frame("5:1", kanji), times(73, "設") + "-2c28ed", {}},
        {"ASCII, with sections of every kind",
         "Web",
         frame("6:1", "Home", 1440, 3000,
               {frame("6:2", bold_a, 1440, 600), frame("6:3", kanji, 1440, 600), frame("6:4", "Hero", 1440, 600)}),
         "home",
         {bold_a_file, times(73, "設") + "-2c28ed.png", "hero.png"}},
        {"ASCII, shortened", "Web", frame("7:1", times(81, "x")), times(73, "x") + "-629231", {}},
    };
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {}}, FakePage{"0:2", "Mobile", {}}};
    // Each frame goes to the page its shape names, in array order. Shape 0 stays the first child
    // of "Web".
    for (const auto& shape : shapes)
        (shape.page == "Web" ? doc.pages[0] : doc.pages[1]).children.push_back(shape.frame);
    // An image reference of the same letters names its asset by its first 8 characters.
    doc.pages[0].children[0].children.push_back(FakeNode(
        "1:6", "Photo", "RECTANGLE", {}, fmt::format(R"("fills":[{{"type":"IMAGE","imageRef":"{}"}}])", bold_a)));
    doc.image_fills = {{bold_a, "photo bytes"}};
    SyncProject p(doc);

    RunResult r = p.sync();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kHead +
                         "  8 frames to sync\n\n  Fetching 8 frames (1 batches)...\n\nDone! Synced 8 frames to "
                         ".fenwix/figma/\n\n→ Scanning 8 frames for image fills...\n"
                         "  Found 1 unique image ref across 8 frames\n→ Resolving image URLs from Figma API...\n"
                         "  Resolved 1/1 refs\n\nDone! Extracted 1 image (0 cached, 1 downloaded)\n\n"
                         "Changes visible via: git diff .fenwix/\n");
    const std::string manifest = p.read("manifest.json");
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.what);
        EXPECT_NE(manifest.find(fmt::format("\"slug\": \"{}\"", shape.slug)), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / shape.slug / "nodes.json"));
        // Each section file is read in the same order as the frame's children, so file i holds
        // child i's render.
        EXPECT_EQ(p.read(std::filesystem::path(shape.slug) / "reference.png"), render(shape.frame.id));
        for (size_t i = 0; i < shape.section_files.size(); ++i) {
            EXPECT_EQ(p.read(std::filesystem::path(shape.slug) / "sections" / shape.section_files[i]),
                      render(shape.frame.children[i].id))
                << shape.section_files[i];
        }
    }
    EXPECT_EQ(p.read(std::filesystem::path(shapes[0].slug) / "assets" / (times(8, "𝐀") + ".png")), "photo bytes");

    // A layer of that name renders into its frame's snapshots, under the name of a file.
    r = p.run({"show", bold_a, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::filesystem::path snapshot = std::filesystem::path(shapes[0].slug) / "snapshots" / bold_a_file;
    EXPECT_EQ(p.read(snapshot), FakeFigma::render_bytes("1:1", "2"));

    // native().size() counts bytes here. Every path component under .fenwix must be at most 255
    // bytes.
    for (const auto& entry : SyncProject::tree_of(p.sandbox.project() / ".fenwix")) {
        for (const auto& name : std::filesystem::path(entry)) EXPECT_LE(name.native().size(), 255u) << entry;
    }
}

// A node count the fake's own reading of the fixture gives.
size_t count_layers(const FakeNode& node) {
    // Counts the node itself and every descendant. pricing_frame gives 1 + 4 = 5.
    size_t n = 1;
    for (const auto& child : node.children) n += count_layers(child);
    return n;
}

TEST(SyncFetch, RealFigmaFileSyncsWhole) {
    const auto fixture = fixtures_dir() / "marcomontalbano-figma-export" / "file.json";
    // The test is skipped when the fixture file is absent.
    if (!std::filesystem::exists(fixture)) GTEST_SKIP() << "real Figma answers not found at " << fixture;
    FakeDocument doc = figma_file_document(slurp(fixture));
    SyncProject p(doc);
    RunResult r = p.sync();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(
        r.out.starts_with("Fetching Figma file...\n  → \"Figma Export\" (version: 442862168)\n"
                          "  23 frames to sync\n\n  Fetching 23 frames (1 batches)...\n\n"
                          "Done! Synced 23 frames to .fenwix/figma/\n\n→ Scanning 23 frames for image "
                          "fills...\n  Found 1 unique image ref across 23 frames\n"))
        << r.out;
    EXPECT_TRUE(
        r.out.ends_with("Done! Extracted 1 image (0 cached, 1 downloaded)\n\n"
                        "Changes visible via: git diff .fenwix/\n"))
        << r.out;

    std::string manifest = p.read("manifest.json");
    for (const auto& page : doc.pages) {
        for (const auto& top : page.children) {
            SCOPED_TRACE(top.name);
            // Finds the frame's entry by its quoted id. The regex then takes the first slug and
            // node_count after that point. [^}]* keeps the match from running on into the next
            // entry.
            auto at = manifest.find(fmt::format("\"id\": {}", json_quote(top.id)));
            ASSERT_NE(at, std::string::npos);
            std::smatch m;
            std::string rest = manifest.substr(at);
            ASSERT_TRUE(std::regex_search(rest, m, std::regex(R"re("slug": "([^"]*)"[^}]*"node_count": (\d+))re")));
            // The manifest's node_count must equal this file's own count over the same parsed
            // document.
            EXPECT_EQ(std::stoul(m[2]), count_layers(top));
            std::string nodes = p.read(std::string(m[1]) + "/nodes.json");
            // Each frame's nodes.json must begin with the frame's own id.
            EXPECT_TRUE(nodes.starts_with(fmt::format("[\n  {{\n    \"id\": {},", json_quote(top.id))));
            EXPECT_EQ(p.read(std::string(m[1]) + "/reference.png"), render(top.id));
        }
    }
}

}  // namespace
}  // namespace fenwix::testing
