#include "commands/commands.h"

namespace fenwix::commands::logout {

Result<> run(std::optional<std::string>, bool) {
    return fail("The `logout` command is not available yet.");
}

}  // namespace fenwix::commands::logout
