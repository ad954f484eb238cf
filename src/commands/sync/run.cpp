// The first half of `fenwix sync`: the context, the file, the selection with its
// safety gate, the slugs and the frames that need no fetching.
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "commands/commands.h"
#include "commands/sync/sync.h"
#include "commands/project_context.h"
#include "commands/synced_data.h"
#include "support/fs.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::sync {
namespace {

// extract_node_id only looks for a query string when the text contains this host; any other text
// is taken whole as the id.
constexpr std::string_view kFigmaHost = "figma.com";
// More selected frames than this stop at the safety gate.
constexpr size_t kGateLimit = 50;

using figma::types::CanvasNode;

// The frames of the list that hold `node_id` among their direct children: the first
// frame in list order that does, once per match, with the lines that report it.
std::vector<size_t> search_parent(const std::vector<CanvasNode>& pages, const std::vector<FrameInfo>& frames,
                                  const std::string& node_id) {
    auto& out = term::console();
    out.out("  {} {} is not a top-level frame — searching parent...\n", style::dim("→"), style::dim(node_id));
    std::vector<size_t> found;
    // The frame loop ends after the first frame that yields any match, so the result holds at most
    // one frame index. That index may repeat, once per matching child found.
    for (size_t i = 0; i < frames.size() && found.empty(); ++i) {
        for (const auto& page : pages) {
            for (const auto& element : page.children) {
                // Only page elements whose id equals this frame's id are searched, and only their
                // direct children. Deeper descendants are never reached, hence "depth 2" in the
                // caller's error.
                if (text_member(element, "id") != frames[i].id) continue;
                const json::Value* children = element.get("children");
                const json::Array* list = children ? children->as_array() : nullptr;
                // Elements with no children member, or a non-array one, are skipped rather than
                // failing.
                if (!list) continue;
                for (const auto& child : *list) {
                    if (text_member(child, "id") != node_id) continue;
                    out.out("  {} Found inside \"{}\" ({})\n", style::dim("→"), style::bold(frames[i].name),
                            style::dim(frames[i].id));
                    found.push_back(i);
                }
            }
        }
    }
    return found;
}

// Both filters are case-insensitive substring tests and must both hold. An absent filter passes
// everything, so with neither option every index comes back in list order. For example, --page
// "mob" keeps frames on page "Mobile Screens".
std::vector<size_t> filter_frames(const std::vector<FrameInfo>& frames, const cli::Sync& options) {
    std::optional<std::string> page, frame;
    if (options.page) page = unicode::to_lower(*options.page);
    if (options.frame) frame = unicode::to_lower(*options.frame);
    std::vector<size_t> selection;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (page && unicode::to_lower(frames[i].page_name).find(*page) == std::string::npos) continue;
        if (frame && unicode::to_lower(frames[i].name).find(*frame) == std::string::npos) continue;
        selection.push_back(i);
    }
    return selection;
}

// The previous manifest.json: absent when there is no file or it does not parse;
// a file that cannot be read as UTF-8 text fails.
Result<std::optional<figma::types::FigmaManifest>> read_previous_manifest(const std::filesystem::path& path) {
    // A missing file means no previous manifest rather than an error.
    if (!fs::exists(path)) return std::nullopt;
    auto text = fs::read_text(path, fs::kDataFileLimit);
    if (!text) return fail(std::move(text.error()));
    auto manifest = figma::types::read_manifest(*text);
    // A manifest that does not parse is treated as absent, so every selected frame is fetched
    // again.
    if (!manifest) return std::nullopt;
    return std::optional(std::move(*manifest));
}

}  // namespace

std::string extract_node_id(std::string_view text) {
    std::string_view trimmed = unicode::trim(text);
    std::string_view id = trimmed;
    // With the host present but no node-id piece, id stays the whole trimmed text.
    if (trimmed.find(kFigmaHost) != std::string_view::npos) {
        if (size_t question = trimmed.find('?'); question != std::string_view::npos) {
            std::string_view query = trimmed.substr(question + 1);
            while (true) {
                size_t amp = query.find('&');
                std::string_view piece = query.substr(0, amp);
                if (piece.starts_with("node-id=")) {
                    // 8 is the length of "node-id=".
                    id = piece.substr(8);
                    break;
                }
                if (amp == std::string_view::npos) break;
                query.remove_prefix(amp + 1);
            }
        }
    }
    std::string out(id);
    // Every dash becomes a colon, whether the id came from a URL or was typed directly.
    for (char& c : out) {
        if (c == '-') c = ':';
    }
    return out;
}

