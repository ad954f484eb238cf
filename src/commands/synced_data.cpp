/*
 * Locates the project's Figma data folder and reads its manifest for the commands that inspect
 * synced data. The plain path serves readers, while writable_data_folder opens the same place
 * confined to the project root. usable_frame_folder checks each manifest slug before it is used as
 * a folder name.
 */
#include "commands/synced_data.h"

#include "support/fs.h"
#include "support/term/output.h"
#include "support/term/style.h"

namespace fenwix::commands {

std::filesystem::path data_folder(const std::filesystem::path& root) { return root / ".fenwix" / "figma"; }

bool usable_frame_folder(const figma::types::FrameManifestEntry& entry) {
    // A slug from the file never leads outside the Figma data folder.
    if (fs::is_plain_name(entry.slug)) return true;
    // A slug that is not one plain name is reported on standard error and skipped, so the caller
    // goes on with the other frames.
    term::console().err("  {} Skipping {} — not a plain folder name\n", style::yellow("!"), entry.slug);
    return false;
}

Result<fs::Confined> writable_data_folder(const std::filesystem::path& root) {
    auto project = fs::Confined::at(root);
    if (!project) return fail(std::move(project.error()));
    return *project / ".fenwix" / "figma";
}

Result<figma::types::FigmaManifest> read_synced_manifest(const std::filesystem::path& data_folder) {
    // The read is capped at fs::kDataFileLimit, and context puts the sync hint over any read
    // error, a missing manifest included.
    auto text = context(fs::read_text(data_folder / "manifest.json", fs::kDataFileLimit), "No synced data. Run `fenwix sync` first.");
    if (!text) return fail(std::move(text.error()));
    return figma::types::read_manifest(*text);
}

}  // namespace fenwix::commands
