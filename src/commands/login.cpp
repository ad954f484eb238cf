#include "commands/commands.h"

namespace fenwix::commands::login {

Result<> run(bool, std::optional<std::string>, std::string, std::optional<std::string>) {
    return fail("The `login` command is not available yet.");
}

}  // namespace fenwix::commands::login
