// Pieces of `fenwix extract` that sync's closing step calls.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "config/project.h"
#include "figma/client.h"
#include "support/error.h"
#include "support/fs.h"

namespace fenwix::commands::extract {

// The extraction for a project already loaded, over the data folder's manifest.json
// and through `client`: what `fenwix extract` does after loading the project.
Result<> extract_images(const config::ProjectConfig& project, const figma::FigmaClient& client,
                        const fs::Confined& figma_dir, const std::optional<std::string>& frame);

}  // namespace fenwix::commands::extract
