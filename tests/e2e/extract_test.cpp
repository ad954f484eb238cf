// `fenwix extract` on its own over synced data written by hand, against the fake API.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

using Files = std::set<std::string>;

// One layer in a hand-written nodes.json, with the image references of its fills.
struct Layer {
    std::string id;
    std::vector<std::string> image_refs;
};

// A nodes.json of layers whose fills are image fills of the given references.
std::string nodes_json(const std::vector<Layer>& layers) {
    // The first layer gets depth 0 and every later layer depth 1, so all of them sit directly
    // under the first. Each layer is named "Layer <id>" and is 10.0 by 20.5; those values reappear
    // in image-map.json. For example, {"1:1", {}} becomes {"id":"1:1","name":"Layer
    // 1:1","type":"RECTANGLE","depth":0,"width":10.0,"height":20.5} with no "fills" key.
    std::string out = "[";
    for (size_t i = 0; i < layers.size(); ++i) {
        std::string fills;
        for (const auto& ref : layers[i].image_refs) {
            if (!fills.empty()) fills += ",";
            // References are JSON-quoted, so references containing dots or slashes still produce
            // valid JSON for the path tests.
            fills += fmt::format(R"({{"type":"IMAGE","imageRef":{}}})", json_quote(ref));
        }
        out += fmt::format(R"({}{{"id":"{}","name":"Layer {}","type":"RECTANGLE","depth":{},"width":10.0,"height":20.5)"
                           R"({}}})",
                           i ? "," : "", layers[i].id, layers[i].id, i ? 1 : 0,
                           fills.empty() ? "" : ",\"fills\":[" + fills + "]");
    }
    return out + "]";
}

// Whether a test may write under the slug inside the Figma data folder.
bool fs_plain(const std::string& slug) { return !slug.empty() && slug.find('/') == std::string::npos && slug != ".."; }

// One manifest entry. `slug` names its folder under the Figma data folder, and `layers` decides
// whether a nodes.json is written there.
struct Synced {
    std::string name;
    std::string slug;
    std::optional<std::vector<Layer>> layers;  // no nodes.json when absent
};

// A project whose Figma data folder holds the frames, as a sync would have left it.
void lay_out(SyncProject& p, const std::vector<Synced>& frames, const std::string& file_key = "FILEKEY") {
    // Manifest ids are "1:<index>" and sizes are null. Extract takes layer ids and sizes from
    // nodes.json, not from these entries.
    std::string entries;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i) entries += ",";
        entries += fmt::format(R"({{"id":"1:{}","name":{},"slug":{},"page_name":"P","node_count":1,)"
                               R"("width":null,"height":null,"synced_at":"2024-01-01T00:00:00+00:00"}})",
                               i, json_quote(frames[i].name), json_quote(frames[i].slug));
        // nodes.json is written only for plain slugs, so a slug such as "../outside" reaches the
        // manifest but no file. A test that wants a file there writes it itself.
        if (frames[i].layers && fs_plain(frames[i].slug)) {
            SyncProject::write(p.figma_dir() / frames[i].slug / "nodes.json", nodes_json(*frames[i].layers));
        }
    }
    // The manifest's file_key defaults to the fake document's key. One test passes a different key
    // to show which key the program uses.
    SyncProject::write(p.figma_dir() / "manifest.json",
                       fmt::format(R"({{"file_key":{},"file_name":"F","last_modified":"l","version":"v",)"
                                   R"("synced_at":"t","frames":[{}]}})",
                                   json_quote(file_key), entries));
}

// Maps each image reference to the bytes the fake API serves for it.
FakeDocument with_fills(std::map<std::string, std::string> fills) {
    FakeDocument doc;
    doc.image_fills = std::move(fills);
    return doc;
}

