#include "commands/commands.h"

namespace fenwix::commands::show {

Result<> run(cli::Show) { return fail("The `show` command is not available yet."); }

}  // namespace fenwix::commands::show
