#include "commands/synced_data.h"

#include "support/fs.h"

namespace fenwix::commands {

std::filesystem::path data_folder(const std::filesystem::path& root) { return root / ".fenwix" / "figma"; }

Result<fs::Confined> writable_data_folder(const std::filesystem::path& root) {
    auto project = fs::Confined::at(root);
    if (!project) return fail(std::move(project.error()));
    return *project / ".fenwix" / "figma";
}

Result<figma::types::FigmaManifest> read_synced_manifest(const std::filesystem::path& data_folder) {
    auto text = context(fs::read_file(data_folder / "manifest.json", fs::kDataFileLimit), "No synced data. Run `fenwix sync` first.");
    if (!text) return fail(std::move(text.error()));
    return figma::types::read_manifest(*text);
}

}  // namespace fenwix::commands
