/*
 * Loads the project root, its configuration file, the global configuration and a Figma client,
 * stopping at the first failure. The root is needed twice: it locates the project file and it
 * selects which stored account the client uses.
 */
#include "commands/project_context.h"

#include <utility>

#include "config/global.h"

namespace fenwix::commands {

Result<ProjectContext> load_project_context() {
    auto root = config::find_project_root();
    if (!root) return fail(std::move(root.error()));
    auto project = config::ProjectConfig::load(*root);
    if (!project) return fail(std::move(project.error()));
    auto global = config::GlobalConfig::load();
    if (!global) return fail(std::move(global.error()));
    auto client = global->figma_client(*root);
    if (!client) return fail(std::move(client.error()));
    return ProjectContext{std::move(*root), std::move(*project), std::move(*client)};
}

}  // namespace fenwix::commands
