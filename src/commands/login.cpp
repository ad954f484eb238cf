#include "commands/commands.h"

namespace fenwix::commands::login {

Result<> run(cli::Login) { return fail("The `login` command is not available yet."); }

}  // namespace fenwix::commands::login
