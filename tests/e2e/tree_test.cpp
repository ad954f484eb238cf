// `fenwix tree` on a crafted Figma data folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/project_files.h"
#include "e2e/pty.h"
#include "support/json/reader.h"
#include "support/json/writer.h"

namespace fenwix::testing {
namespace {

using figma::types::FlatNode;

// Parses JSON text for the fixtures below; a parse failure records a non-fatal test failure naming
// the text and yields an empty Value, so building the layer list can go on.
json::Value json_of(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? std::move(*v) : json::Value();
}

// kName40 is 40 characters (É counts as one, though it takes two bytes in UTF-8), so it is printed
// whole. kName41 is 41, so the text view cuts it to 37 characters plus "...": the expected "É" +
// 36 'n' + "..." is 40 in all.
const std::string kName40 = "É" + std::string(39, 'm');
const std::string kName41 = "É" + std::string(40, 'n');
// Texts have a 30-character limit. kText30 is 5 + 25 = 30 characters and is printed whole, newline
// included. kText31 is 31 and becomes "ä" + 26 't' + "...", again 30.
const std::string kText30 = "Line\n" + std::string(25, 'x');
const std::string kText31 = "ä" + std::string(30, 't');

// One frame with a node of every kind of line piece.
std::vector<FlatNode> home_layers() {
    // Layers in depth-first order, linked by parent_id and depth. Half sizes and offsets (900.5,
    // 80.5, 99.5, 0.4, -0.5) check rounding to 901, 81, 100, 0 and -1. The Header's name holds the
    // later id 12:34. Navigation Bar has auto layout but no layout_mode, which shows as [?] or
    // null. Button has a width without a height, so no size is shown. Its fills mix a missing
    // channel, an image, a missing colour and channels outside 0..1.
    return {
        {.id = "1:1",
         .name = "Home page",
         .type = "FRAME",
         .depth = 0,
         .x = 0.0,
         .y = 0.0,
         .width = 1440.0,
         .height = 900.5,
         .has_auto_layout = true,
         .child_count = 3,
         .fills = json_of(R"([{"type":"SOLID","color":{"r":1,"g":0.5,"b":0,"a":1}}])"),
         .corner_radius = 0.0,
         .layout_mode = "VERTICAL",
         .padding_top = 16.0,
         .padding_bottom = 16.0,
         .item_spacing = 8.0},
        {.id = "1:2",
         .name = "Header 12:34 banner",
         .type = "GROUP",
         .parent_id = "1:1",
         .depth = 1,
         .x = 0.4,
         .y = -0.5,
         .width = 1440.0,
         .height = 80.5,
         .child_count = 1},
        {.id = "12:34",
         .name = "Navigation Bar",
         .type = "INSTANCE",
         .parent_id = "1:2",
         .depth = 2,
         .width = 99.5,
         .height = 40.0,
         .has_auto_layout = true,
         .child_count = 2},
        {.id = "12:35",
         .name = kName41,
         .type = "TEXT",
         .parent_id = "12:34",
         .depth = 3,
         .characters = kText31,
         .font_family = "Inter",
         .font_size = 16.0,
         .font_weight = 600.0},
        {.id = "12:36", .name = kName40, .type = "TEXT", .parent_id = "12:34", .depth = 3, .characters = kText30},
        {.id = "1:7",
         .name = "Button",
         .type = "COMPONENT_SET",
         .parent_id = "1:1",
         .depth = 1,
         .width = 120.0,
         .is_component = true,
         .component_name = "Button",
         .fills = json_of(R"([{"type":"SOLID","color":{"r":0.2,"g":1}},{"type":"IMAGE","imageRef":"abc"},
                              {"type":"SOLID"},{"type":"SOLID","color":{"r":2,"g":-1,"b":0.5}}])"),
         .corner_radius = 4.5},
        {.id = "1:8", .name = "Café ✓", .type = "STICKY", .parent_id = "1:1", .depth = 1},
    };
}

// A project synced with the frames Home page, Home, Empty, Solo, Missing (no
// nodes.json) and Evil (a folder name leading out of the data folder).
class TreeCommand : public ::testing::Test {
protected:
    // Of six manifest entries only four get a layers list. "Missing" has none, and "Evil" names a
    // folder outside .fenwix/figma, so the failure tests can tell the two errors apart. Solo's
    // entry has a width but no height.
    void SetUp() override {
        put_synced(sb.project(),
                   {frame_entry("1:1", "Home page", "home-page", 1440.0, 900.5), frame_entry("2:1", "Home", "home"),
                    frame_entry("3:1", "Empty", "empty"), frame_entry("4:1", "Solo", "solo", 10.0),
                    frame_entry("5:1", "Missing", "missing"), frame_entry("6:1", "Evil", "../outside")},
                   {{"home-page", home_layers()},
                    {"home", {{.id = "2:1", .name = "Home", .type = "FRAME"}}},
                    {"empty", {}},
                    {"solo", {{.id = "4:1", .name = "Solo", .type = "FRAME", .width = 10.0, .height = 20.0}}}});
        const auto sections = sb.project() / ".fenwix" / "figma" / "home-page" / "sections";
        // In the expected output only hero.png is listed as a section screenshot. An upper-case
        // extension, another extension and a bare ".png" are all left out.
        for (const char* name : {"hero.png", "hero.PNG", "notes.txt", ".png"}) put_file(sections / name, "png");
        // Where the bad folder name leads: there is a layer list there to be read.
        put_file(sb.project() / ".fenwix" / "outside" / "nodes.json", "[]");
    }

