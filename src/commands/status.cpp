#include "commands/commands.h"

namespace fenwix::commands::status {

Result<> run(cli::Status) { return fail("The `status` command is not available yet."); }

}  // namespace fenwix::commands::status
