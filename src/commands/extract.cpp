#include "commands/commands.h"

namespace fenwix::commands::extract {

Result<> run(cli::Extract) { return fail("The `extract` command is not available yet."); }

}  // namespace fenwix::commands::extract
