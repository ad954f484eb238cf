// `fenwix sync` choosing its frames: filters, --node, the safety gate, -i, slugs and
// the frames that need no fetching, run as the real binary against the fake API.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

using Ids = std::vector<std::vector<std::string>>;

// Printed once the file request succeeds and before any selection, so tests that stop at the
// filter, the gate or -i still expect exactly these lines on stdout.
const std::string kHead = "Fetching Figma file...\n  → \"Test File\" (version: 1234567890)\n";

// Two pages of two frames each.
FakeDocument two_pages() {
    FakeDocument doc;
    // "Hero" appears on both pages, so --frame HERO keeps 1:1 and 2:2. "Écran Hero" starts with a
    // non-ASCII capital, which tests case folding beyond ASCII.
    doc.pages = {FakePage{"0:1", "Main Homepage", {frame("1:1", "Hero"), frame("1:2", "Footer")}},
                 FakePage{"0:2", "Settings", {frame("2:1", "Profile"), frame("2:2", "Écran Hero")}}};
    return doc;
}

// What a sync of `count` new frames without image fills prints after the head.
std::string synced_tail(size_t count) {
    // Frames are fetched in batches of 30, rounded up: 1 → 1, 50 → (50+29)/30 = 2, 51 → 2. Only
    // the Fetching and Scanning lines drop the plural "s"; the other lines print "1 frames".
    size_t batches = (count + 29) / 30;
    return fmt::format(
        "  {0} frames to sync\n\n  Fetching {0} frame{1} ({2} batches)...\n\nDone! Synced {0} frames to "
        ".fenwix/figma/\n\n→ Scanning {0} frame{1} for image fills...\n\nDone! No IMAGE fills found in any frame\n\n"
        "Changes visible via: git diff .fenwix/\n",
        count, count == 1 ? "" : "s", batches);
}

// --page and --frame are case-insensitive substrings and combine as AND. An empty --page is
// contained in every page name, so it keeps all four frames.
TEST(SyncSelection, FiltersKeepFramesByPageAndNameIgnoringCase) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {{"--page", "home"}, {"1:1", "1:2"}},
        {{"--frame", "HERO"}, {"1:1", "2:2"}},
        {{"--page", "set", "--frame", "hero"}, {"2:2"}},
        {{"--frame", "ÉCRAN"}, {"2:2"}},
        {{"--frame", "écran hero"}, {"2:2"}},
        {{"--page", ""}, {"1:1", "1:2", "2:1", "2:2"}},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh project, because a previous run's manifest would mark the frames
        // as already synced and skip the nodes request.
        SyncProject p(two_pages());
        RunResult r = p.sync(c.args);
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHead + synced_tail(c.ids.size()));
        EXPECT_EQ(r.err, "");
        // With at most 30 frames there is a single nodes request, and its ids follow document
        // order, page by page.
        EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), Ids{c.ids});
    }
}

