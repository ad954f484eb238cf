/*
 * Every call to the sync command fails with one fixed message, whatever its arguments.
 */
#include "commands/commands.h"

namespace fenwix::commands::sync {

Result<> run(std::optional<std::string>, std::optional<std::string>, std::optional<std::string>, bool, bool, bool) {
    return fail("The `sync` command is not available yet.");
}

}  // namespace fenwix::commands::sync
