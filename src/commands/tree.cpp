#include "commands/commands.h"

namespace fenwix::commands::tree {

Result<> run(std::string, std::optional<uint32_t>, bool, std::optional<std::string>, bool) {
    return fail("The `tree` command is not available yet.");
}

}  // namespace fenwix::commands::tree
