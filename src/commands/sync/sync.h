// The sync command's pieces: the frame candidates, the selection with its safety
// gate, the frame picker, and the fetching that writes the Figma data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/project.h"
#include "figma/client.h"
#include "figma/types.h"
#include "support/error.h"

namespace fenwix::commands::sync {

// One frame candidate: a direct child of a page with a non-empty id and name.
struct FrameInfo {
    std::string id;
    std::string name;
    std::string page_name;
    std::string tag;
};

// A selected frame with the slug this run gave it.
struct SlugFrame {
    FrameInfo frame;
    std::string slug;
};

// What the selection hands to the fetching: everything it loaded and decided.
struct Plan {
    figma::FigmaClient client;
    config::ProjectConfig project;
    std::filesystem::path figma_dir;  // <project root>/.fenwix/figma
    figma::types::FileResponse file;
    std::vector<SlugFrame> selected;  // in selection order
    std::vector<SlugFrame> to_fetch;  // the selected frames not unchanged, in selection order
    // Previous entries of the unchanged frames, under this run's slugs, in selection order.
    std::vector<figma::types::FrameManifestEntry> kept;
    uint32_t unchanged = 0;
    std::optional<figma::types::FigmaManifest> previous;
    std::vector<std::string> previous_slugs;
    // True when a filter, a node or the picker chose the frames: nothing is removed
    // and the manifest is merged.
    bool scoped = false;
};

// Fetches the frames to fetch in batches, writes their files, removes orphaned
// frame folders, writes manifest.json and runs the image extraction.
Result<> fetch_and_write(Plan plan);

}  // namespace fenwix::commands::sync
