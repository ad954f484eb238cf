#include "commands/commands.h"
#include "commands/sync/sync.h"

namespace fenwix::commands::sync {

Result<> run(cli::Sync) { return fail("The `sync` command is not available yet."); }

}  // namespace fenwix::commands::sync
