/*
 * `fenwix init` takes a Figma file address or key, from the option or a prompt, and refuses to run
 * in the home directory. It then picks an account, checks the file through that account's client
 * and prints the file's pages as an outline. Only then does it write the data folder, the project
 * file and the project's binding to the account in the global configuration, and finally suggest
 * the Claude Code plugin when it is not found. Every check and prompt comes before the first
 * write.
 */
#include "commands/init.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "commands/data_folder.h"
#include "config/global.h"
#include "config/project.h"
#include "figma/client.h"
#include "figma/web_address.h"
#include "support/fs.h"
#include "support/term/output.h"
#include "support/term/prompt.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::init {
namespace {

// One entry of the page outline.
struct PageEntry {
    // The page name after strip_page_decoration.
    std::string name;
    // The number of the page's direct children, which are its frames.
    size_t frames = 0;
};
// A frameless page with a real name, heading the framed pages that follow it until the next such
// heading.
struct SectionEntry {
    std::string name;
    std::vector<PageEntry> pages;
};
using Item = std::variant<PageEntry, SectionEntry>;

// Counts code points, not bytes: "Old v2" gives 4 (O, l, d, v) and "---" gives 0.
size_t alphabetic_count(std::string_view text) {
    size_t count = 0, pos = 0;
    char32_t c;
    while (unicode::next_char(text, pos, c)) count += unicode::is_alphabetic(c) ? 1 : 0;
    return count;
}

// Pages come in file order. For example, "Cover" (2 frames), "ARCHIVE" (none), "Old" (3), "---"
// (none) and "New" (1) give the page Cover, then the section ARCHIVE holding Old and New, because
// the divider does not close the section.
std::vector<Item> build_outline(const std::vector<figma::types::CanvasNode>& pages) {
    std::vector<Item> outline;
    std::optional<SectionEntry> open;
    for (const auto& page : pages) {
        std::string_view name = unicode::trim(page.name);
        if (!page.children.empty()) {
            PageEntry entry{strip_page_decoration(name), page.children.size()};
            if (open) {
                open->pages.push_back(std::move(entry));
            } else {
                outline.emplace_back(std::move(entry));
            }
        } else if (alphabetic_count(name) >= 3) {
            // A new heading closes the open section, which is kept even when no page followed it.
            if (open) outline.emplace_back(std::move(*open));
            open = SectionEntry{strip_page_decoration(name), {}};
        }
        // A frameless page without a real name is a divider: neither shown nor closing.
    }
    // The section still open at the end is kept, so a trailing heading shows even with no pages
    // under it.
    if (open) outline.emplace_back(std::move(*open));
    return outline;
}

std::string frames_text(size_t count) { return style::dim(fmt::format("({} frames)", count)); }

// True when the file at `path` is a regular file of UTF-8 text holding `needle`.
bool file_mentions(const std::filesystem::path& path, std::string_view needle) {
    // Any read failure, including a file over 64 MiB, makes this false, so the caller treats it as
    // not mentioned.
    auto text = fs::read_file(path, 64 * fs::kMiB);
    return text && unicode::is_valid_utf8(*text) && text->find(needle) != std::string::npos;
}

// Whether `dir` is the home directory itself, compared by file identity (links
// followed), so another spelling of the same folder is caught too.
bool is_home_directory(const std::filesystem::path& dir) {
    auto home = config::home_dir();
    if (!home) return false;
    std::error_code ec;
    // A path that cannot be compared, such as one that does not exist, reports an error and counts
    // as not home.
    return std::filesystem::equivalent(dir, *home, ec) && !ec;
}

void print_no_account_guidance() {
    auto& out = term::console();
    out.out("\n  {} No Figma accounts found.\n\n", style::Style().red().bold()("Error:"));
    out.out("  Run one of these first:\n\n");
    out.out("    {}  Sign in via {}\n", style::bold("fenwix login"), cli::kSignInDomain);
    out.out("    {}  Enter a Personal Access Token\n", style::bold("fenwix login --pat"));
}

// The account whose token checks the file and whose name is bound: the only one, or
// the one picked from the list. Nothing when there is none.
Result<std::optional<config::Account>> choose_account(const config::GlobalConfig& global) {
    if (global.accounts.empty()) return std::nullopt;
    // With a single account there is no prompt.
    if (global.accounts.size() == 1) return global.accounts.front();
    std::vector<std::string> rows;
    for (const auto& a : global.accounts) rows.push_back(config::account_picker_label(a, global.default_account));
    auto picked = term::select("Which Figma account for this project?", rows);
    if (!picked) return fail(std::move(picked.error()));
    // The picked index lines up with accounts, because the rows were built in the same order.
    return global.accounts[*picked];
}

}  // namespace