// The picker both reads keys and draws, so it needs stdin and stdout to be terminals.
bool is_tty() { return term::is_terminal_fd(STDOUT_FILENO) && term::is_terminal_fd(STDIN_FILENO); }

// Shown on a terminal just before the picker opens in place of a refused gate. The filtered scope
// gets the shorter explanation.
void print_gate_intro(size_t count, GateScope scope, std::string_view file_name, term::Output& out) {
    out.out("\n");
    out.out("  {} {} has {} top-level frames\n", style::Style().yellow().bold()("⚠"), style::bold(file_name),
            style::bold(fmt::format("{}", count)));
    if (scope == GateScope::filtered) {
        out.out("  {}\n", style::dim("Your filter still matches more frames than we'll sync in one go."));
    } else {
        out.out("  {}\n", style::dim("That's a lot — likely a shared design library, not a single project file."));
        out.out("  {}\n", style::dim("Syncing everything would download every page, every artwork, every asset."));
    }
    out.out("\n");
    out.out("  {} {}\n", style::cyan("→"), style::bold("Pick the frames you actually need below."));
    out.out("  {} or cancel and re-run with {}, {}, {}, or {} to bypass.\n", style::dim(" "),
            style::cyan("--frame <name>"), style::cyan("--page <name>"), style::cyan("--node <id>"),
            style::cyan("--all"));
    out.out("\n");
}

// Everything here goes to stderr; the caller then exits with status 2.
void print_gate_refusal(size_t count, GateScope scope, term::Output& out) {
    std::string mark = style::Style().red().bold()("✗");
    std::string number = style::bold(fmt::format("{}", count));
    out.err("\n");
    if (scope == GateScope::filtered) {
        out.err("  {} Filter still matches {} frames — refusing to sync this much non-interactively.\n", mark, number);
    } else {
        out.err("  {} {} frames in this file — refusing to sync everything non-interactively.\n", mark, number);
    }
    out.err("  {}\n", style::dim("(probably a shared library — would download every page)."));
    out.err("\n");
    out.err("  Re-run with one of:\n");
    out.err("    {} narrow by frame name\n", style::cyan("fenwix sync --frame <substring>"));
    out.err("    {} narrow by page name\n", style::cyan("fenwix sync --page <substring>"));
    out.err("    {} sync a single node\n", style::cyan("fenwix sync --node <id-or-url>"));
    out.err("    {} pick frames interactively\n", style::cyan("fenwix sync -i"));
    out.err("    {} bypass the gate (only on small files)\n", style::cyan("fenwix sync --all"));
    out.err("\n");
}

