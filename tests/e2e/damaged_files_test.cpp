// Files a repository brings that no fenwix ever wrote: each command that reads one
// ends at once with a message naming the file, and never crashes or runs away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/project_files.h"

namespace fenwix::testing {
namespace {

using figma::types::FlatNode;

// Concatenates `piece` n times; n of zero gives an empty string. The nesting cases below use it to
// build runs of 50,000 brackets or braces.
std::string repeated(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// `n` parts joined by dots: a.a.a
std::string parts(size_t n) { return repeated("a.", n - 1) + "a"; }

std::string project_file(std::string_view extra) {
    return "figma_file_key = \"FILEKEY\"\nflavor = \"react-shadcn\"\n" + std::string(extra);
}

// A sandbox whose Figma address refuses connections: none of these runs gets as
// far as a request.
struct Offline : Sandbox {
    Offline() { set_api_base("http://127.0.0.1:9/v1"); }
};

// Ten seconds per run: a command that recursed or looped on the deep input would be killed, and
// the harness would then append its timeout note to err, so the exact err comparison fails.
RunOptions quick(std::filesystem::path cwd) {
    RunOptions options;
    options.cwd = std::move(cwd);
    options.timeout_seconds = 10;
    return options;
}

// Each text nests past the bound in a different TOML construct. Both files must be rejected with
// the same message and the position where the bound is crossed, before any command does its own
// work.
TEST(DamagedFiles, ConfigurationNestedBeyondAnyRealFileIsRefusedBeforeItIsParsed) {
    struct Text {
        std::string what;
        std::string text;  // goes after the file's own lines, which end at line 2
        std::string where;
    };
    // The columns follow from the text. "x = { y = 1, " is 13 characters, so the dotted key starts
    // at column 14. "x = " takes four columns, so the 128th '[' is at column 132. Each "{a=" takes
    // three columns, which puts the key of the 64th table at column 4 + 3·63 + 2 = 195.
    const Text texts[] = {
        {"a header of 50,000 parts", "[" + parts(50000) + "]\n", "line 3, column 1"},
        {"an array-of-tables header", "[[" + parts(50000) + "]]\n", "line 3, column 1"},
        {"a dotted key", parts(50000) + " = 1\n", "line 3, column 1"},
        {"a dotted key in an inline table", "x = { y = 1, " + parts(50000) + " = 2 }\n", "line 3, column 14"},
        {"nested arrays", "x = " + repeated("[", 50000) + repeated("]", 50000) + "\n", "line 3, column 132"},
        {"nested inline tables", "x = " + repeated("{a=", 50000) + "1" + repeated("}", 50000) + "\n",
         "line 3, column 195"},
    };
    // The format string is a runtime std::string rather than a literal, so fmt::runtime is needed
    // to fill `{}` with each text's position.
    const std::string cause =
        "\n\nCaused by:\n    TOML parse error at {}\n    keys, tables and arrays nested more "
        "than 128 levels deep\n";
    for (const Text& t : texts) {
        // As the global file: every command that loads it, and tree below home,
        // where the project search asks whether home holds a project.
        {
            Offline sb;
            put_project_config(sb.project());
            put_file(sb.home() / ".fenwix" / "config.toml", "config_version = 2\ndefault_account = \"ada\"\n" + t.text);
            // A plain folder below home: `tree` started there must search upward and read the
            // global file when it reaches home.
            std::filesystem::create_directories(sb.home() / "notes");
            // The global file is named by its absolute path, while the project file further down
            // is named relative to the project.
            const std::string expected = "Error: Failed to parse " + (sb.home() / ".fenwix" / "config.toml").string() +
                                         fmt::format(fmt::runtime(cause), t.where);
            const std::vector<std::pair<std::vector<std::string>, std::filesystem::path>> runs = {
                {{"status"}, sb.project()},       {{"status", "--json"}, sb.project()},
                {{"sync"}, sb.project()},         {{"extract"}, sb.project()},
                {{"show", "Logo"}, sb.project()}, {{"tree", "Home"}, sb.home() / "notes"},
            };
            for (const auto& [args, cwd] : runs) {
                RunResult r = sb.run(args, quick(cwd));
                EXPECT_EQ(r.status, 1) << t.what << ", " << args[0];
                EXPECT_EQ(r.out, "") << t.what << ", " << args[0];
                EXPECT_EQ(r.err, expected) << t.what << ", " << args[0];
            }
        }
        // As the project file.
        {
            Offline sb;
            put_file(sb.project() / ".fenwix" / "config.toml", project_file(t.text));
            const std::string expected =
                "Error: Failed to parse .fenwix/config.toml" + fmt::format(fmt::runtime(cause), t.where);
            // `status` is left out of this loop because, for a broken project file, it still
            // succeeds; the check below covers that.
            for (const std::vector<std::string>& args :
                 std::vector<std::vector<std::string>>{{"sync"}, {"extract"}, {"show", "Logo"}}) {
                RunResult r = sb.run(args, quick(sb.project()));
                EXPECT_EQ(r.status, 1) << t.what << ", " << args[0];
                EXPECT_EQ(r.out, "") << t.what << ", " << args[0];
                EXPECT_EQ(r.err, expected) << t.what << ", " << args[0];
            }
            // Status shows a project whose file does not load as no project.
            RunResult r = sb.run({"status", "--json"}, quick(sb.project()));
            EXPECT_EQ(r.status, 0) << t.what << ": " << r.err;
            // Exit 0 and no "project" key in the JSON means the unreadable file was treated as
            // absent rather than reported.
            EXPECT_EQ(r.out.find("\"project\""), std::string::npos) << t.what << ": " << r.out;
        }
    }
}

// Sits exactly at the bound rejected above: both files must load, and `status` must report the
// project normally.
TEST(DamagedFiles, ConfigurationNestedUpToTheBoundReads) {
    Offline sb;
    // 127 header parts and the key below them: 128 levels, in both files.
    const std::string deep = "[" + parts(127) + "]\nkey = 1\n";
    put_file(sb.home() / ".fenwix" / "config.toml", "config_version = 2\n" + deep);
    put_file(sb.project() / ".fenwix" / "config.toml", project_file(deep));
    RunResult r = sb.run({"status"}, quick(sb.project()));
    EXPECT_EQ(r.status, 0) << r.err;
    // The program prints the canonical project path. The sandbox root is already canonical, so
    // this comparison holds even when the temp directory is reached through a link.
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: No accounts configured\n"
              "  Run: fenwix login --pat\n"
              "  Project: " +
                  std::filesystem::canonical(sb.project()).string() +
                  " (FILEKEY)\n"
                  "  Synced: No frames synced yet\n"
                  "  Run: fenwix sync\n");
}

// Each layer list has depths that cannot come from a tree: a jump of more than one level, or a
// first layer that is not at the top. Every command that reads nodes.json must name the faulty
// layer and point to a forced sync.
TEST(DamagedFiles, LayerListWithDepthsNoLayerTreeHasSaysToFetchTheFrameAgain) {
    struct Case {
        std::string what;
        std::vector<FlatNode> layers;
        std::string fault;
    };
    const Case cases[] = {
        {"a depth far below the layer before",
         {{.id = "1:1", .name = "Home", .type = "FRAME", .depth = 0},
          {.id = "1:2", .name = "Logo", .type = "VECTOR", .parent_id = "1:1", .depth = 4294967295}},
         "layer \"1:2\" has depth 4294967295 after a layer of depth 0"},
        {"a depth two below the layer before",
         {{.id = "1:1", .name = "Home", .type = "FRAME", .depth = 0},
          {.id = "1:2", .name = "Nav", .type = "FRAME", .parent_id = "1:1", .depth = 1},
          {.id = "1:3", .name = "Logo", .type = "VECTOR", .parent_id = "1:2", .depth = 3}},
         "layer \"1:3\" has depth 3 after a layer of depth 1"},
        {"a first layer below the top",
         {{.id = "1:1", .name = "Home", .type = "FRAME", .depth = 1}},
         "its first layer \"1:1\" has depth 1, not 0"},
    };
    struct Command {
        std::vector<std::string> args;
        std::string out;  // printed before the layer list is read
    };
    // `extract` prints its scanning line before it reads any nodes.json, so only its output is
    // non-empty. The other commands fail before printing anything.
    const Command commands[] = {
        {{"tree", "Home"}, ""},
        {{"tree", "Home", "--json"}, ""},
        {{"tree", "Home", "--root", "Logo"}, ""},
        {{"show", "Logo"}, ""},
        {{"extract"}, "→ Scanning 1 frame for image fills...\n"},
    };
    for (const Case& c : cases) {
        Offline sb;
        config::GlobalConfig global;
        global.accounts.push_back(account("ada", "tok"));
        put_global_config(sb, global);
        put_project_config(sb.project());
        put_synced(sb.project(), {frame_entry("1:1", "Home", "home")}, {{"home", c.layers}});
        const std::string expected =
            "Error: home/nodes.json is damaged: " + c.fault + ". Run `fenwix sync --force` to fetch the frame again.\n";
        for (const Command& command : commands) {
            RunResult r = sb.run(command.args, quick(sb.project()));
            // args.back() tells the commands apart in failure messages, since several of them
            // start with "tree".
            EXPECT_EQ(r.status, 1) << c.what << ", " << command.args.back();
            EXPECT_EQ(r.out, command.out) << c.what << ", " << command.args.back();
            EXPECT_EQ(r.err, expected) << c.what << ", " << command.args.back();
        }
    }
}

}  // namespace
}  // namespace fenwix::testing
