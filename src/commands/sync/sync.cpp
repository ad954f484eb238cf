// `fenwix sync`: the steps in their order, each in a file of its own (see sync.h).
#include <utility>

#include "commands/commands.h"
#include "commands/data_folder.h"
#include "commands/project_context.h"
#include "commands/sync/sync.h"
#include "support/term/output.h"
#include "support/term/style.h"

namespace fenwix::commands::sync {

Result<> run(cli::Sync options) {
    auto& out = term::console();

    // The loaded context supplies the project root, the Figma client and the project config; all
    // are moved into the plan later.
    auto loaded = load_project_context();
    if (!loaded) return fail(std::move(loaded.error()));

    // Made before any request, so it is there even when the file request fails.
    auto figma_dir = data_folder::writable_at(loaded->root);
    if (!figma_dir) return fail(std::move(figma_dir.error()));
    // A folder that cannot be made ends the run before any network request.
    if (auto made = data_folder::make_folder(*figma_dir); !made) return fail(std::move(made.error()));

    out.out("{}\n", style::dim("Fetching Figma file..."));
    auto file = loaded->client.get_file(loaded->project.figma_file_key);
    if (!file) return fail(std::move(file.error()));
    out.out("  {} \"{}\" (version: {})\n", style::dim("→"), style::bold(file->name), file->version);

    // The list is built once and handed to both select_frames and make_plan, so the selection's
    // indices point into the same list.
    const std::vector<FrameInfo> frames = build_frame_list(file->document.children);
    auto selection = select_frames(options, *file, frames);
    if (!selection) return fail(std::move(selection.error()));
    // An empty selection from the filters is an error. An empty picker result means the user
    // cancelled, and the run ends successfully.
    if (selection->frames.empty()) {
        if (!selection->picker_used) return fail("No frames matched the filter");
        out.out("{}\n", style::dim("Cancelled."));
        return {};
    }

    auto plan = make_plan(std::move(loaded->client), std::move(loaded->project), std::move(*figma_dir),
                          std::move(*file), frames, *selection, options);
    if (!plan) return fail(std::move(plan.error()));
    // When every selected frame is unchanged, nothing is fetched and finish is not called, so
    // manifest.json stays as it was.
    if (plan->to_fetch.empty()) {
        out.out("\n{} All {} frames already synced (use --force to re-sync)\n", style::Style().green().bold()("Done!"),
                plan->kept.size());
        return {};
    }
    auto fresh = fetch_frames(*plan);
    if (!fresh) return fail(std::move(fresh.error()));
    return finish(std::move(*plan), std::move(*fresh));
}

}  // namespace fenwix::commands::sync
