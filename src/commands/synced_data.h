// The Figma data folder as the inspecting commands read it.
#pragma once

#include <filesystem>

#include "figma/types.h"
#include "support/error.h"
#include "support/fs.h"

namespace fenwix::commands {

// <root>/.fenwix/figma.
std::filesystem::path data_folder(const std::filesystem::path& root);

// True when the entry's slug is one plain folder name; otherwise prints
// "  ! Skipping {slug} — not a plain folder name" on standard error and returns false.
bool usable_frame_folder(const figma::types::FrameManifestEntry& entry);

// The same folder for the commands that write into it: nothing goes through a link
// that leads out of the project root. The error is the system's text.
Result<fs::Confined> writable_data_folder(const std::filesystem::path& root);

// The folder's manifest.json. Fails with "No synced data. Run `fenwix sync` first."
// over the read error when it cannot be read as UTF-8 text, or with the reader's error.
Result<figma::types::FigmaManifest> read_synced_manifest(const std::filesystem::path& data_folder);

}  // namespace fenwix::commands
