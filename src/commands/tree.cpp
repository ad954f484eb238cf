#include "commands/commands.h"

namespace fenwix::commands::tree {

Result<> run(cli::Tree) { return fail("The `tree` command is not available yet."); }

}  // namespace fenwix::commands::tree
