/*
 * Runs the built program end to end in a sandbox and checks, for each kind of invocation, the exit
 * status and the exact bytes on standard output and standard error. Help and version requests go
 * to standard output with status 0. Missing or malformed command lines go to standard error with
 * status 2. A parsed command that then fails ends with status 1. Each test makes one Sandbox and
 * calls run with an argument list, sometimes with RunOptions that change the program name or the
 * environment. The expected top-level help comes from top_help, so the parser's unit tests and
 * these tests compare against the same text.
 */
#include <gtest/gtest.h>

#include "cli_help_text.h"
#include "e2e/harness.h"

namespace fenwix::testing {
namespace {

// Closing hint appended to every usage error; the two newlines end the usage line and leave one
// blank line before the hint.
const std::string kMore = "\n\nFor more information, try '--help'.\n";

// An empty argument list counts as a usage error, unlike an explicit --help: the whole top-level
// help goes to standard error rather than standard output, and the status is 2.
TEST(Cli, NoArgumentPrintsTheHelpOnStandardErrorWithStatusTwo) {
    Sandbox sb;
    RunResult r = sb.run({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, top_help("fenwix"));
}

TEST(Cli, HelpAndVersionGoToStandardOutputWithStatusZero) {
    Sandbox sb;
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // "help tree" prints the subcommand's own help; the expected text includes the --root
    // description wrapped onto a second line, indented to the description column.
    const Case cases[] = {
        {{"--version"}, "fenwix 1.4.0\n"},
        {{"--help"}, top_help("fenwix")},
        {{"help", "tree"},
         "Show the layer tree for a frame (reads from synced data on disk)\n"
         "\n"
         "Usage: fenwix tree [OPTIONS] <FRAME>\n"
         "\n"
         "Arguments:\n"
         "  <FRAME>  Frame name (required)\n"
         "\n"
         "Options:\n"
         "  -d, --depth <DEPTH>  Max depth to display (default: unlimited)\n"
         "  -v, --verbose        Show visual properties (fills, typography, layout)\n"
         "      --root <ROOT>    Show only the subtree rooted at this node (name or ID, e.g. \"NavBar\" or\n"
         "                       \"55:1234\")\n"
         "      --json           Output as JSON instead of colored text (for agent consumption)\n"
         "  -h, --help           Print help\n"},
    };
    for (const Case& c : cases) {
        RunResult r = sb.run(c.args);
        // The first argument labels a failing case in the test report.
        EXPECT_EQ(r.status, 0) << c.args[0];
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST(Cli, UsageErrorsGoToStandardErrorWithStatusTwo) {
    Sandbox sb;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Cases: an unknown subcommand with a close match suggested, a repeated flag, a non-numeric
    // --depth, and help for an unknown subcommand. Each usage line shows only the subcommand and
    // its required argument, not its options.
    const Case cases[] = {
        {{"tre"},
         "error: unrecognized subcommand 'tre'\n\n  tip: a similar subcommand exists: 'tree'\n\n"
         "Usage: fenwix <COMMAND>" +
             kMore},
        {{"sync", "--force", "--force"},
         "error: the argument '--force' cannot be used multiple times\n\nUsage: fenwix sync" + kMore},
        {{"tree", "Home", "-d", "x"},
         "error: invalid value 'x' for '--depth <DEPTH>': invalid digit found in string\n\n"
         "Usage: fenwix tree <FRAME>" +
             kMore},
        {{"help", "nosuch"}, "error: unrecognized subcommand 'nosuch'\n\nUsage: fenwix <COMMAND>" + kMore},
    };
    for (const Case& c : cases) {
        RunResult r = sb.run(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// Usage and help lines take only the last path component of argv0, so /opt/tools/figx shows as
// figx; the version line keeps the fixed name.
TEST(Cli, RenamedProgramChangesUsageLinesButNotTheVersion) {
    Sandbox sb;
    RunOptions renamed;
    renamed.argv0 = "/opt/tools/figx";
    EXPECT_EQ(sb.run({"-V"}, renamed).out, "fenwix 1.4.0\n");
    EXPECT_EQ(sb.run({"--help"}, renamed).out, top_help("figx"));
    RunResult r = sb.run({"tree"}, renamed);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(
        r.err,
        "error: the following required arguments were not provided:\n  <FRAME>\n\nUsage: figx tree <FRAME>" + kMore);
}

TEST(Cli, ForcedStylingMarksTheErrorOutput) {
    Sandbox sb;
    RunOptions forced;
    // CLICOLOR_FORCE turns on ANSI styling even though the captured stream is not a terminal: red
    // bold "error:", bold underlined "Usage:", and the command and flag in bold.
    forced.env.emplace("CLICOLOR_FORCE", "1");
    RunResult r = sb.run({"sync", "--force", "--force"}, forced);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "\x1b[31m\x1b[1merror:\x1b[0m the argument '--force' cannot be used multiple times\n"
              "\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mfenwix sync\x1b[0m\n"
              "\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    // Into a pipe and not forced, the text stays plain.
    RunOptions no_color;
    // With NO_COLOR set and nothing forcing styles, the same error is plain text, byte for byte
    // the unstyled form.
    no_color.env.emplace("NO_COLOR", "1");
    EXPECT_EQ(sb.run({"sync", "--force", "--force"}, no_color).err,
              "error: the argument '--force' cannot be used multiple times\n\nUsage: fenwix sync" + kMore);
}

// A command line that parses runs its command; a failure there is reported with an "Error: "
// prefix and status 1, which keeps it apart from usage errors with status 2.
TEST(Cli, AParsedCommandRunsAndAFailingOneEndsWithStatusOne) {
    Sandbox sb;
    // No project here, so tree fails however far its entry point has come.
    RunResult r = sb.run({"tree", "Home"});
    EXPECT_EQ(r.status, 1);
    // rfind starting at position 0 checks only for the prefix, whatever message follows it.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace fenwix::testing