// "ref1-long-reference" appears in both frames, so the first run downloads three files for two
// unique references. The second run finds every file on disk. Asset files are named from the first
// eight characters of the reference: "ref1-long-reference" → "ref1-lon.png", while "ref2" stays
// whole.
TEST(Extract, DownloadsOnceThenCountsEverythingAsCached) {
    SyncProject p(with_fills({{"ref1-long-reference", "one"}, {"ref2", "two"}}));
    lay_out(p, {{"Home", "home", std::vector<Layer>{{"1:1", {}}, {"1:2", {"ref1-long-reference"}}, {"1:3", {"ref2"}}}},
                {"About", "about", std::vector<Layer>{{"2:1", {"ref1-long-reference"}}}}});
    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 2 frames for image fills...\n  Found 2 unique image refs across 2 frames\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 2/2 refs\n\n"
              "Done! Extracted 3 images (0 cached, 3 downloaded)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(p.read("home/assets/ref1-lon.png"), "one");
    EXPECT_EQ(p.read("home/assets/ref2.png"), "two");
    EXPECT_EQ(p.read("about/assets/ref1-lon.png"), "one");
    EXPECT_EQ(
        mask_times(p.read("about/image-map.json")),
        "{\n  \"file_key\": \"FILEKEY\",\n  \"extracted_at\": \"<time>\",\n  \"entries\": [\n    {\n"
        "      \"image_ref\": \"ref1-long-reference\",\n      \"local_path\": \"assets/ref1-lon.png\",\n"
        "      \"nodes\": [\n        {\n          \"node_id\": \"2:1\",\n          \"node_name\": \"Layer 2:1\",\n"
        "          \"width\": 10.0,\n          \"height\": 20.5\n        }\n      ]\n    }\n  ]\n}");
    const std::string first_map = p.read("home/image-map.json");
    // Every request except the one to the file-images endpoint is a download.
    size_t downloads = p.fake.requests().size() - 1;
    EXPECT_EQ(downloads, 3u);

    r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 2 frames for image fills...\n  Found 2 unique image refs across 2 frames\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 2/2 refs\n\n"
              "Done! Extracted 3 images (3 cached, 0 downloaded)\n");
    EXPECT_EQ(p.fake.requests().size(), 1 + downloads + 1);  // one more file-images request, no download
    // Apart from the masked time, a run that downloads nothing rewrites the image map unchanged.
    EXPECT_EQ(mask_times(p.read("home/image-map.json")), mask_times(first_map));
}

// "abcdefgh-one" and "abcdefgh-two" share their first eight characters and so one file. The second
// counts as cached. "nourl-0001" is not served, so 4 of 5 resolve. With "broken12345" failing, 3
// images are extracted: abcdefgh and xy downloaded, abcdefgh-two cached.
TEST(Extract, SharedPrefixesShortReferencesAndFailuresPerReference) {
    SyncProject p(with_fills(
        {{"abcdefgh-one", "first"}, {"abcdefgh-two", "second"}, {"xy", "short"}, {"broken12345", "never served"}}));
    // The address of "broken12345" answers 404.
    p.fake.set_reply("/img/fill-broken12345.png", Reply::error(404, "gone"));
    lay_out(
        p, {{"Home", "home",
             std::vector<Layer>{
                 {"1:1", {"abcdefgh-one", "abcdefgh-two"}}, {"1:2", {"xy", "nourl-0001"}}, {"1:3", {"broken12345"}}}}});
    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 1 frame for image fills...\n  Found 5 unique image refs across 1 frame\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 4/5 refs\n\n"
              "Done! Extracted 3 images (1 cached, 2 downloaded)\n");
    // Messages also cut references to eight characters, and each failure only costs its own
    // reference.
    EXPECT_EQ(r.err,
              "  ! Failed to download broken12: Image download failed (404 Not Found)\n"
              "  ! No URL for imageRef nourl-00\n");
    EXPECT_EQ(p.tree(), (Files{"manifest.json", "home/", "home/nodes.json", "home/assets/", "home/assets/abcdefgh.png",
                               "home/assets/xy.png", "home/image-map.json"}));
    EXPECT_EQ(p.read("home/assets/abcdefgh.png"), "first");  // the first reference in order wins
    std::string map = p.read("home/image-map.json");
    EXPECT_NE(map.find("\"image_ref\": \"abcdefgh-two\",\n      \"local_path\": \"assets/abcdefgh.png\""),
              std::string::npos);
    // References that failed or had no URL are left out of the map entirely.
    EXPECT_EQ(map.find("broken12345"), std::string::npos);
    EXPECT_EQ(map.find("nourl"), std::string::npos);
}

