// What the commands that work on a project's Figma file load first.
#pragma once

#include <filesystem>

#include "config/project.h"
#include "figma/client.h"
#include "support/error.h"

namespace fenwix::commands {

struct ProjectContext {
    std::filesystem::path root;
    config::ProjectConfig project;
    figma::FigmaClient client;  // for the account that serves the project root
};

// The project root, its configuration file, the global configuration (migrated and
// saved when it is of the older layout) and a client for the project's account, in
// that order; each failure is returned unchanged.
Result<ProjectContext> load_project_context();

}  // namespace fenwix::commands
