#include "commands/commands.h"

namespace fenwix::commands::status {

Result<> run(bool) {
    return fail("The `status` command is not available yet.");
}

}  // namespace fenwix::commands::status