// Both frames hold 12 references, 24 in all. home-00 fails and so does shared-a-1, leaving 22
// extracted. twin-ab-2 finds the file twin-ab-1 saved, giving 1 cached and 21 downloaded. The
// slow, failing first image shows that results are still reported in reference order.
TEST(Extract, ImagesDownloadEightAtATimeYetAreSavedAndReportedInOrder) {
    std::map<std::string, std::string> fills;
    std::vector<Layer> home, about;
    // Layer ids are "1:n" in home and "2:n" in about, told apart by which vector is passed. n is
    // the layer's position from 1.
    auto add = [&](std::vector<Layer>& layers, std::string ref) {
        fills[ref] = "bytes of " + ref;
        layers.push_back({fmt::format("{}:{}", &layers == &home ? 1 : 2, layers.size() + 1), {ref}});
    };
    for (int i = 0; i < 10; ++i) add(home, fmt::format("home-{:02}-ref", i));
    for (int i = 0; i < 10; ++i) add(about, fmt::format("about-{:02}-ref", i));
    // Two pairs that share a file: the first of one fails, so the second downloads;
    // the first of the other succeeds, so the second finds its file.
    add(home, "shared-a-1");
    add(home, "shared-a-2");
    add(about, "twin-ab-1");
    add(about, "twin-ab-2");
    SyncProject p(with_fills(fills));
    // Every reply takes 100 ms, long enough for eight downloads to overlap.
    p.fake.set_latency(std::chrono::milliseconds(100));
    // The first image answers last, and fails.
    p.fake.set_reply("/img/fill-home-00-ref.png", Reply::error(500, "x").delayed(std::chrono::milliseconds(600)));
    p.fake.set_reply("/img/fill-shared-a-1.png", Reply::error(404, "gone"));
    lay_out(p, {{"Home", "home", home}, {"About", "about", about}});

    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 2 frames for image fills...\n  Found 24 unique image refs across 2 frames\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 24/24 refs\n\n"
              "Done! Extracted 22 images (1 cached, 21 downloaded)\n");
    // home-00 answers last yet is reported first, so errors follow reference order, not completion
    // order.
    EXPECT_EQ(r.err,
              "  ! Failed to download home-00-: Image download failed (500 Internal Server Error)\n"
              "  ! Failed to download shared-a: Image download failed (404 Not Found)\n");
    EXPECT_EQ(p.read("home/assets/home-01-.png"), "bytes of home-01-ref");
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "home/assets/home-00-.png"));
    EXPECT_EQ(p.read("home/assets/shared-a.png"), "bytes of shared-a-2");
    EXPECT_EQ(p.read("about/assets/about-09.png"), "bytes of about-09-ref");
    EXPECT_EQ(p.read("about/assets/twin-ab-.png"), "bytes of twin-ab-1");
    // Each image asked for once, the one found on disk never; at most eight at a time.
    std::map<std::string, size_t> asked;
    for (const auto& q : p.fake.requests()) ++asked[q.path];
    // One file-images request plus 23 downloads: all 24 references except twin-ab-2, which is
    // never fetched.
    EXPECT_EQ(asked.size(), 1 + 23u);
    for (const auto& [path, n] : asked) EXPECT_EQ(n, 1u) << path;
    EXPECT_FALSE(asked.contains("/img/fill-twin-ab-2.png"));
    EXPECT_EQ(p.fake.most_at_once(), 8u);
    EXPECT_NE(p.read("home/image-map.json")
                  .find("\"image_ref\": \"shared-a-2\",\n      \"local_path\": "
                        "\"assets/shared-a.png\""),
              std::string::npos);
}

