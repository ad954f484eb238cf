#include "commands/commands.h"

namespace fenwix::commands::init {

Result<> run(cli::Init) { return fail("The `init` command is not available yet."); }

}  // namespace fenwix::commands::init