Result<> run(cli::Sync options) {
    auto& out = term::console();

    // project and client point into loaded and are moved into the plan later, so they must not be
    // used after that.
    auto loaded = load_project_context();
    if (!loaded) return fail(std::move(loaded.error()));
    config::ProjectConfig* project = &loaded->project;
    figma::FigmaClient* client = &loaded->client;

    // Made before any request, so it is there even when the file request fails.
    auto figma_dir = writable_data_folder(loaded->root);
    if (!figma_dir) return fail(std::move(figma_dir.error()));
    if (auto made = fs::create_dir_all(*figma_dir); !made) return fail(std::move(made.error()));
    fs::remove_stale_temporaries(*figma_dir);

    out.out("{}\n", style::dim("Fetching Figma file..."));
    auto file = client->get_file(project->figma_file_key);
    if (!file) return fail(std::move(file.error()));
    out.out("  {} \"{}\" (version: {})\n", style::dim("→"), style::bold(file->name), file->version);

    // pages refers into *file, which is moved into the plan only at the very end, after its last
    // use here.
    const std::vector<CanvasNode>& pages = file->document.children;
    std::vector<FrameInfo> frames = build_frame_list(pages);

    std::optional<std::string> node_id;
    if (options.node) node_id = extract_node_id(*options.node);

    std::vector<size_t> selection;
    bool picker_used = false;
    // -i takes precedence over --node, and --node over the --frame/--page filters.
    if (options.interactive) {
        if (!is_tty()) {
            return fail(fmt::format("{} requires a terminal — re-run from an interactive shell, or use "
                                    "--frame/--page/--node to scope the sync.",
                                    style::cyan("-i")));
        }
        auto chosen = interactive_select(pages, frames);
        if (!chosen) return fail(std::move(chosen.error()));
        selection = std::move(*chosen);
        picker_used = true;
    } else if (node_id) {
        // An exact id match on a top-level frame; every frame with that id is taken.
        for (size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].id == *node_id) selection.push_back(i);
        }
        // Only when no top-level frame has the id is it looked for as a child of one.
        if (selection.empty()) {
            selection = search_parent(pages, frames, *node_id);
            if (selection.empty()) {
                return fail(fmt::format("Node {} not found at depth 2. Try --frame or --interactive instead.", *node_id));
            }
        }
    } else {
        selection = filter_frames(frames, options);
    }

    // The gate applies only to filter-based selections: --all, --node and -i all bypass it.
    if (!options.all && !node_id && !options.interactive && selection.size() > kGateLimit) {
        const GateScope scope = options.frame || options.page ? GateScope::filtered : GateScope::whole_file;
        // Without a terminal nobody can pick, so the run stops with status 2 instead of syncing
        // everything.
        if (!is_tty()) {
            print_gate_refusal(selection.size(), scope);
            return exit_with(2);
        }
        print_gate_intro(selection.size(), scope, file->name);
        // The picker's result replaces the filtered selection entirely.
        auto chosen = interactive_select(pages, frames);
        if (!chosen) return fail(std::move(chosen.error()));
        selection = std::move(*chosen);
        picker_used = true;
    }

    // Reached empty only from the filters or the picker, since the --node path fails earlier. An
    // empty pick counts as a cancel and still succeeds.
    if (selection.empty()) {
        if (!picker_used) return fail("No frames matched the filter");
        out.out("{}\n", style::dim("Cancelled."));
        return {};
    }

    // figma_dir is copied, not moved, because its path is used again below.
    Plan plan{.client = std::move(*client),
              .project = std::move(*project),
              .figma_dir = *figma_dir,
              .file = {},
              .selected = {},
              .to_fetch = {},
              .kept = {},
              .previous = std::nullopt,
              .scoped = options.frame || options.page || node_id || picker_used};

    // Every frame of the file is named, so a frame's folder does not depend on the filters.
    std::vector<std::pair<std::string, std::string>> names;
    // Slugs are assigned over the full frame list in list order, so slugs[i] belongs to frames[i]
    // and a frame keeps its slug whatever the filters select.
    names.reserve(frames.size());
    for (const auto& f : frames) names.emplace_back(f.name, f.page_name);
    std::vector<std::string> slugs = figma::types::assign_unique_slugs(names);
    for (size_t index : selection) plan.selected.push_back(SlugFrame{frames[index], slugs[index]});

    out.out("  {} frames to sync\n\n", plan.selected.size());

    // Failing only when the file exists but cannot be read; see read_previous_manifest.
    auto previous = read_previous_manifest(figma_dir->path() / "manifest.json");
    if (!previous) return fail(std::move(previous.error()));
    plan.previous = std::move(*previous);

    for (const auto& chosen : plan.selected) {
        // Unchanged only where the frame was written under this very slug: a folder
        // that now takes its name may hold another frame's layers.
        const figma::types::FrameManifestEntry* earlier = nullptr;
        // --force leaves earlier null, so every selected frame goes to to_fetch.
        if (!options.force && plan.previous) {
            for (const auto& entry : plan.previous->frames) {
                // Both id and slug must match; the first such entry is used.
                if (entry.id == chosen.frame.id && entry.slug == chosen.slug) {
                    earlier = &entry;
                    break;
                }
            }
        }
        // The entry alone is not enough: the frame's nodes.json must still be on disk, or it is
        // fetched again.
        if (earlier && fs::exists(figma_dir->path() / chosen.slug / "nodes.json")) {
            figma::types::FrameManifestEntry kept = earlier->clone();
            kept.slug = chosen.slug;
            plan.kept.push_back(std::move(kept));
        } else {
            plan.to_fetch.push_back(chosen);
        }
    }

    // With everything kept, nothing is fetched and the manifest is not rewritten.
    if (plan.to_fetch.empty()) {
        out.out("\n{} All {} frames already synced (use --force to re-sync)\n", style::Style().green().bold()("Done!"),
                plan.kept.size());
        return {};
    }
    // Moved only now, since pages above refers into it.
    plan.file = std::move(*file);
    return fetch_and_write(std::move(plan));
}

}  // namespace fenwix::commands::sync