// Two frame slugs reach the same assets folder through a symlink. The photo must be downloaded
// once, and the second frame must find it as cached.
TEST(Extract, TwoFramesWhoseFilesAreOneRealFileDownloadItOnce) {
    struct Case {
        const char* what;
        std::filesystem::path link, target;  // the link relative to the Figma data folder
    };
    const std::vector<Case> cases = {
        {"a frame folder linked to another", "hero-copy", "hero"},
        {"an assets folder linked to another frame's", "hero-copy/assets", "../hero/assets"},
    };
    for (const Case& c : cases) {
        SyncProject p(with_fills({{"photo-ref-1", "the photo"}}));
        const std::vector<Layer> layers{{"1:1", {"photo-ref-1"}}};
        // "hero-copy" gets no nodes.json from lay_out. In the first case it reads hero's through
        // the linked folder; in the second it is written explicitly.
        lay_out(p, {{"Hero", "hero", layers}, {"Hero copy", "hero-copy", std::nullopt}});
        if (c.link == "hero-copy") {
            // A symlink target is resolved from the link's own folder. "hero" therefore means the
            // sibling frame folder, and "../hero/assets" climbs out of hero-copy.
            std::filesystem::create_directory_symlink(c.target, p.figma_dir() / c.link);
        } else {
            SyncProject::write(p.figma_dir() / "hero-copy" / "nodes.json", nodes_json(layers));
            // The link target must exist, or hero-copy/assets would dangle.
            std::filesystem::create_directories(p.figma_dir() / "hero" / "assets");
            std::filesystem::create_directory_symlink(c.target, p.figma_dir() / c.link);
        }

        RunResult r = p.run({"extract"});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.err;
        EXPECT_EQ(r.out,
                  "→ Scanning 2 frames for image fills...\n  Found 1 unique image ref across 2 frames\n"
                  "→ Resolving image URLs from Figma API...\n  Resolved 1/1 refs\n\n"
                  "Done! Extracted 2 images (1 cached, 1 downloaded)\n")
            << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        EXPECT_EQ(p.fake.requests_to("/img/fill-photo-ref-1.png").size(), 1u) << c.what;
        for (const char* slug : {"hero", "hero-copy"}) {
            EXPECT_EQ(p.read(std::filesystem::path(slug) / "assets" / "photo-re.png"), "the photo") << c.what;
            EXPECT_NE(p.read(std::filesystem::path(slug) / "image-map.json")
                          .find("\"image_ref\": \"photo-ref-1\",\n      \"local_path\": \"assets/photo-re.png\""),
                      std::string::npos)
                << c.what << " " << slug;
        }
    }
}