std::string extract_file_key(std::string_view text) { return figma::file_key_from_address(text); }

// pos moves only past leading decoration (white space, '*', the arrows, the sparkle), so a '*'
// inside the name is kept. The rest is rejoined with single spaces: "  → My   Page " gives "My
// Page".
std::string strip_page_decoration(std::string_view name) {
    size_t pos = 0;
    for (size_t next = 0;;) {
        char32_t c;
        if (!unicode::next_char(name, next, c)) break;
        bool decoration = unicode::is_white_space(c) || c == U'*' || c == U'\u2192' || c == U'\u21B3' || c == U'\u2728';
        if (!decoration) break;
        pos = next;
    }
    std::string out;
    for (std::string_view piece : unicode::split_white_space(name.substr(pos))) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

void print_page_tree(const std::vector<figma::types::CanvasNode>& pages) {
    auto& out = term::console();
    const std::vector<Item> outline = build_outline(pages);
    for (size_t i = 0; i < outline.size(); ++i) {
        // The last item gets the closing corner, and the pages of a last section get a blank lead
        // instead of a bar.
        const bool last = i + 1 == outline.size();
        const std::string glyph = style::dim(last ? "└──" : "├──");
        if (const auto* page = std::get_if<PageEntry>(&outline[i])) {
            out.out("  {} {} {}\n", glyph, page->name, frames_text(page->frames));
            continue;
        }
        const auto& section = std::get<SectionEntry>(outline[i]);
        out.out("  {} {}\n", glyph, style::bold(section.name));
        const std::string lead = style::dim(last ? "    " : "│   ");
        for (size_t j = 0; j < section.pages.size(); ++j) {
            const auto& page = section.pages[j];
            out.out("  {}{} {} {}\n", lead, style::dim(j + 1 == section.pages.size() ? "└──" : "├──"), page.name,
                    frames_text(page.frames));
        }
    }
    // The totals come from the raw pages, not the outline, so a framed page under a section counts
    // the same as one at the top level.
    size_t pages_with_frames = 0, frames = 0;
    for (const auto& page : pages) {
        pages_with_frames += page.children.empty() ? 0 : 1;
        frames += page.children.size();
    }
    out.out("\n");
    out.out("  {}\n", style::dim(fmt::format("{} pages, {} frames", pages_with_frames, frames)));
}

void check_claude_plugin() {
    auto home = config::home_dir();
    if (!home) return;
    const std::filesystem::path plugins = *home / ".claude" / "plugins";
    // An installed plugin means no note at all.
    if (file_mentions(plugins / "installed_plugins.json", "\"fenwix@fenwix-app\"")) return;
    // When the marketplace is already known, only the install command is suggested.
    const bool marketplace_known = file_mentions(plugins / "known_marketplaces.json", "\"fenwix-app\"");

    auto& out = term::console();
    out.out("\n");
    out.out("  {} Fenwix Claude plugin not detected.\n", style::Style().yellow().bold()("Note:"));
    out.out("  The CLI needs its Claude Code plugin for {}, {}, etc.\n", style::bold("/fenwix:dev"),
            style::bold("/fenwix:plan"));
    out.out("\n");
    if (marketplace_known) {
        out.out("  Run this in your terminal:\n");
        out.out("\n");
    } else {
        out.out("  Run these in your terminal:\n");
        out.out("\n");
        out.out("    {}\n", style::bold("claude plugin marketplace add fenwix-app/cli"));
    }
    out.out("    {}\n", style::bold("claude plugin install fenwix"));
}

Result<> run(cli::Init options) {
    auto& out = term::console();

    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    // Without a working directory there is nothing to check or write.
    if (ec) return fail(fs::os_error_text(ec.value()));
    // Here the project file would be the global configuration file with the tokens.
    if (is_home_directory(cwd)) {
        return fail(
            fmt::format("Cannot initialize a project in your home directory ({}): its .fenwix/ folder holds the global "
                        "configuration with your accounts. Run `fenwix init` in a project directory.",
                        cwd.string()));
    }

    // An existing .fenwix/ is only a warning: the run goes on and writes over the project file.
    if (fs::exists(cwd / ".fenwix")) {
        out.out("{} .fenwix/ already exists in {}\n", style::yellow("Warning:"), cwd.string());
    }

    std::string key;
    if (options.figma) {
        // A bare key passes through file_key_from_address as well as a full address does.
        key = extract_file_key(*options.figma);
    } else {
        auto answer = term::input("Figma file URL or key");
        if (!answer) return fail(std::move(answer.error()));
        key = extract_file_key(*answer);
    }

    auto global = config::GlobalConfig::load();
    if (!global) return fail(std::move(global.error()));

    auto chosen = choose_account(*global);
    if (!chosen) return fail(std::move(chosen.error()));
    // Having no account at all is not an error message but guidance, followed by exit status 1.
    if (!*chosen) {
        print_no_account_guidance();
        return exit_with(1);
    }
    const config::Account account = std::move(**chosen);

    const figma::FigmaClient client = config::client_for(account);

    // The flush shows the text before the blocking request, so the result ends the same line.
    out.out("Validating Figma file... ");
    out.flush();
    auto file = client.get_file(key);
    if (!file) {
        out.out("{}\n", style::red(fmt::format("Failed: {}", file.error().message())));
        return fail(std::move(file.error()));
    }
    out.out("{}\n", style::green(fmt::format("\"{}\"", file->name)));

    print_page_tree(file->document.children);

    // A refusal leaves nothing behind: checked before the first folder is made.
    if (auto allowed = config::ProjectConfig::check_target(cwd); !allowed) return allowed;
    // The writes run in order: data folder, project file, account binding, global save. A failure
    // stops the run with the earlier writes left in place.
    auto figma_dir = data_folder::writable_at(cwd);
    if (!figma_dir) return fail(std::move(figma_dir.error()));
    if (auto made = context(fs::create_dir_all(*figma_dir), "Failed to create .fenwix/figma/"); !made) return made;
    if (auto saved = config::ProjectConfig{key, options.flavor}.save(cwd); !saved) return saved;
    // The binding changes only the loaded copy of the global configuration, and the save below
    // writes it to disk.
    if (auto bound = global->bind_project(cwd, account.name); !bound) return bound;
    if (auto saved = global->save(); !saved) return saved;

    out.out("\n{} Initialized .fenwix/ in {}\n", style::Style().green().bold()("Done!"), cwd.string());
    out.out("  File key: {}\n", style::dim(key));
    out.out("  Flavor:   {}\n", style::dim(options.flavor));
    out.out("  Account:  {}\n", style::cyan(account.name));

    // The plugin check runs only after a successful init and never makes it fail: a missing home
    // directory just skips it.
    check_claude_plugin();

    out.out("\nNext: run {} to pull Figma data to disk\n", style::bold("fenwix sync"));
    return {};
}

}  // namespace fenwix::commands::init
