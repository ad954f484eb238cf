// The end of a sync: orphaned frame folders removed, manifest.json written, the
// summary, and the closing image extraction.
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "commands/data_folder.h"
#include "commands/extract.h"
#include "commands/sync/sync.h"
#include "support/clock.h"
#include "support/term/output.h"
#include "support/term/style.h"

namespace fenwix::commands::sync {
namespace {

using figma::types::FrameManifestEntry;

// Removes the folders of previously synced frames that this run no longer has and
// returns how many slugs were orphaned.
Result<size_t> remove_orphans(const Plan& plan) {
    if (!plan.previous) return 0;
    std::set<std::string_view> current;
    for (const auto& f : plan.selected) current.insert(f.slug);
    std::set<std::string_view> seen;
    size_t orphaned = 0;
    for (const auto& entry : plan.previous->frames) {
        const std::string& slug = entry.slug;
        if (!seen.insert(slug).second || current.contains(slug)) continue;
        ++orphaned;
        auto removed = data_folder::remove_frame_folder(plan.figma_dir, slug);
        if (!removed) return fail(std::move(removed.error()));
        if (*removed) term::console().out("  {} Removed orphaned frame: {}\n", style::red("−"), slug);
    }
    return orphaned;
}

// The frame list of the new manifest: unscoped, the kept entries and the new ones;
// scoped, the previous list with each of those replacing its namesake by id in place
// or appended, less the previous entries whose folder this run gave to another frame.
std::vector<FrameManifestEntry> manifest_frames(Plan& plan, std::vector<FrameManifestEntry> fresh) {
    std::vector<FrameManifestEntry> frames;
    if (plan.scoped && plan.previous) {
        frames = std::move(plan.previous->frames);
        std::set<std::string_view> ids, slugs;
        for (const auto& f : plan.selected) {
            ids.insert(f.frame.id);
            slugs.insert(f.slug);
        }
        // Such an entry would show the other frame's layers under its own name.
        std::erase_if(frames, [&](const auto& e) { return slugs.contains(e.slug) && !ids.contains(e.id); });
    }
    // Where the first entry of each id sits: a replacement keeps the id, an entry
    // appended becomes the first of its id only when none was there.
    std::unordered_map<std::string, size_t> first_of_id;
    if (plan.scoped) {
        first_of_id.reserve(frames.size());
        for (size_t i = 0; i < frames.size(); ++i) first_of_id.try_emplace(frames[i].id, i);
    }
    auto place = [&](FrameManifestEntry entry) {
        if (plan.scoped) {
            auto [same, added] = first_of_id.try_emplace(entry.id, frames.size());
            if (!added) {
                frames[same->second] = std::move(entry);
                return;
            }
        }
        frames.push_back(std::move(entry));
    };
    for (auto& entry : plan.kept) place(std::move(entry));
    for (auto& entry : fresh) place(std::move(entry));
    return frames;
}

}  // namespace

Result<> finish(Plan plan, std::vector<FrameManifestEntry> fresh) {
    auto& out = term::console();
    size_t orphaned = 0;
    if (!plan.scoped) {
        auto removed = remove_orphans(plan);
        if (!removed) return fail(std::move(removed.error()));
        orphaned = *removed;
    }

    const size_t written = fresh.size();
    figma::types::FigmaManifest manifest{
        .file_key = plan.project.figma_file_key,
        .file_name = plan.file.name,
        .last_modified = plan.file.last_modified,
        .version = plan.file.version,
        .synced_at = clock::now_rfc3339(),
        .frames = manifest_frames(plan, std::move(fresh)),
    };
    if (auto saved = data_folder::write_manifest(plan.figma_dir, manifest); !saved) return saved;

    std::string suffix = plan.kept.empty() ? "" : fmt::format(" ({} unchanged, skipped)", plan.kept.size());
    out.out("\n{} Synced {} frames to .fenwix/figma/{}\n", style::Style().green().bold()("Done!"), written, suffix);
    if (orphaned > 0) out.out("  {} {} orphaned frame(s) removed\n", style::red("−"), orphaned);
    out.out("\n");

    // The same client: its connections to Figma are still open.
    if (auto extracted = extract::extract_images(plan.project, plan.client, plan.figma_dir, std::nullopt); !extracted) {
        out.err("  {} Image extraction failed (non-fatal): {}\n", style::yellow("!"), extracted.error().message());
    }
    out.out("\nChanges visible via: {}\n", style::bold("git diff .fenwix/"));
    return {};
}

}  // namespace fenwix::commands::sync
