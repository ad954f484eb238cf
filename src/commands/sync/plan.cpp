// A sync's plan: the slugs of the selected frames, and the frames that need no fetching.
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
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

// A frame of the previous manifest: its id and the slug it was synced under.
struct IdSlug {
    std::string_view id;
    std::string_view slug;

    friend bool operator==(const IdSlug&, const IdSlug&) = default;
};

struct IdSlugHash {
    size_t operator()(const IdSlug& key) const {
        const size_t id = std::hash<std::string_view>{}(key.id);
        return id ^ (std::hash<std::string_view>{}(key.slug) + 0x9e3779b97f4a7c15 + (id << 6) + (id >> 2));
    }
};

// The previous manifest's entries by id and slug; of entries that share both, the first.
using PreviousEntries = std::unordered_map<IdSlug, const FrameManifestEntry*, IdSlugHash>;

PreviousEntries index_previous(const std::optional<figma::types::FigmaManifest>& previous) {
    PreviousEntries index;
    if (!previous) return index;
    index.reserve(previous->frames.size());
    for (const auto& entry : previous->frames) index.try_emplace(IdSlug{entry.id, entry.slug}, &entry);
    return index;
}

// The previous entry of a frame that need not be fetched again: listed by id under
// this run's slug, with its nodes.json still there. Only under this very slug: a
// folder that now takes its name may hold another frame's layers.
const FrameManifestEntry* unchanged_entry(const Plan& plan, const PreviousEntries& previous, const SlugFrame& chosen) {
    auto entry = previous.find(IdSlug{chosen.frame.id, chosen.slug});
    if (entry == previous.end()) return nullptr;
    return data_folder::has_layer_list(plan.figma_dir.path(), chosen.slug) ? entry->second : nullptr;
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

    // Nothing is unchanged with --force.
    const PreviousEntries entries = options.force ? PreviousEntries{} : index_previous(plan.previous);
    for (const auto& chosen : plan.selected) {
        if (const FrameManifestEntry* earlier = unchanged_entry(plan, entries, chosen)) {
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