    // Prepends the subcommand, so tests pass only the frame and flags.
    RunResult tree(std::vector<std::string> args, RunOptions options = {}) {
        args.insert(args.begin(), "tree");
        return sb.run(args, options);
    }

    Sandbox sb;
};

// "home" matches both "Home page" and "Home" without regard to case, and the earlier manifest
// entry wins. Indentation is two spaces per depth. The expected summary lists the highest count
// first, with ties in the order their types first appear.
TEST_F(TreeCommand, PrintsHeaderNodeLinesAndSummaryUnstyled) {
    RunResult r = tree({"home"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Frame: \"Home page\" (1:1) — 7 nodes\n"
              "  Size: 1440x900.5\n"
              "  Section screenshots: hero.png\n"
              "\n"
              "FRAME Home page [1440x901] 1:1 [VERTICAL] (3 children)\n"
              "  GRP Header 12:34 banner [1440x81] 1:2 (1 children)\n"
              "    INST Navigation Bar [100x40] 12:34 [?] (2 children)\n"
              "      TEXT É" +
                  std::string(36, 'n') + "... 12:35 \"ä" + std::string(26, 't') +
                  "...\"\n"
                  "      TEXT " +
                  kName40 + " 12:36 \"" + kText30 +
                  "\"\n"
                  "  CSET Button 1:7 (component)\n"
                  "  STICKY Café ✓ 1:8\n"
                  "\n"
                  "Summary: TEXT: 2, FRAME: 1, GROUP: 1, INSTANCE: 1, COMPONENT_SET: 1, STICKY: 1\n");
}

// --depth 1 drops the deeper layers from the tree, yet the header and summary still count all
// seven. Detail lines sit one level below their node. Channels outside 0..1 are clamped (r 2 and g
// -1 give ff and 00), and r 0.5 gives 7f. A SOLID fill without a colour gives no line, and an
// image fill gives its type.
TEST_F(TreeCommand, VerboseAddsDetailLinesUnderEachNode) {
    RunResult r = tree({"HOME PAGE", "-v", "--depth", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Frame: \"Home page\" (1:1) — 7 nodes\n"
              "  Size: 1440x900.5\n"
              "  Section screenshots: hero.png\n"
              "\n"
              "FRAME Home page [1440x901] 1:1 [VERTICAL] (3 children)\n"
              "  fill: #ff7f00\n"
              "  layout: pt:16 pb:16 gap:8\n"
              "  GRP Header 12:34 banner [1440x81] 1:2 (1 children)\n"
              "  CSET Button 1:7 (component)\n"
              "    fill: #33ff00\n"
              "    fill: IMAGE\n"
              "    fill: #ff007f\n"
              "    radius: 4.5\n"
              "  STICKY Café ✓ 1:8\n"
              "\n"
              "Summary: TEXT: 2, FRAME: 1, GROUP: 1, INSTANCE: 1, COMPONENT_SET: 1, STICKY: 1\n");
}

// The id match wins even though the earlier "Header 12:34 banner" holds that text in its name. The
// header counts the subtree (3 nodes) and quotes --root as typed. --depth 0 keeps only the root
// line, while the summary still covers the whole subtree.
TEST_F(TreeCommand, RootByIdBeatsAnEarlierNameAndDepthZeroShowsOnlyTheRoot) {
    RunResult r = tree({"home", "--root", "12:34", "--depth", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Frame: \"Home page\" (1:1) — 3 nodes\n"
              "  Root: \"12:34\"\n"
              "  Size: 1440x900.5\n"
              "\n"
              "INST Navigation Bar [100x40] 12:34 [?] (2 children)\n"
              "\n"
              "Summary: TEXT: 2, INSTANCE: 1\n");

    // By name, in any case: the subtree's own depths, no section screenshots.
    r = tree({"home", "--root", "NAV"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Frame: \"Home page\" (1:1) — 3 nodes\n"
              "  Root: \"NAV\"\n"
              "  Size: 1440x900.5\n"
              "\n"
              "INST Navigation Bar [100x40] 12:34 [?] (2 children)\n"
              "  TEXT É" +
                  std::string(36, 'n') + "... 12:35 \"ä" + std::string(26, 't') +
                  "...\"\n"
                  "  TEXT " +
                  kName40 + " 12:36 \"" + kText30 +
                  "\"\n"
                  "\n"
                  "Summary: TEXT: 2, INSTANCE: 1\n");
}

TEST_F(TreeCommand, EmptyAndSingleNodeFrames) {
    // An empty frame still prints the header, both blank lines and a bare "Summary: ". There is no
    // Size line because its manifest entry has no size.
    RunResult r = tree({"empty"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Frame: \"Empty\" (3:1) — 0 nodes\n\n\nSummary: \n");
    // A frame size needs both numbers; a node size is rounded, the frame size is not.
    r = tree({"solo"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Frame: \"Solo\" (4:1) — 1 nodes\n\nFRAME Solo [10x20] 4:1\n\nSummary: FRAME: 1\n");
    // The empty text is in every name: the first frame.
    r = tree({""});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Frame: \"Home page\" (1:1)")) << r.out;
}

TEST_F(TreeCommand, JsonDocumentWhole) {
    RunResult r = tree({"home", "--json", "--verbose", "--root", "1:2", "--depth", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, R"({
  "frame": "Home page",
  "frameId": "1:1",
  "nodeCount": 2,
  "nodes": [
    {
      "children": 1,
      "depth": 0,
      "height": 81.0,
      "id": "1:2",
      "name": "Header 12:34 banner",
      "type": "GROUP",
      "width": 1440.0,
      "x": 0.0,
      "y": -1.0
    },
    {
      "children": 2,
      "depth": 1,
      "height": 40.0,
      "id": "12:34",
      "layout": null,
      "name": "Navigation Bar",
      "type": "INSTANCE",
      "width": 100.0
    }
  ]
}
)");

    // Even without --verbose, the JSON carries fills, layout, font and radius. Names and texts are
    // not shortened. Of Button's four fills only "#ff007f" is expected.
    r = tree({"home", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    json::Value doc = json_of(r.out);
    EXPECT_EQ(*doc.get("nodeCount")->as_uint(), 7u);
    const json::Array& nodes = *doc.get("nodes")->as_array();
    ASSERT_EQ(nodes.size(), 7u);
    EXPECT_EQ(json::to_compact(nodes[0]),
              R"({"children":3,"depth":0,"fills":["#ff7f00"],"height":901.0,"id":"1:1","layout":"VERTICAL",)"
              R"("name":"Home page","type":"FRAME","width":1440.0,"x":0.0,"y":0.0})");
    EXPECT_EQ(json::to_compact(nodes[3]),
              R"({"depth":3,"font":{"family":"Inter","size":16.0,"weight":600.0},"id":"12:35","name":)" +
                  json::to_compact(json::Value(kName41)) + R"(,"text":)" + json::to_compact(json::Value(kText31)) +
                  R"(,"type":"TEXT"})");
    EXPECT_EQ(json::to_compact(nodes[5]),
              R"({"component":true,"depth":1,"fills":["#ff007f"],"id":"1:7","name":"Button","radius":4.5,)"
              R"("type":"COMPONENT_SET"})");
}

TEST_F(TreeCommand, FailuresNameWhatIsMissing) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Each failure exits 1 with nothing on stdout and the full message on stderr. The available
    // names keep manifest order. An underlying OS error is appended under "Caused by:". "Evil" is
    // refused by its folder name even though SetUp put a layers list where that name leads.
    const Case cases[] = {
        {{"zzz"}, "Error: No frame matching \"zzz\". Available: Home page, Home, Empty, Solo, Missing, Evil\n"},
        // Neither the slug nor the id is compared.
        {{"home-page"},
         "Error: No frame matching \"home-page\". Available: Home page, Home, Empty, Solo, Missing, Evil\n"},
        {{"2:1"}, "Error: No frame matching \"2:1\". Available: Home page, Home, Empty, Solo, Missing, Evil\n"},
        {{"missing"},
         "Error: No nodes.json for frame \"Missing\". Run `fenwix sync`.\n\nCaused by:\n"
         "    No such file or directory (os error 2)\n"},
        {{"home", "--root", "Nowhere"}, "Error: No node matching \"Nowhere\" in frame \"Home page\"\n"},
        {{"evil"},
         "Error: manifest.json gives frame \"Evil\" the folder name \"../outside\", which is not a plain folder name. "
         "Run `fenwix sync --force` to write the manifest again.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        RunResult r = tree(args);
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
}

// Each step adds one piece to a bare sandbox, so each error is the first check that fails: no
// .fenwix folder, no manifest, a manifest without file_name, then layers without depth. Parse
// errors give line and column, and the layers one has no "Caused by" section.
TEST(TreeCommandData, MissingOrDamagedFilesAreReported) {
    Sandbox sb;
    RunResult r = sb.run({"tree", "home"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Not in a fenwix project. Run `fenwix init` first.\n");

    std::filesystem::create_directories(sb.project() / ".fenwix");
    r = sb.run({"tree", "home"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "Error: No synced data. Run `fenwix sync` first.\n\nCaused by:\n"
              "    No such file or directory (os error 2)\n");

    put_file(sb.project() / ".fenwix" / "figma" / "manifest.json", R"({"file_key": "K"})");
    r = sb.run({"tree", "home"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: missing field `file_name` at line 1 column 17\n");

    put_synced(sb.project(), {frame_entry("1:1", "Home", "home")}, {});
    put_file(sb.project() / ".fenwix" / "figma" / "home" / "nodes.json", R"([{"id": "1", "name": "A", "type": "X"}])");
    r = sb.run({"tree", "home"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("Error: missing field `depth` at line 1 column")) << r.err;
    EXPECT_EQ(r.err.find("Caused by"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(TreeCommand, ForcedStylingColoursTagsIdsAndTexts) {
    PtyOptions options;
    options.columns = 120;
    options.run.env["CLICOLOR_FORCE"] = "1";
    // With CLICOLOR_FORCE set the output is styled in the pseudo-terminal. The 120 columns are
    // wider than the longest tree line, so each looked-up piece stays on one row. Colour numbers
    // are ANSI palette indices; the "Frame:" label is bold but the frame name is not.
    PtySession pty(sb, {"tree", "home"}, options);
    ASSERT_EQ(pty.wait_exit(), 0) << pty.screen();
    EXPECT_TRUE(pty.look_of("Frame:").bold);
    EXPECT_FALSE(pty.look_of("\"Home page\"").bold);
    EXPECT_EQ(pty.look_of("FRAME Home").foreground, 4);      // blue
    EXPECT_EQ(pty.look_of("GRP").foreground, std::nullopt);  // dimmed, no colour
    EXPECT_EQ(pty.look_of("INST").foreground, 6);            // cyan
    CellLook cset = pty.look_of("CSET");
    EXPECT_EQ(cset.foreground, 6);
    EXPECT_TRUE(cset.bold);
    EXPECT_EQ(pty.look_of("(component)").foreground, 6);
    EXPECT_EQ(pty.look_of("\"ä").foreground, 2);  // texts green
    EXPECT_EQ(pty.look_of("Navigation").foreground, std::nullopt);
    EXPECT_FALSE(pty.look_of("Navigation").bold);
}

}  // namespace
}  // namespace fenwix::testing