// The user's filter empties the selection only after the file has been fetched and its head
// printed.
TEST(SyncSelection, FilterThatKeepsNothingFailsAfterTheOpeningLines) {
    SyncProject p(two_pages());
    RunResult r = p.sync({"--page", "home", "--frame", "profile"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHead);
    EXPECT_EQ(r.err, "Error: No frames matched the filter\n");
    // The data folder is created before selection, so it exists even though nothing was written
    // into it.
    EXPECT_EQ(p.tree(), std::set<std::string>{});  // the data folder is there, empty

    // A page with no frames at all gives the same error as a filter that matches nothing.
    FakeDocument no_frames;
    no_frames.pages = {FakePage{"0:1", "Empty", {}}};
    SyncProject empty(no_frames);
    r = empty.sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No frames matched the filter\n");
}

// Frames with children, which the file answer carries as deep as they are.
FakeDocument nested_document() {
    FakeDocument doc;
    doc.pages = {FakePage{
        "0:1",
        "Web",
        {frame("1:1", "Landing"), frame("1:2", "Pricing", 1440, 900,
                                        {FakeNode("2:5", "Plans", "FRAME", {FakeNode("3:1", "Card", "RECTANGLE")})})}}};
    return doc;
}

// --node accepts "1:2" or "1-2" with surrounding spaces trimmed, or a design URL whose node-id
// parameter is used while other parameters are ignored. A child id resolves to its top-level
// frame.
TEST(SyncSelection, NodeSelectsATopLevelFrameOrTheParentOfAChild) {
    struct Case {
        std::string node;
        std::string lines;
        std::string id;
    };
    const Case cases[] = {
        {"1:2", "", "1:2"},
        {" 1-2 ", "", "1:2"},
        {"2:5", "  → 2:5 is not a top-level frame — searching parent...\n  → Found inside \"Pricing\" (1:2)\n", "1:2"},
        {"https://www.figma.com/design/FILEKEY/Site?t=abc&node-id=2-5",
         "  → 2:5 is not a top-level frame — searching parent...\n  → Found inside \"Pricing\" (1:2)\n", "1:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        SyncProject p(nested_document());
        // The file answer is replaced with one built from the whole nested document, so 2:5 and
        // 3:1 are both in what the command reads. The outcome then depends only on how deep the
        // command searches.
        p.fake.set_reply("/v1/files/FILEKEY", Reply::json(file_json(nested_document())));
        RunResult r = p.sync({"--node", c.node});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHead + c.lines + synced_tail(1));
        EXPECT_EQ(requested_ids(p.fake, "/v1/files/FILEKEY/nodes"), Ids{{c.id}});
    }
}

// 3:1 is a grandchild of a top-level frame. The search only looks at the children of top-level
// frames, so it fails before any nodes request is made.
TEST(SyncSelection, NodeDeeperThanAChildIsNotFound) {
    SyncProject p(nested_document());
    p.fake.set_reply("/v1/files/FILEKEY", Reply::json(file_json(nested_document())));
    RunResult r = p.sync({"--node", "3-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHead + "  → 3:1 is not a top-level frame — searching parent...\n");
    EXPECT_EQ(r.err, "Error: Node 3:1 not found at depth 2. Try --frame or --interactive instead.\n");
    EXPECT_TRUE(p.fake.requests_to("/v1/files/FILEKEY/nodes").empty());
}

// 50 is the largest unfiltered count that syncs without a flag; 51 is refused below.
TEST(SyncSelection, FiftyFramesPassTheGate) {
    SyncProject p(frames_document(50));
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + synced_tail(50));
}

// This tail is shared by every refusal. Stderr starts with a blank line, then the case's first
// line.
const std::string kRefusalTail =
    "  (probably a shared library — would download every page).\n\n  Re-run with one of:\n"
    "    fenwix sync --frame <substring> narrow by frame name\n"
    "    fenwix sync --page <substring> narrow by page name\n"
    "    fenwix sync --node <id-or-url> sync a single node\n"
    "    fenwix sync -i pick frames interactively\n"
    "    fenwix sync --all bypass the gate (only on small files)\n\n";

TEST(SyncSelection, GateRefusesWithoutATerminalAndWritesNothing) {
    struct Case {
        FakeDocument doc;
        std::vector<std::string> args;
        std::string first_line;
    };
    // This page holds 60 frames, plus one frame on another page. Filtering with --page libr still
    // leaves 60, so the filtered wording of the refusal is used.
    FakeDocument mixed = frames_document(60, "Library");
    mixed.pages.push_back(FakePage{"0:2", "Other", {frame("9:1", "Extra")}});
    const Case cases[] = {
        {frames_document(51), {}, "  ✗ 51 frames in this file — refusing to sync everything non-interactively.\n"},
        {mixed,
         {"--page", "libr"},
         "  ✗ Filter still matches 60 frames — refusing to sync this much non-interactively.\n"},
        {frames_document(51),
         {"--frame", "frame"},
         "  ✗ Filter still matches 51 frames — refusing to sync this much non-interactively.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        SyncProject p(c.doc);
        RunResult r = p.sync(c.args);
        // A gate refusal exits with 2, unlike the errors elsewhere in this file, which exit with
        // 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, kHead);
        EXPECT_EQ(r.err, "\n" + c.first_line + kRefusalTail);
        EXPECT_TRUE(std::filesystem::is_directory(p.figma_dir()));
        EXPECT_EQ(p.tree(), std::set<std::string>{});
        // The refusal comes after the file request but before any nodes or image requests.
        EXPECT_EQ(p.fake.requests().size(), 1u);  // the file, nothing more
    }
}

// --all lifts the gate for the 51-frame file. --node needs no flag because it selects a single
// frame.
TEST(SyncSelection, AllNodeAndTheirLimitsBypassTheGate) {
    SyncProject p(frames_document(51));
    RunResult r = p.sync({"--all"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + synced_tail(51));

    SyncProject q(frames_document(51));
    r = q.sync({"--node", "1:7"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(requested_ids(q.fake, "/v1/files/FILEKEY/nodes"), Ids{{"1:7"}});
}

// The harness runs without a terminal, so -i fails even when --node is also given.
TEST(SyncSelection, InteractiveNeedsATerminal) {
    SyncProject p(two_pages());
    RunResult r = p.sync({"-i", "--node", "1-1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHead);
    EXPECT_EQ(r.err,
              "Error: -i requires a terminal — re-run from an interactive shell, or use --frame/--page/--node to "
              "scope the sync.\n");

    // The flag's name is styled inside the message when styling is on.
    RunOptions forced;
    // CLICOLOR_FORCE=1 turns styling on without a terminal, which wraps -i in cyan (36) and reset
    // codes.
    forced.env = {{"CLICOLOR_FORCE", "1"}};
    r = p.run({"sync", "-i"}, forced);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Error: \x1b[36m-i\x1b[0m requires a terminal"), std::string::npos) << r.err;
}

// "Home" exists on two pages, so each copy gets a page-prefixed slug even when the filter keeps
// only one page. "About" is unique and keeps the plain slug "about".
TEST(SyncSelection, SlugsComeFromEveryFrameOfTheFileWhateverTheFilter) {
    FakeDocument doc;
    doc.pages = {FakePage{"0:1", "Web", {frame("1:1", "Home"), frame("1:2", "About")}},
                 FakePage{"0:2", "Mobile", {frame("2:1", "Home")}}};
    SyncProject p(doc);
    RunResult r = p.sync({"--page", "web"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "web-home" / "nodes.json"));
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "about" / "nodes.json"));
    EXPECT_FALSE(std::filesystem::exists(p.figma_dir() / "home"));

    // The Mobile "Home" gets its own prefixed slug, so it lands beside the Web one without
    // overwriting it.
    r = p.sync({"--page", "mobile"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(p.figma_dir() / "mobile-home" / "nodes.json"));
}

// The second run repeats only the file request and leaves the manifest and the files exactly as
// they were.
TEST(SyncSelection, SecondRunFindsEverythingSyncedAndWritesNothing) {
    SyncProject p(two_pages());
    ASSERT_EQ(p.sync().status, 0);
    std::string manifest = p.read("manifest.json");
    auto files = p.tree();
    size_t requests = p.fake.requests().size();

    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    // Nothing is fetched, so the empty fetch section leaves two blank lines in a row.
    EXPECT_EQ(r.out, kHead + "  4 frames to sync\n\n\nDone! All 4 frames already synced (use --force to re-sync)\n");
    EXPECT_EQ(p.read("manifest.json"), manifest);
    EXPECT_EQ(p.tree(), files);
    EXPECT_EQ(p.fake.requests().size(), requests + 1);  // only the file

    // A filtered run counts only its own frames.
    r = p.sync({"--page", "settings"});
    EXPECT_EQ(r.out, kHead + "  2 frames to sync\n\n\nDone! All 2 frames already synced (use --force to re-sync)\n");
}

TEST(SyncSelection, UnparsableOrUnreadablePreviousManifest) {
    SyncProject p(two_pages());
    ASSERT_EQ(p.sync().status, 0);
    // Truncated JSON in the manifest is treated as if there were no manifest: all four frames are
    // fetched again and nothing is reported.
    SyncProject::write(p.figma_dir() / "manifest.json", "{\"file_key\": 1");
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kHead + synced_tail(4));  // fetched as if there were none, silently

    // A folder in the manifest's place is a read error rather than "no manifest". Stdout stops
    // after the count, so the manifest is read after the frames are counted.
    std::filesystem::remove(p.figma_dir() / "manifest.json");
    std::filesystem::create_directory(p.figma_dir() / "manifest.json");
    r = p.sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kHead + "  4 frames to sync\n\n");
    EXPECT_EQ(r.err, "Error: Is a directory (os error 21)\n");
}

// Removing the project's .fenwix folder also removes its config, so the command stops before
// printing or requesting anything.
TEST(SyncSelection, MissingContextFailsBeforeAnyRequest) {
    SyncProject p(two_pages());
    std::filesystem::remove_all(p.sandbox.project() / ".fenwix");
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Not in a fenwix project. Run `fenwix init` first.\n");
    EXPECT_TRUE(p.fake.requests().empty());
}

// The data folder is created before the file request. A 404 leaves only the first line on stdout.
TEST(SyncSelection, DataFolderExistsEvenWhenTheFileRequestFails) {
    SyncProject p(two_pages());
    p.fake.set_reply("/v1/files/FILEKEY", Reply::error(404, R"({"status":404,"err":"Not found"})"));
    RunResult r = p.sync();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Fetching Figma file...\n");
    EXPECT_TRUE(std::filesystem::is_directory(p.figma_dir()));
}

}  // namespace
}  // namespace fenwix::testing
