// A sync's plan: the slugs of the selected frames, and the frames that need no fetching.
#include <utility>

#include "commands/data_folder.h"
#include "commands/sync/sync.h"
#include "support/term/output.h"

namespace fenwix::commands::sync {
namespace {

using figma::types::FrameManifestEntry;

// The selected frames with their slugs. Every frame of the file is named, so a
// frame's folder does not depend on the filters.
std::vector<SlugFrame> slug_frames(const std::vector<FrameInfo>& frames, const Selection& selection) {
    std::vector<std::pair<std::string, std::string>> names;
    names.reserve(frames.size());
    for (const auto& f : frames) names.emplace_back(f.name, f.page_name);
    std::vector<std::string> slugs = figma::types::assign_unique_slugs(names);
    std::vector<SlugFrame> selected;
    for (size_t index : selection.frames) selected.push_back(SlugFrame{frames[index], slugs[index]});
    return selected;
}

// The previous entry of a frame that need not be fetched again: listed by id under
// this run's slug, with its nodes.json still there; nothing with --force.
const FrameManifestEntry* unchanged_entry(const Plan& plan, const SlugFrame& chosen, bool force) {
    if (force || !plan.previous) return nullptr;
    for (const auto& entry : plan.previous->frames) {
        // Only under this very slug: a folder that now takes its name may hold
        // another frame's layers.
        if (entry.id != chosen.frame.id || entry.slug != chosen.slug) continue;
        return data_folder::has_layer_list(plan.figma_dir.path(), chosen.slug) ? &entry : nullptr;
    }
    return nullptr;
}

}  // namespace

Result<Plan> make_plan(figma::FigmaClient client, config::ProjectConfig project, fs::Confined figma_dir,
                       figma::types::FileResponse file, const std::vector<FrameInfo>& frames,
                       const Selection& selection, const cli::Sync& options) {
    Plan plan{.client = std::move(client),
              .project = std::move(project),
              .figma_dir = std::move(figma_dir),
              .file = std::move(file),
              .selected = slug_frames(frames, selection),
              .to_fetch = {},
              .kept = {},
              .previous = std::nullopt,
              .scoped = options.frame || options.page || options.node || selection.picker_used};
    term::console().out("  {} frames to sync\n\n", plan.selected.size());

    auto previous = data_folder::read_previous_manifest(plan.figma_dir.path());
    if (!previous) return fail(std::move(previous.error()));
    plan.previous = std::move(*previous);

    for (const auto& chosen : plan.selected) {
        if (const FrameManifestEntry* earlier = unchanged_entry(plan, chosen, options.force)) {
            FrameManifestEntry kept = earlier->clone();
            kept.slug = chosen.slug;
            plan.kept.push_back(std::move(kept));
        } else {
            plan.to_fetch.push_back(chosen);
        }
    }
    return plan;
}

}  // namespace fenwix::commands::sync
