/*
 * Tests the command-line parser through try_parse. It checks the exact help, version and error
 * texts, the stream and status each exit carries, how option values are converted and
 * range-checked, and that each word lands in the right field of its command's record. The helpers
 * run, exit_of, command_of and as put a program path in front of the words. When the outcome is of
 * the wrong kind, they record a test failure and return a default value, so one bad case does not
 * stop the loop it sits in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli_help_text.h"
#include "support/term/visible.h"

namespace fenwix::cli {
namespace {

// Puts an absolute path in front as the program name, so tests pass only the words after it. Usage
// lines then show the last component of that path.
std::variant<Args, ParseExit> run(std::vector<std::string> words, Styling styling = {}) {
    words.insert(words.begin(), "/usr/bin/fenwix");
    return try_parse(words, styling);
}

// The printed outcome of a command line that must not parse.
ParseExit exit_of(std::vector<std::string> words, Styling styling = {}) {
    // When the words parse, the failure is recorded and an empty ParseExit is returned, so the
    // caller's own comparisons fail as well instead of crashing.
    auto result = run(std::move(words), styling);
    if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
    ADD_FAILURE() << "parsed although it should not";
    return {};
}

Commands command_of(std::vector<std::string> words) {
    // run takes its words by value, so words stays intact here for printing the failing command
    // line next to the parser's message.
    auto result = run(words);
    if (auto* args = std::get_if<Args>(&result)) return args->command;
    std::string line;
    for (const auto& w : words) line += " " + w;
    ADD_FAILURE() << "fenwix" << line << ":\n" << std::get<ParseExit>(result).text;
    // Gives the function a value to return after the failure has already been recorded.
    return Status{};
}

// Picks alternative T out of the parsed Commands. If parsing chose another command, it records a
// failure and returns a default-constructed T.
template <class T>
T as(std::vector<std::string> words) {
    Commands c = command_of(words);
    if (auto* v = std::get_if<T>(&c)) return *v;
    ADD_FAILURE() << "another command was chosen";
    return T{};
}

// The top-level help is built by testing::top_help from the program name and compared whole in
// several tests.
const std::string kTopHelp = testing::top_help("fenwix");

// The expected text is exact, including column alignment. The --root description wraps onto a
// continuation line that starts at the description column.
const char* const kTreeHelp =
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
    "  -h, --help           Print help\n";

// The --all description wraps twice, and each continuation line lines up with the first line of
// the description.
const char* const kSyncHelp =
    "Sync Figma data to .fenwix/figma/ (deterministic, git-friendly)\n"
    "\n"
    "Usage: fenwix sync [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --frame <FRAME>  Only sync frames matching this name (substring match)\n"
    "      --page <PAGE>    Only sync frames from this page (substring match)\n"
    "      --node <NODE>    Only sync a specific node ID or Figma URL (e.g. \"254:1863\" or a \"Copy link to\n"
    "                       selection\" URL)\n"
    "      --force          Re-sync all frames even if already synced\n"
    "  -i, --interactive    Interactively browse pages and pick frames to sync\n"
    "      --all            Bypass the safety gate and sync everything. Use only on small or\n"
    "                       already-scoped files — without this flag, syncs above 50 frames open the\n"
    "                       interactive picker instead\n"
    "  -h, --help           Print help\n";

// The default is part of the text that wraps.
const char* const kLoginHelp =
    "Store your Figma token (or authenticate via fenwix.app)\n"
    "\n"
    "Usage: fenwix login [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --pat                        Use manual PAT entry instead of web-based login\n"
    "      --figma-token <FIGMA_TOKEN>  Pass Figma token directly (non-interactive, for scripts/agents)\n"
    "      --server <SERVER>            Base URL for fenwix.app (default: https://fenwix.app) [default:\n"
    "                                   https://fenwix.app]\n"
    "      --as <ACCOUNT_NAME>          Account name (default: derived from email)\n"
    "  -h, --help                       Print help\n";

// Help can be asked for with the top-level flags, the help subcommand, a subcommand's own flag, or
// -h joined after another short flag as in -vh. Each way ends parsing with the full text on
// descriptor 1 and status 0.
TEST(CliHelp, EveryWayOfAskingPrintsTheWholeTextOnStandardOutput) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
    };
    // "help help" prints the help subcommand's own help, which has an Arguments section but no
    // Options section.
    const Case cases[] = {
        {{"--help"}, kTopHelp},
        {{"-h"}, kTopHelp},
        {{"help"}, kTopHelp},
        {{"help", "tree"}, kTreeHelp},
        {{"tree", "--help"}, kTreeHelp},
        {{"tree", "-h"}, kTreeHelp},
        {{"tree", "-vh"}, kTreeHelp},
        {{"help", "sync"}, kSyncHelp},
        {{"sync", "-h"}, kSyncHelp},
        {{"help", "login"}, kLoginHelp},
        {{"help", "help"},
         "Print this message or the help of the given subcommand(s)\n\nUsage: fenwix help [COMMAND]...\n\n"
         "Arguments:\n  [COMMAND]...  Print help for the subcommand(s)\n"},
    };
    for (const Case& c : cases) {
        ParseExit exit = exit_of(c.words);
        // Streams the last word so that a failing case can be identified.
        EXPECT_EQ(exit.text, c.text) << c.words.back();
        EXPECT_EQ(exit.fd, 1);
        EXPECT_EQ(exit.status, 0);
    }
}

// A default from the options table appears as "[default: …]" after the description, even when the
// description already mentions it. An optional positional is shown in square brackets in both the
// usage line and the Arguments section.
TEST(CliHelp, DefaultsAndOptionalPositionalsAreShown) {
    EXPECT_EQ(exit_of({"help", "show"}).text,
              "Render a specific Figma node and save the screenshot to disk\n"
              "\n"
              "Usage: fenwix show [OPTIONS] <NODE>\n"
              "\n"
              "Arguments:\n"
              "  <NODE>  Node name or ID (e.g. \"NavBar\" or \"55:1234\")\n"
              "\n"
              "Options:\n"
              "      --frame <FRAME>  Frame to search in (required if using name instead of ID)\n"
              "      --scale <SCALE>  Render scale (default: 2) [default: 2]\n"
              "      --json           Output as JSON (for agent consumption — includes saved path)\n"
              "  -h, --help           Print help\n");
    EXPECT_EQ(exit_of({"logout", "--help"}).text,
              "Remove a Figma account\n"
              "\n"
              "Usage: fenwix logout [OPTIONS] [ACCOUNT]\n"
              "\n"
              "Arguments:\n"
              "  [ACCOUNT]  Account name to remove (interactive picker if omitted)\n"
              "\n"
              "Options:\n"
              "      --all   Remove all accounts\n"
              "  -h, --help  Print help\n");
    // For init, only the presence of the --flavor line is checked, so this test fixes none of the
    // rest of its text.
    EXPECT_NE(exit_of({"help", "init"})
                  .text.find("  --flavor <FLAVOR>  Flavor: react-shadcn, wordpress-basecoat "
                             "[default: react-shadcn]\n"),
              std::string::npos);
}

// With no words, or only "--", no command is chosen. The top help is then treated as a usage error
// and goes to descriptor 2 with status 2.
TEST(CliHelp, NoCommandPrintsTheHelpOnStandardErrorWithStatusTwo) {
    for (const auto& words : {std::vector<std::string>{}, std::vector<std::string>{"--"}}) {
        ParseExit exit = exit_of(words);
        EXPECT_EQ(exit.text, kTopHelp);
        EXPECT_EQ(exit.fd, 2);
        EXPECT_EQ(exit.status, 2);
    }
}

// The version flag is recognised only before any subcommand. After "sync", -V is an unexpected
// argument and fails with status 2.
TEST(CliHelp, VersionOnlyAtTheTop) {
    for (const char* flag : {"-V", "--version"}) {
        ParseExit exit = exit_of({flag});
        EXPECT_EQ(exit.text, "fenwix 1.4.0\n");
        EXPECT_EQ(exit.fd, 1);
        EXPECT_EQ(exit.status, 0);
    }
    EXPECT_EQ(exit_of({"sync", "-V"}).status, 2);
}

// The first Styling flag styles help, which goes to standard output, and the second styles error
// text, which goes to standard error. Removing the escapes must leave exactly the plain text.
TEST(CliHelp, StylingChangesNothingButTheEscapes) {
    // Matches SGR sequences: escape, "[", digits and semicolons, then "m".
    const std::regex escapes("\x1b\\[[0-9;]*m");
    for (const auto& words : {std::vector<std::string>{"help", "tree"}, std::vector<std::string>{"--help"}}) {
        std::string styled = term::terminal_text(exit_of(words, {true, false}).text, term::Controls::shown);
        // This guards against styling adding nothing, since the stripped comparison below would
        // then pass trivially.
        EXPECT_NE(styled, exit_of(words).text);
        EXPECT_EQ(std::regex_replace(styled, escapes, ""), exit_of(words).text);
    }
    // In the error text, "error:" is red and bold, "tip:" is green, "Usage:" is bold and
    // underlined, and the command and --help are bold.
    EXPECT_EQ(term::terminal_text(exit_of({"sync", "--forse"}, {false, true}).text, term::Controls::shown),
              "\x1b[31m\x1b[1merror:\x1b[0m unexpected argument '--forse' found\n"
              "\n"
              "  \x1b[32mtip:\x1b[0m a similar argument exists: '--force'\n"
              "\n"
              "\x1b[1m\x1b[4mUsage:\x1b[0m \x1b[1mfenwix sync\x1b[0m\n"
              "\n"
              "For more information, try '\x1b[1m--help\x1b[0m'.\n");
    // Styling follows the stream written to.
    EXPECT_EQ(exit_of({"help", "tree"}, {false, true}).text, kTreeHelp);
}

// Every parse error has the same shape: one error sentence, an optional tip, the usage line of the
// deepest command reached, then the fixed closing hint. It always goes to descriptor 2 with status
// 2.
TEST(CliErrors, EachSentenceWithItsUsageLine) {
    struct Case {
        std::vector<std::string> words;
        std::string text;
    };
    // This shared ending is appended to every expected text below.
    const std::string more = "\n\nFor more information, try '--help'.\n";
    // A tip appears only when a close spelling exists, so "nosuch" gets none while "tre", "hlep"
    // and "Sync" do. "tree -x" suggests "--" only while <FRAME> is still empty. A following word
    // starting with "-" is not taken as a value, so "--frame --page" and "-d -1" report a missing
    // value. Errors about a flag's value name the long form even when -i was given. Invalid UTF-8
    // anywhere gives one fixed sentence.
    const Case cases[] = {
        {{"nosuch"}, "error: unrecognized subcommand 'nosuch'\n\nUsage: fenwix <COMMAND>" + more},
        {{"tre"},
         "error: unrecognized subcommand 'tre'\n\n  tip: a similar subcommand exists: 'tree'\n\n"
         "Usage: fenwix <COMMAND>" +
             more},
        {{"hlep"},
         "error: unrecognized subcommand 'hlep'\n\n  tip: a similar subcommand exists: 'help'\n\n"
         "Usage: fenwix <COMMAND>" +
             more},
        {{"Sync"},
         "error: unrecognized subcommand 'Sync'\n\n  tip: a similar subcommand exists: 'sync'\n\n"
         "Usage: fenwix <COMMAND>" +
             more},
        {{"help", "nosuch"}, "error: unrecognized subcommand 'nosuch'\n\nUsage: fenwix <COMMAND>" + more},
        {{"help", "tree", "extra"}, "error: unrecognized subcommand 'extra'\n\nUsage: fenwix tree <FRAME>" + more},
        {{"--verison"},
         "error: unexpected argument '--verison' found\n\n  tip: a similar argument exists: '--version'\n\n"
         "Usage: fenwix <COMMAND>" +
             more},
        {{"-x", "sync"}, "error: unexpected argument '-x' found\n\nUsage: fenwix <COMMAND>" + more},
        {{"sync", "-V"}, "error: unexpected argument '-V' found\n\nUsage: fenwix sync" + more},
        {{"status", "-d", "1"}, "error: unexpected argument '-d' found\n\nUsage: fenwix status" + more},
        {{"sync", "--forse"},
         "error: unexpected argument '--forse' found\n\n  tip: a similar argument exists: '--force'\n\n"
         "Usage: fenwix sync" +
             more},
        {{"tree", "Home", "--jsn=1"},
         "error: unexpected argument '--jsn' found\n\n  tip: a similar argument exists: '--json'\n\n"
         "Usage: fenwix tree <FRAME>" +
             more},
        {{"tree", "-x"},
         "error: unexpected argument '-x' found\n\n  tip: to pass '-x' as a value, use '-- -x'\n\n"
         "Usage: fenwix tree <FRAME>" +
             more},
        {{"tree", "Home", "-x"}, "error: unexpected argument '-x' found\n\nUsage: fenwix tree <FRAME>" + more},
        {{"tree", "Home", "Away"}, "error: unexpected argument 'Away' found\n\nUsage: fenwix tree <FRAME>" + more},
        {{"sync", "extra"}, "error: unexpected argument 'extra' found\n\nUsage: fenwix sync" + more},
        {{"sync", "--frame"},
         "error: a value is required for '--frame <FRAME>' but none was supplied\n\nUsage: fenwix sync" + more},
        {{"sync", "--frame", "--page", "Home"},
         "error: a value is required for '--frame <FRAME>' but none was supplied\n\nUsage: fenwix sync" + more},
        {{"tree", "Home", "-d", "-1"},
         "error: a value is required for '--depth <DEPTH>' but none was supplied\n\nUsage: fenwix tree <FRAME>" + more},
        {{"tree", "Home", "-d", "x"},
         "error: invalid value 'x' for '--depth <DEPTH>': invalid digit found in string\n\n"
         "Usage: fenwix tree <FRAME>" +
             more},
        {{"show", "55:1", "--scale", "two"},
         "error: invalid value 'two' for '--scale <SCALE>': invalid float literal\n\nUsage: fenwix show <NODE>" + more},
        {{"sync", "--force=yes"},
         "error: unexpected value 'yes' for '--force' found; no more were expected\n\nUsage: fenwix sync" + more},
        {{"sync", "-i=yes"},
         "error: unexpected value 'yes' for '--interactive' found; no more were expected\n\nUsage: fenwix sync" + more},
        {{"sync", "--force", "--force"},
         "error: the argument '--force' cannot be used multiple times\n\nUsage: fenwix sync" + more},
        {{"tree", "Home", "-d1", "--depth", "2"},
         "error: the argument '--depth <DEPTH>' cannot be used multiple times\n\nUsage: fenwix tree <FRAME>" + more},
        {{"tree"},
         "error: the following required arguments were not provided:\n  <FRAME>\n\nUsage: fenwix tree <FRAME>" + more},
        {{"show", "--json"},
         "error: the following required arguments were not provided:\n  <NODE>\n\nUsage: fenwix show <NODE>" + more},
        {{"tree", "Ho\xffme"},
         "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: fenwix tree <FRAME>" + more},
        {{"\xff"}, "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: fenwix <COMMAND>" + more},
    };
    for (const Case& c : cases) {
        ParseExit exit = exit_of(c.words);
        EXPECT_EQ(exit.text, c.text);
        EXPECT_EQ(exit.fd, 2);
        EXPECT_EQ(exit.status, 2);
    }
}

// An invalid value reported before a later unknown flag, and an unknown flag before --help, both
// win. --help before an unknown flag prints the help instead.
TEST(CliErrors, TheFirstProblemFromTheLeftWins) {
    EXPECT_EQ(exit_of({"tree", "-d", "x", "--bogus"}).text,
              "error: invalid value 'x' for '--depth <DEPTH>': invalid digit found in string\n\n"
              "Usage: fenwix tree <FRAME>\n\nFor more information, try '--help'.\n");
    EXPECT_EQ(exit_of({"tree", "--bogus", "--help"}).text,
              "error: unexpected argument '--bogus' found\n\n  tip: to pass '--bogus' as a value, use '-- --bogus'\n\n"
              "Usage: fenwix tree <FRAME>\n\nFor more information, try '--help'.\n");
    EXPECT_EQ(exit_of({"tree", "--help", "--bogus"}).text, kTreeHelp);
}

// Accepted: an optional plus, leading zeros and the full unsigned 32-bit range. "4294967296" is
// one past the largest value, so it gets the range message. "-1" is also out of range, but "-0", a
// lone plus, a space or a decimal point count as invalid digits.
TEST(CliValues, DepthAcceptsOnlyWholeNumbersInRange) {
    struct Case {
        std::string value;
        std::optional<uint32_t> depth;  // absent: rejected with `reason`
        std::string reason;
    };
    const Case cases[] = {
        {"0", 0u, ""},
        {"2", 2u, ""},
        {"+5", 5u, ""},
        {"007", 7u, ""},
        {"4294967295", 4294967295u, ""},
        {"4294967296", std::nullopt, "4294967296 is not in 0..=4294967295"},
        {"99999999999999999999999", std::nullopt, "99999999999999999999999 is not in 0..=4294967295"},
        {"-1", std::nullopt, "-1 is not in 0..=4294967295"},
        {"-0", std::nullopt, "invalid digit found in string"},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid digit found in string"},
        {"1.5", std::nullopt, "invalid digit found in string"},
        {" 3", std::nullopt, "invalid digit found in string"},
        {"++3", std::nullopt, "invalid digit found in string"},
    };
    for (const Case& c : cases) {
        // Joining the value with "=" keeps a leading minus as the value of --depth instead of a
        // separate flag.
        auto result = run({"tree", "Home", "--depth=" + c.value});
        if (c.depth) {
            // ASSERT stops the case on the wrong outcome, because the std::get below would
            // otherwise throw bad_variant_access.
            ASSERT_TRUE(std::holds_alternative<Args>(result)) << c.value;
            EXPECT_EQ(std::get<Tree>(std::get<Args>(result).command).depth, c.depth);
        } else {
            ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << c.value;
            EXPECT_EQ(std::get<ParseExit>(result).text,
                      "error: invalid value '" + c.value + "' for '--depth <DEPTH>': " + c.reason +
                          "\n\nUsage: fenwix tree <FRAME>\n\nFor more information, try '--help'.\n");
        }
    }
}

// Accepted: signs, exponents in either case, a leading or trailing dot, and infinity and NaN names
// in any letter case. "1e999" overflows to infinity rather than failing. Refused: hexadecimal, a
// leading space, a comma, a lone dot and an exponent without digits.
TEST(CliValues, ScaleReadsFloatNotation) {
    struct Case {
        std::string value;
        double scale;  // NaN for "nan"; ignored when `reason` is set
        std::string reason;
    };
    // HUGE_VAL is positive infinity where doubles follow IEEE 754.
    const double inf = HUGE_VAL;
    const Case cases[] = {
        {"0.5", 0.5, ""},
        {"2", 2.0, ""},
        {"+3", 3.0, ""},
        {"-1.5", -1.5, ""},
        {"1e3", 1000.0, ""},
        {"2.5E-1", 0.25, ""},
        {".5", 0.5, ""},
        {"5.", 5.0, ""},
        {"inf", inf, ""},
        {"-Infinity", -inf, ""},
        {"NaN", NAN, ""},
        {"1e999", inf, ""},
        {"two", 0, "invalid float literal"},
        {"1e", 0, "invalid float literal"},
        {".", 0, "invalid float literal"},
        {"0x10", 0, "invalid float literal"},
        {" 1", 0, "invalid float literal"},
        {"1,5", 0, "invalid float literal"},
        {"", 0, "cannot parse float from empty string"},
    };
    for (const Case& c : cases) {
        auto result = run({"show", "55:1", "--scale=" + c.value});
        if (c.reason.empty()) {
            ASSERT_TRUE(std::holds_alternative<Args>(result)) << c.value;
            double scale = std::get<Show>(std::get<Args>(result).command).scale;
            // NaN never compares equal, not even to itself, so EXPECT_EQ cannot check it.
            if (std::isnan(c.scale)) {
                EXPECT_TRUE(std::isnan(scale)) << c.value;
            } else {
                // Exact comparison holds because every expected value here is exactly
                // representable: "2.5E-1" reads as 0.25, and "0.5" as one half.
                EXPECT_EQ(scale, c.scale) << c.value;
            }
        } else {
            ASSERT_TRUE(std::holds_alternative<ParseExit>(result)) << c.value;
            EXPECT_EQ(std::get<ParseExit>(result).text,
                      "error: invalid value '" + c.value + "' for '--scale <SCALE>': " + c.reason +
                          "\n\nUsage: fenwix show <NODE>\n\nFor more information, try '--help'.\n");
        }
    }
}

// Unset options take the defaults from the definition table, and unset optional fields stay
// nullopt.
TEST(CliValues, DefaultsAreFilledIn) {
    Login login = as<Login>({"login"});
    EXPECT_FALSE(login.pat);
    EXPECT_EQ(login.figma_token, std::nullopt);
    EXPECT_EQ(login.server, "https://fenwix.app");
    EXPECT_EQ(login.account_name, std::nullopt);
    EXPECT_EQ(as<Init>({"init"}).flavor, "react-shadcn");
    EXPECT_EQ(as<Show>({"show", "55:1234"}).scale, 2.0);
    Tree tree = as<Tree>({"tree", "Home"});
    EXPECT_EQ(tree.depth, std::nullopt);
    EXPECT_FALSE(tree.verbose || tree.json);
    EXPECT_EQ(tree.root, std::nullopt);
    EXPECT_EQ(as<Logout>({"logout"}).account, std::nullopt);
}

// The i-th command of the definition table must parse into the i-th alternative of Commands, so
// the table order and the variant order must match. Each required positional is filled with "x" so
// the command can parse.
TEST(CliValues, EachCommandOfTheTableBecomesItsOwnRecord) {
    const auto& commands = Args::definition().commands;
    // If the counts differ, the index comparison below would be meaningless, so this check stops
    // the test first.
    ASSERT_EQ(commands.size(), std::variant_size_v<Commands>);
    for (size_t i = 0; i < commands.size(); ++i) {
        std::vector<std::string> words{commands[i].name};
        for (const auto& arg : commands[i].args) {
            if (arg.kind == ArgKind::Positional && arg.required) words.push_back("x");
        }
        EXPECT_EQ(command_of(words).index(), i) << commands[i].name;
    }
}

// Options and positionals may come in any order, as the tree line mixes them. A flag given before
// a positional still sets its field.
TEST(CliValues, EveryArgumentReachesItsField) {
    Login login = as<Login>({"login", "--pat", "--figma-token", "tok", "--server=http://x", "--as", "work"});
    EXPECT_TRUE(login.pat);
    EXPECT_EQ(login.figma_token, "tok");
    EXPECT_EQ(login.server, "http://x");
    EXPECT_EQ(login.account_name, "work");

    Logout logout = as<Logout>({"logout", "--all", "me"});
    EXPECT_EQ(logout.account, "me");
    EXPECT_TRUE(logout.all);

    // --flavor keeps any string; the flavors listed in its help are not enforced.
    Init init = as<Init>({"init", "--figma", "KEY", "--flavor", "anything"});
    EXPECT_EQ(init.figma, "KEY");
    EXPECT_EQ(init.flavor, "anything");

    Sync sync = as<Sync>({"sync", "--frame", "F", "--page", "P", "--node", "1:2", "--force", "-i", "--all"});
    EXPECT_EQ(sync.frame, "F");
    EXPECT_EQ(sync.page, "P");
    EXPECT_EQ(sync.node, "1:2");
    EXPECT_TRUE(sync.force && sync.interactive && sync.all);

    Tree tree = as<Tree>({"tree", "--root", "Nav", "-v", "--json", "Home", "-d", "3"});
    EXPECT_EQ(tree.frame, "Home");
    EXPECT_EQ(tree.depth, 3u);
    EXPECT_TRUE(tree.verbose && tree.json);
    EXPECT_EQ(tree.root, "Nav");

    EXPECT_EQ(as<Extract>({"extract", "--frame", "F"}).frame, "F");
    EXPECT_TRUE(as<Status>({"status", "--json"}).json);

    Show show = as<Show>({"show", "--frame", "F", "55:1234", "--scale", "0.5", "--json"});
    EXPECT_EQ(show.node, "55:1234");
    EXPECT_EQ(show.frame, "F");
    EXPECT_EQ(show.scale, 0.5);
    EXPECT_TRUE(show.json);
}

// A short option's value can be separate, joined directly, or joined with "=". -vd2 sets -v and
// then takes "2" as the value of -d within the same word.
TEST(CliValues, ShortFormsJoinedOrSeparate) {
    for (const auto& words : std::vector<std::vector<std::string>>{{"tree", "Home", "-d", "2"},
                                                                   {"tree", "-d2", "Home"},
                                                                   {"tree", "Home", "-d=2"},
                                                                   {"tree", "Home", "--depth=2"},
                                                                   {"tree", "-vd2", "Home"}}) {
        // words[2] tells the cases apart, since it differs in every one.
        EXPECT_EQ(as<Tree>(words).depth, 2u) << words[2];
    }
    EXPECT_TRUE(as<Tree>({"tree", "-vd2", "Home"}).verbose);
}

// Empty values and surrounding spaces are kept. Only the first "=" splits, so "a=b" survives. A
// lone "-" is a positional, and after "--" a word like "--all" becomes the account instead of
// setting the all flag.
TEST(CliValues, StringsAreKeptExactly) {
    EXPECT_EQ(as<Sync>({"sync", "--frame", ""}).frame, "");
    EXPECT_EQ(as<Sync>({"sync", "--frame="}).frame, "");
    EXPECT_EQ(as<Sync>({"sync", "--page", "  Home Page "}).page, "  Home Page ");
    EXPECT_EQ(as<Sync>({"sync", "--node=a=b"}).node, "a=b");
    EXPECT_EQ(as<Tree>({"tree", "-"}).frame, "-");
    EXPECT_EQ(as<Tree>({"tree", "--", "-Home"}).frame, "-Home");
    EXPECT_EQ(as<Tree>({"tree", "--root=-x", "Home"}).root, "-x");
    EXPECT_EQ(as<Logout>({"logout", "--", "--all"}).account, "--all");
    EXPECT_FALSE(as<Logout>({"logout", "--", "--all"}).all);
    EXPECT_EQ(as<Show>({"show", "ÄÖ ü"}).node, "ÄÖ ü");
    Sync sync = as<Sync>({"sync", "-i", "--all"});
    EXPECT_TRUE(sync.interactive && sync.all);
}

// Usage shows the last component of argv[0], ignoring a trailing slash. The default name is used
// when argv[0] is missing, empty, invalid UTF-8 or "..".
TEST(CliProgramName, UsageLinesShowTheFileNameStartedUnder) {
    auto usage_of = [](std::vector<std::string> argv) {
        auto result = try_parse(argv);
        const std::string& text = std::get<ParseExit>(result).text;
        size_t at = text.find("Usage: ");
        // Cuts from "Usage: " to the end of that line.
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_EQ(usage_of({"/opt/tools/figx", "tree"}), "Usage: figx tree <FRAME>");
    EXPECT_EQ(usage_of({"figx", "help"}), "Usage: figx <COMMAND>");
    EXPECT_EQ(usage_of({"./bin/figx/", "--help"}), "Usage: figx <COMMAND>");
    EXPECT_EQ(usage_of({"/opt/\xff", "--help"}), "Usage: fenwix <COMMAND>");
    EXPECT_EQ(usage_of({"", "--help"}), "Usage: fenwix <COMMAND>");
    EXPECT_EQ(usage_of({"/opt/..", "--help"}), "Usage: fenwix <COMMAND>");
    EXPECT_EQ(usage_of({}), "Usage: fenwix <COMMAND>");
    // The version text keeps the default name even when the program is started as figx.
    EXPECT_EQ(std::get<ParseExit>(try_parse(std::vector<std::string>{"figx", "-V"})).text, "fenwix 1.4.0\n");
}

}  // namespace
}  // namespace fenwix::cli
