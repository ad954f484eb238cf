#include "commands/commands.h"

namespace fenwix::commands::logout {

Result<> run(cli::Logout) { return fail("The `logout` command is not available yet."); }

}  // namespace fenwix::commands::logout
