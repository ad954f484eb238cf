// `fenwix show` against the fake Figma API.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "e2e/harness.h"
#include "e2e/project_files.h"
#include "e2e/pty.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

using figma::types::FlatNode;

// A project bound to one account, synced with frames A, B and C (C without its
// layer list), and a fake that knows the same layers.
class ShowCommand : public ::testing::Test {
protected:
    // Points every command at the fake before any config is written, then sets one default account
    // and a project config. The fake is told which token to require, so a request sent with any
    // other token would not get the normal reply.
    void SetUp() override {
        sb.set_api_base(fake.api_base());
        config::GlobalConfig global;
        global.accounts.push_back(account("ada", "tok-secret", "pat", "ada@example.com"));
        global.default_account = "ada";
        put_global_config(sb, global);
        put_project_config(sb.project());
        fake.require_token("tok-secret");

        // The fake knows frames A and B only. Frame C exists only in the synced manifest, and node
        // 10:2 exists only in A's synced layer list, so searches that pick them never reach the
        // fake's document.
        FakeDocument doc;
        doc.pages = {FakePage{"0:1",
                              "Page 1",
                              {FakeNode("10:0", "A", "FRAME", {FakeNode("10:1", "Top Navigation", "INSTANCE")}),
                               FakeNode("20:0", "B", "FRAME", {FakeNode("20:2", "nav", "TEXT")})}}};
        fake.set_document(doc);

        // Writes the manifest with three frames but layer lists only for folders "a" and "b". The
        // tests below rely on frame C having no layer list.
        put_synced(sb.project(),
                   {frame_entry("10:0", "A", "a"), frame_entry("20:0", "B", "b"), frame_entry("30:0", "C", "c")},
                   synced_layers());
    }

    // The layer lists of frames A and B, by folder.
    static std::map<std::string, std::vector<FlatNode>> synced_layers() {
        // Depth 2 ("Deep nav item") is the one entry missing from the "Top-level layers" listing
        // checked below, which shows only the entries at depth 0 and 1.
        return {{"a",
                 {{.id = "10:0", .name = "A", .type = "FRAME", .depth = 0},
                  {.id = "10:1", .name = "Top Navigation", .type = "INSTANCE", .parent_id = "10:0", .depth = 1},
                  {.id = "10:2", .name = "Deep nav item", .type = "TEXT", .parent_id = "10:1", .depth = 2}}},
                {"b",
                 {{.id = "20:0", .name = "B", .type = "FRAME", .depth = 0},
                  {.id = "20:2", .name = "nav", .type = "TEXT", .parent_id = "20:0", .depth = 1}}}};
    }

    std::string snapshot(const std::string& relative) const { return slurp(sb.project() / relative); }

    FakeFigma fake;
    Sandbox sb;
};

