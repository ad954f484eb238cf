// The fenwix command table and its conversion into Args.
#include "cli/args.h"

#include <unistd.h>
#include <cstdlib>

namespace fenwix::cli {
namespace {

// Builds a Switch spec. The brace list must follow ArgSpec's field order: id, kind, short name,
// long name, value kind, required, default, help. A switch here is never required and has no
// default.
ArgSpec switch_arg(std::string id, std::string long_name, std::string help, char short_name = 0) {
    return {std::move(id),   ArgKind::Switch, short_name,   std::move(long_name),
            ValueKind::Text, false,           std::nullopt, std::move(help)};
}

// Builds an Option spec with no short name unless one is passed, as in switch_arg. It is never
// marked required; a default_value lets the parser supply the value when the option is absent,
// which to_command relies on.
ArgSpec option_arg(std::string id, std::string long_name, std::string help, char short_name = 0,
                   ValueKind value = ValueKind::Text, std::optional<std::string> default_value = std::nullopt) {
    return {std::move(id), ArgKind::Option,          short_name,     std::move(long_name), value,
            false,         std::move(default_value), std::move(help)};
}

// Positionals get no short or long name, always take text and never have a default; only the
// caller decides whether they are required.
ArgSpec positional_arg(std::string id, bool required, std::string help) {
    return {std::move(id), ArgKind::Positional, 0, "", ValueKind::Text, required, std::nullopt, std::move(help)};
}

// The whole command table; to_command must have a branch for each command name used here.
ProgramSpec build_definition() {
    // Copied into std::string so that the help texts below can be joined with +, which two string
    // literals or const char* pointers cannot do.
    const std::string domain = kSignInDomain;
    const std::string base = kSignInDefaultBase;
    ProgramSpec def;
    def.name = "fenwix";
    def.version = FENWIX_VERSION;
    def.about = "Figma-to-code CLI — sync designs to disk, explore layers, render nodes";
    // Each entry is a command name, its one-line description and its argument specs.
    def.commands = {
        {"login",
         "Store your Figma token (or authenticate via " + domain + ")",
         {switch_arg("pat", "pat", "Use manual PAT entry instead of web-based login"),
          option_arg("figma_token", "figma-token", "Pass Figma token directly (non-interactive, for scripts/agents)"),
          option_arg("server", "server", "Base URL for " + domain + " (default: " + base + ")", 0, ValueKind::Text,
                     base),
          option_arg("account_name", "as", "Account name (default: derived from email)")}},
        {"logout",
         "Remove a Figma account",
         {positional_arg("account", false, "Account name to remove (interactive picker if omitted)"),
          switch_arg("all", "all", "Remove all accounts")}},
        {"init",
         "Scaffold .fenwix/ in the current project directory",
         {option_arg("figma", "figma", "Figma file URL or key"),
          option_arg("flavor", "flavor", "Flavor: react-shadcn, wordpress-basecoat", 0, ValueKind::Text,
                     "react-shadcn")}},
        {"sync",
         "Sync Figma data to .fenwix/figma/ (deterministic, git-friendly)",
         {option_arg("frame", "frame", "Only sync frames matching this name (substring match)"),
          option_arg("page", "page", "Only sync frames from this page (substring match)"),
          option_arg("node", "node",
                     "Only sync a specific node ID or Figma URL (e.g. \"254:1863\" or a \"Copy link to selection\" "
                     "URL)"),
          switch_arg("force", "force", "Re-sync all frames even if already synced"),
          switch_arg("interactive", "interactive", "Interactively browse pages and pick frames to sync", 'i'),
          switch_arg("all", "all",
                     "Bypass the safety gate and sync everything. Use only on small or already-scoped files — "
                     "without this flag, syncs above 50 frames open the interactive picker instead")}},
        {"tree",
         "Show the layer tree for a frame (reads from synced data on disk)",
         {positional_arg("frame", true, "Frame name (required)"),
          option_arg("depth", "depth", "Max depth to display (default: unlimited)", 'd', ValueKind::U32),
          switch_arg("verbose", "verbose", "Show visual properties (fills, typography, layout)", 'v'),
          option_arg("root", "root",
                     "Show only the subtree rooted at this node (name or ID, e.g. \"NavBar\" or \"55:1234\")"),
          switch_arg("json", "json", "Output as JSON instead of colored text (for agent consumption)")}},
        {"extract",
         "Extract source images from Figma IMAGE fills to .fenwix/figma/{slug}/assets/",
         {option_arg("frame", "frame", "Only extract images from frames matching this name (substring match)")}},
        {"status",
         "Check authentication and project status",
         {switch_arg("json", "json", "Output as JSON (for agent consumption)")}},
        {"show",
         "Render a specific Figma node and save the screenshot to disk",
         {positional_arg("node", true, "Node name or ID (e.g. \"NavBar\" or \"55:1234\")"),
          option_arg("frame", "frame", "Frame to search in (required if using name instead of ID)"),
          option_arg("scale", "scale", "Render scale (default: 2)", 0, ValueKind::F64, "2"),
          switch_arg("json", "json", "Output as JSON (for agent consumption — includes saved path)")}},
    };
    return def;
}

// The command's typed values; defaults are already filled in by the parser.
Commands to_command(const Matches& m) {
    // m.command points at the matched entry of the table, so the name compares against exactly the
    // strings used in build_definition.
    const std::string& name = m.command->name;
    if (name == "login") {
        // `server` is dereferenced unchecked because its spec carries the default base; e.g. a
        // bare `fenwix login` yields server equal to kSignInDefaultBase.
        return Login{.pat = m.flag("pat"),
                     .figma_token = m.text("figma_token"),
                     .server = *m.text("server"),
                     .account_name = m.text("account_name")};
    }
    if (name == "logout") return Logout{.account = m.text("account"), .all = m.flag("all")};
    // `flavor` is always present through its "react-shadcn" default, so the dereference is
    // covered.
    if (name == "init") return Init{.figma = m.text("figma"), .flavor = *m.text("flavor")};
    if (name == "sync") {
        return Sync{.frame = m.text("frame"),
                    .page = m.text("page"),
                    .node = m.text("node"),
                    .force = m.flag("force"),
                    .interactive = m.flag("interactive"),
                    .all = m.flag("all")};
    }
    // For the required positional `frame`, the dereference relies on the parser having rejected a
    // `tree` command line without it.
    if (name == "tree") {
        return Tree{.frame = *m.text("frame"),
                    .depth = m.u32("depth"),
                    .verbose = m.flag("verbose"),
                    .root = m.text("root"),
                    .json = m.flag("json")};
    }
    if (name == "extract") return Extract{.frame = m.text("frame")};
    if (name == "status") return Status{.json = m.flag("json")};
    if (name == "show") {
        // `scale` always has a value: its text default "2" is read as an F64, giving 2.0 when
        // --scale is omitted. `node` is a required positional, like `frame` in tree.
        return Show{
            .node = *m.text("node"), .frame = m.text("frame"), .scale = *m.f64("scale"), .json = m.flag("json")};
    }
    // Every command of the table above has a branch; reaching this is a programming error.
    std::abort();
}

}  // namespace

// A function-local static, built on the first call. C++ makes that first initialization happen
// once even with concurrent callers, and every later call returns the same object.
const ProgramSpec& Args::definition() {
    static const ProgramSpec def = build_definition();
    return def;
}

std::variant<Args, ParseExit> try_parse(std::span<const std::string> argv, Styling styling) {
    // The parser yields either Matches or a ParseExit (help, version or usage error); the exit is
    // passed through unchanged and only Matches are converted.
    auto result = cli::parse(Args::definition(), argv, styling);
    if (auto* exit = std::get_if<ParseExit>(&result)) return std::move(*exit);
    return Args{to_command(std::get<Matches>(result))};
}

std::variant<Args, ParseExit> Args::parse(int argc, char** argv) {
    std::vector<std::string> words;
    // argc is cast only when positive, so a zero or negative count reserves nothing and the loop
    // adds no words.
    words.reserve(argc > 0 ? static_cast<size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) words.emplace_back(argv[i]);
    // Styling is decided separately for standard output and standard error, since help and version
    // go to one stream and usage errors to the other.
    return try_parse(words, Styling{styling_for(STDOUT_FILENO), styling_for(STDERR_FILENO)});
}

}  // namespace fenwix::cli