// "Gone" has no nodes.json and is skipped with a warning, so only two frames are counted in the
// "Found" line. "Plain" has layers but no image fills, so nothing is written for it.
TEST(Extract, FramesWithoutLayersOrFillsAndAFilterBySlug) {
    SyncProject p(with_fills({{"hero-img", "h"}}));
    lay_out(p, {{"Landing Page", "landing-page", std::vector<Layer>{{"1:1", {"hero-img"}}}},
                {"Plain", "plain", std::vector<Layer>{{"2:1", {}}}},
                {"Gone", "gone", std::nullopt}});
    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 3 frames for image fills...\n  Found 1 unique image ref across 2 frames\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 1/1 refs\n\n"
              "Done! Extracted 1 image (0 cached, 1 downloaded)\n");
    EXPECT_EQ(r.err, "  ! Skipping gone — no nodes.json\n");
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "plain" / "assets"));
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "plain" / "image-map.json"));

    // "landing-p" is only in the slug; the name has a space there.
    r = p.run({"extract", "--frame", "LANDING-P"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("→ Scanning 1 frame for image fills...\n")) << r.out;
    r = p.run({"extract", "--frame", "gone"});
    // When no frame yields a reference, the resolve step and its request are skipped.
    EXPECT_EQ(r.out, "→ Scanning 1 frame for image fills...\n\nDone! No IMAGE fills found in any frame\n");
    EXPECT_EQ(r.err, "  ! Skipping gone — no nodes.json\n");

    // A filter that matches no frame is an error, unlike a matched frame with nothing to extract.
    r = p.run({"extract", "--frame", "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: No frames matched the filter\n");
}

// When nothing resolves, the command still exits 0 but creates neither an assets folder nor an
// image map.
TEST(Extract, StaleReferencesWriteNothing) {
    SyncProject p(with_fills({}));
    lay_out(p, {{"Home", "home", std::vector<Layer>{{"1:1", {"old-ref"}}}}});
    RunResult r = p.run({"extract"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "→ Scanning 1 frame for image fills...\n  Found 1 unique image ref across 1 frame\n"
              "→ Resolving image URLs from Figma API...\n  Resolved 0/1 refs\n\n"
              "Warning No image URLs resolved — the imageRefs may be stale\n");
    EXPECT_EQ(p.tree(), (Files{"manifest.json", "home/", "home/nodes.json"}));
}

// The manifest says OLDKEY, but both the API request and the image map use the project's key.
TEST(Extract, ProjectFileKeyDecidesTheRequestAndTheMaps) {
    FakeDocument doc = with_fills({{"ref", "bytes"}});
    doc.key = "PROJECTKEY";
    SyncProject p(doc);
    lay_out(p, {{"Home", "home", std::vector<Layer>{{"1:1", {"ref"}}}}}, "OLDKEY");
    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(p.fake.requests_to("/v1/files/PROJECTKEY/images").size(), 1u);
    EXPECT_TRUE(p.read("home/image-map.json").starts_with("{\n  \"file_key\": \"PROJECTKEY\","));
}

// The slug "../outside" and the references "../../x-evil" and "a/b" would leave their folder if
// used as paths. Each is skipped with a warning, and only "good-ref" is saved.
TEST(Extract, NamesFromDiskThatAreNotPlainNamesNeverBecomePaths) {
    SyncProject p(with_fills({{"../../x-evil", "evil"}, {"a/b", "evil"}, {"good-ref", "good"}}));
    lay_out(p, {{"Escape", "../outside", std::vector<Layer>{{"1:1", {"good-ref"}}}},
                {"Home", "home", std::vector<Layer>{{"2:1", {"../../x-evil", "a/b", "good-ref"}}}}});
    // Puts a real nodes.json inside .fenwix/outside, so the check below shows that nothing was
    // added beside it.
    SyncProject::write(p.sandbox.project() / ".fenwix" / "outside" / "nodes.json", nodes_json({{"9:9", {"good-ref"}}}));
    RunResult r = p.run({"extract"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "  ! Skipping ../outside — not a plain folder name\n"
              "  ! Skipping imageRef ../../x- — not a plain file name\n"
              "  ! Skipping imageRef a/b — not a plain file name\n");
    EXPECT_EQ(p.tree(), (Files{"manifest.json", "home/", "home/nodes.json", "home/assets/", "home/assets/good-ref.png",
                               "home/image-map.json"}));
    EXPECT_EQ(SyncProject::tree_of(p.sandbox.project() / ".fenwix" / "outside"), Files{"nodes.json"});
    EXPECT_TRUE(r.out.ends_with("Done! Extracted 1 image (0 cached, 1 downloaded)\n")) << r.out;
}

// Each step repairs the previous problem and exposes the next one. No step may reach the API; the
// last check confirms this.
TEST(Extract, ManifestProblemsEndTheCommand) {
    SyncProject p(with_fills({}));
    RunResult r = p.run({"extract"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No manifest.json found — run `fenwix sync` first\n");

    // A manifest with no frames ends with the same error as a filter that matches nothing.
    lay_out(p, {});
    r = p.run({"extract"});
    EXPECT_EQ(r.err, "Error: No frames matched the filter\n");

    // A manifest missing required fields fails to parse, and the error names the first missing
    // field.
    SyncProject::write(p.figma_dir() / "manifest.json", "{\"file_key\": \"k\"}");
    r = p.run({"extract"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Failed to parse manifest.json\n\nCaused by:\n    missing field `file_name`"))
        << r.err;

    lay_out(p, {{"Home", "home", std::vector<Layer>{}}});
    // A layer without a name makes nodes.json unreadable; the path in the error is relative to the
    // Figma data folder.
    SyncProject::write(p.figma_dir() / "home" / "nodes.json", "[{\"id\": \"1\"}]");
    r = p.run({"extract"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: Failed to parse home/nodes.json\n\nCaused by:\n    missing field `name`"))
        << r.err;
    EXPECT_TRUE(p.fake.requests().empty());
}

}  // namespace
}  // namespace fenwix::testing
