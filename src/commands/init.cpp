#include "commands/commands.h"

namespace fenwix::commands::init {

Result<> run(std::optional<std::string>, std::string) {
    return fail("The `init` command is not available yet.");
}

}  // namespace fenwix::commands::init
