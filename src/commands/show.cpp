#include "commands/commands.h"

namespace fenwix::commands::show {

Result<> run(std::string, std::optional<std::string>, double, bool) {
    return fail("The `show` command is not available yet.");
}

}  // namespace fenwix::commands::show