// An id is used as given: the unmatched --frame value does not stop it. The printed name is the id
// itself. The file goes to the top snapshots folder, named with ':' turned into '-', at the
// default scale 2.
TEST_F(ShowCommand, NodeIdRendersIntoTheTopSnapshotsFolder) {
    RunResult r = sb.run({"show", "10:1", "--frame", "no such frame"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The fake's image body for this id and scale, so both the printed size and the saved bytes
    // can be checked exactly.
    const std::string bytes = FakeFigma::render_bytes("10:1", "2");
    EXPECT_EQ(r.out,
              "Rendering 10:1 (10:1)...\n"
              "Done! Saved to .fenwix/figma/snapshots/10-1.png\n"
              "  Size: " +
                  std::to_string(bytes.size()) +
                  " bytes\n"
                  "  Scale: 2x\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(snapshot(".fenwix/figma/snapshots/10-1.png"), bytes);
    auto requests = fake.requests_to("/v1/images/FILEKEY");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query, "ids=10:1&format=png&scale=2");
    // An account of type "pat" sends its token in this header; the status tests show "oauth" using
    // a Bearer header instead.
    EXPECT_EQ(requests[0].header("X-Figma-Token"), "tok-secret");
}

// "Rendering " is 10 characters, so column 10 is the 'T' of the bold name. Column 24 starts " (",
// so column 26 is the '1' of the id, which is not bold. Foreground index 2 is green in the
// standard palette.
TEST_F(ShowCommand, OnATerminalTheNameIsBoldAndDoneGreen) {
    PtySession pty(sb, {"show", "Top Navigation", "--scale", "0.5"});
    ASSERT_EQ(pty.wait_exit(), 0) << pty.screen();
    EXPECT_EQ(pty.rows().at(0), "Rendering Top Navigation (10:1)...");
    EXPECT_EQ(pty.rows().at(3), "  Scale: 0.5x");
    EXPECT_TRUE(pty.look_at(0, 10).bold);
    EXPECT_FALSE(pty.look_at(0, 26).bold);
    CellLook done = pty.look_at(1, 0);
    EXPECT_EQ(done.foreground, 2);
    EXPECT_TRUE(done.bold);
    EXPECT_EQ(pty.rows().at(1), "Done! Saved to .fenwix/figma/a/snapshots/top-navigation.png");
}

// "nav" matches "Top Navigation" only when case is ignored. A's list is read before B's, and 10:1
// comes before 10:2 within A, so 10:1 is picked even though B holds an exact "nav". The JSON keys
// come out in alphabetical order.
TEST_F(ShowCommand, NameSearchTakesTheFirstFrameWithAMatchAndPrintsOneJsonLine) {
    // A holds "Top Navigation", B a node named exactly "nav": A comes first and wins.
    RunResult r = sb.run({"show", "nav", "--json", "--scale", "1.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = FakeFigma::render_bytes("10:1", "1.5");
    EXPECT_EQ(r.out,
              R"({"nodeId":"10:1","nodeName":"Top Navigation","path":".fenwix/figma/a/snapshots/top-navigation.png",)"
              R"("scale":1.5,"size":)" +
                  std::to_string(bytes.size()) + "}\n");
    EXPECT_EQ(snapshot(".fenwix/figma/a/snapshots/top-navigation.png"), bytes);
    EXPECT_EQ(fake.requests_to("/v1/images/FILEKEY").at(0).query, "ids=10:1&format=png&scale=1.5");

    // Within a frame an exact name beats an earlier partial one; the scale prints whole.
    r = sb.run({"show", "nav", "--frame", "b", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with(
        R"({"nodeId":"20:2","nodeName":"nav","path":".fenwix/figma/b/snapshots/nav.png","scale":2.0,)"))
        << r.out;
    EXPECT_EQ(snapshot(".fenwix/figma/b/snapshots/nav.png"), FakeFigma::render_bytes("20:2", "2"));
}

// With no match, nothing goes to standard output. Each layer at depth 0 or 1 of every searched
// frame is listed with its frame's name, in manifest order.
TEST_F(ShowCommand, NothingFoundListsTheTopLevelLayersOfTheSearchedFrames) {
    RunResult r = sb.run({"show", "zzz"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: No node matching \"zzz\". Top-level layers:\n"
              "  A (A)\n"
              "  Top Navigation (A)\n"
              "  B (B)\n"
              "  nav (B)\n");

    // Only frame C is searched, and it has no layer list: no layers to list.
    r = sb.run({"show", "zzz", "--frame", "c"});
    // Only the header and an empty line remain, because frame C adds no layers.
    EXPECT_EQ(r.err, "Error: No node matching \"zzz\". Top-level layers:\n\n");

    // When --frame selects no frame, the command fails before any request is made. The check below
    // covers all three runs: the name search is done from the synced files alone.
    r = sb.run({"show", "nav", "--frame", "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: No frames to search. Specify --frame or run `fenwix sync`.\n");
    EXPECT_TRUE(fake.requests().empty());
}

// Node 99:9 is unknown to the fake. The "Rendering" line is printed before the image request, so
// it stays on standard output when the request fails, and no snapshots folder is created.
TEST_F(ShowCommand, FigmaFailuresAfterTheRenderingLine) {
    // An id Figma does not know: no image for it.
    RunResult r = sb.run({"show", "99:9"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Rendering 99:9 (99:9)...\n");
    EXPECT_EQ(r.err, "Error: Figma returned no image for this node\n");
    EXPECT_FALSE(std::filesystem::exists(sb.project() / ".fenwix/figma/snapshots"));

    fake.set_reply("/v1/images/FILEKEY", Reply::error(500, R"({"status":500,"err":"boom"})"));
    // In JSON mode the "Rendering" line is not printed, so a failure leaves standard output empty.
    // The server error is reported under a "Caused by:" chain.
    r = sb.run({"show", "Top Navigation", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Failed to get image from Figma API\n\nCaused by:\n")) << r.err;
}

// The frame named "Up" gets the folder "..", and "Sideways" gets "x/y". The file written below
// sits where ".." would lead from the data folder; since "Secret nav" never appears, that file is
// never read.
TEST_F(ShowCommand, FolderNamesLeadingOutOfTheDataFolderArePassedOverUnlessFrameNamesOnlyThem) {
    put_synced(sb.project(),
               {frame_entry("40:0", "Up", ".."), frame_entry("50:0", "Sideways", "x/y"), frame_entry("10:0", "A", "a"),
                frame_entry("20:0", "B", "b")},
               synced_layers());
    // What a bad folder name would lead to.
    put_file(sb.project() / ".fenwix" / "nodes.json", R"([{"id":"1:1","name":"Secret nav","type":"TEXT","depth":0}])");
    const std::string skip_up = "  ! Skipping .. — not a plain folder name\n";
    const std::string skip_sideways = "  ! Skipping x/y — not a plain folder name\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // "--frame a" also selects "Sideways", which contains an 'a', so --frame matches part of the
    // name regardless of case. That is why only the x/y warning shows in that case. "--frame up"
    // selects only the bad frame, which turns the warning into a hard error.
    const Case cases[] = {
        {{"show", "nav", "--json"}, 0, "10:1", skip_up + skip_sideways},
        {{"show", "nav", "--frame", "a", "--json"}, 0, "10:1", skip_sideways},
        {{"show", "Secret"},
         1,
         "",
         skip_up + skip_sideways +
             "Error: No node matching \"Secret\". Top-level layers:\n  A (A)\n  Top Navigation (A)\n  B (B)\n  nav "
             "(B)\n"},
        {{"show", "Secret", "--frame", "up"},
         1,
         "",
         "Error: manifest.json gives frame \"Up\" the folder name \"..\", which is not a plain folder name. "
         "Run `fenwix sync --force` to write the manifest again.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        RunResult r = sb.run(c.args);
        EXPECT_EQ(r.status, c.status);
        // For the successful runs only the chosen node id is checked, because the rest of the JSON
        // line holds the image size.
        if (c.status == 0) {
            EXPECT_TRUE(r.out.starts_with(R"({"nodeId":")" + c.out + "\"")) << r.out;
        } else {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, c.err);
    }
    // Only the two successful cases requested an image, and nothing was saved where ".." would
    // have put a snapshots folder.
    EXPECT_EQ(fake.requests_to("/v1/images/FILEKEY").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(sb.project() / ".fenwix" / "snapshots"));
}

// Without the manifest, even the id form fails, before any request is made. The error chain ends
// with the operating system's error for the missing file.
TEST_F(ShowCommand, NeedsSyncedDataEvenForAnId) {
    std::filesystem::remove(sb.project() / ".fenwix/figma/manifest.json");
    RunResult r = sb.run({"show", "10:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: No synced data. Run `fenwix sync` first.\n\nCaused by:\n"
              "    No such file or directory (os error 2)\n");
    EXPECT_TRUE(fake.requests().empty());
}

}  // namespace
}  // namespace fenwix::testing
