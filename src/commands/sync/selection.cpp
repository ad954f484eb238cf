// Choosing a sync's frames: by filters, by node or in the picker, and the safety gate
// that stops a large selection.
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "commands/sync/sync.h"
#include "figma/web_address.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::sync {
namespace {

// More selected frames than this stop at the safety gate.
constexpr size_t kGateLimit = 50;

using figma::types::CanvasNode;

// The frames of the list that hold `node_id` among their direct children: the first
// frame in list order that does, once per match, with the lines that report it.
std::vector<size_t> search_parent(const std::vector<CanvasNode>& pages, const std::vector<FrameInfo>& frames,
                                  const std::string& node_id) {
    // The notice goes out before the search, so it shows even when no parent is found and
    // frames_of_node then fails.
    auto& out = term::console();
    out.out("  {} {} is not a top-level frame — searching parent...\n", style::dim("→"), style::dim(node_id));
    std::vector<size_t> found;
    // `found.empty()` ends the outer loop after the first frame index that yields a match: if
    // frames 3 and 7 both hold the node, only 3 is returned.
    for (size_t i = 0; i < frames.size() && found.empty(); ++i) {
        for (const auto& page : pages) {
            for (const auto& element : page.children) {
                // The frame list keeps only ids, so the page element with the same id is looked up
                // to reach its children.
                if (text_member(element, "id") != frames[i].id) continue;
                const json::Value* children = element.get("children");
                const json::Array* list = children ? children->as_array() : nullptr;
                // A frame element without a "children" array is skipped rather than treated as an
                // error.
                if (!list) continue;
                for (const auto& child : *list) {
                    // Only direct children are compared, so a node nested deeper is not found, and
                    // frames_of_node then reports it as not found at depth 2.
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

// Each filter is lowered once here, not once per frame. An absent filter keeps everything, so with
// neither --page nor --frame every index is selected in list order.
std::vector<size_t> filter_frames(const std::vector<FrameInfo>& frames, const cli::Sync& options) {
    std::optional<std::string> page, frame;
    if (options.page) page = unicode::to_lower(*options.page);
    if (options.frame) frame = unicode::to_lower(*options.frame);
    std::vector<size_t> selection;
    for (size_t i = 0; i < frames.size(); ++i) {
        // Both filters must pass: a frame "Home" on page "Mobile" is kept by --page mob --frame
        // home but not by --page desk.
        if (page && !unicode::lower_contains(frames[i].page_name, *page)) continue;
        if (frame && !unicode::lower_contains(frames[i].name, *frame)) continue;
        selection.push_back(i);
    }
    return selection;
}

// The frames that --node names: the frame with that id, else the frames that hold it
// among their direct children (see search_parent).
Result<std::vector<size_t>> frames_of_node(const std::vector<CanvasNode>& pages, const std::vector<FrameInfo>& frames,
                                           const std::string& node_id) {
    std::vector<size_t> selection;
    // Every frame with exactly this id is selected, in list order. Only when none matches does the
    // parent search below run.
    for (size_t i = 0; i < frames.size(); ++i) {
        if (frames[i].id == node_id) selection.push_back(i);
    }
    if (!selection.empty()) return selection;
    selection = search_parent(pages, frames, node_id);
    if (selection.empty()) {
        return fail(fmt::format("Node {} not found at depth 2. Try --frame or --interactive instead.", node_id));
    }
    return selection;
}

// The frames chosen in the picker that -i asks for, which needs a terminal.
Result<std::vector<size_t>> pick_frames(const std::vector<CanvasNode>& pages, const std::vector<FrameInfo>& frames) {
    // The check comes first because interactive_select expects its caller to have confirmed that
    // both streams are terminals.
    if (!is_tty()) {
        return fail(
            fmt::format("{} requires a terminal — re-run from an interactive shell, or use "
                        "--frame/--page/--node to scope the sync.",
                        style::cyan("-i")));
    }
    return interactive_select(pages, frames);
}

// The safety gate over a selection larger than the limit: on a terminal the picker
// opens in its place, elsewhere the refusal ends the sync with status 2.
Result<> pass_gate(const cli::Sync& options, const figma::types::FileResponse& file,
                   const std::vector<FrameInfo>& frames, Selection& chosen) {
    // Scope only changes the wording. Any --frame or --page counts as filtered, even when the
    // filter matched every frame.
    const GateScope scope = options.frame || options.page ? GateScope::filtered : GateScope::whole_file;
    // Without a terminal no picker can open. The refusal is printed and exit_with(2) ends the sync
    // rather than syncing a partial selection.
    if (!is_tty()) {
        print_gate_refusal(chosen.frames.size(), scope);
        return exit_with(2);
    }
    print_gate_intro(chosen.frames.size(), scope, file.name);
    // The picker is offered every frame of the file, not only the over-large selection, so the
    // user can pick frames outside the filter.
    auto picked = interactive_select(file.document.children, frames);
    if (!picked) return fail(std::move(picked.error()));
    // Setting picker_used lets run treat an empty choice as a cancel rather than as a filter that
    // matched nothing.
    chosen = Selection{std::move(*picked), true};
    return {};
}

}  // namespace

std::string extract_node_id(std::string_view text) { return figma::node_id_from_address(text); }

// Redirecting either stream, as in a pipe, makes this false. -i then fails with its hint, and the
// gate refuses instead of opening the picker.
bool is_tty() { return term::is_terminal_fd(STDOUT_FILENO) && term::is_terminal_fd(STDIN_FILENO); }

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

void print_gate_refusal(size_t count, GateScope scope, term::Output& out) {
    // Every line goes to standard error. The suggestions list each way past the gate, --all
    // included.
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

Result<Selection> select_frames(const cli::Sync& options, const figma::types::FileResponse& file,
                                const std::vector<FrameInfo>& frames) {
    // The pages are the document's direct children, the same list build_frame_list read the frames
    // from.
    const std::vector<CanvasNode>& pages = file.document.children;
    // Made even when -i then ignores it.
    std::optional<std::string> node_id;
    if (options.node) node_id = extract_node_id(*options.node);

    Selection chosen;
    // The order sets the priority: -i wins over --node, which wins over --page and --frame. The
    // filters are ignored once either of the others is given.
    if (options.interactive) {
        auto picked = pick_frames(pages, frames);
        if (!picked) return fail(std::move(picked.error()));
        chosen = Selection{std::move(*picked), true};
    } else if (node_id) {
        auto found = frames_of_node(pages, frames, *node_id);
        if (!found) return fail(std::move(found.error()));
        // picker_used stays false here; frames_of_node never returns an empty list, since it fails
        // instead.
        chosen.frames = std::move(*found);
    } else {
        chosen.frames = filter_frames(frames, options);
    }

    // Only the filter path can reach the gate, and --all skips it. With 120 frames and no options,
    // 120 > 50 sends the sync to pass_gate; exactly 50 frames go through.
    if (!options.all && !node_id && !options.interactive && chosen.frames.size() > kGateLimit) {
        // On a terminal pass_gate replaces `chosen` in place. Elsewhere its exit_with result comes
        // back as the failure.
        if (auto passed = pass_gate(options, file, frames, chosen); !passed) return fail(std::move(passed.error()));
    }
    return chosen;
}

}  // namespace fenwix::commands::sync
