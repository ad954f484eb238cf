/*
 * fetch_and_write ignores its plan and always fails with one fixed message.
 */
#include "commands/sync/sync.h"

namespace fenwix::commands::sync {

Result<> fetch_and_write(Plan) { return fail("Fetching frames is not available yet."); }

}  // namespace fenwix::commands::sync
