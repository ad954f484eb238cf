// The entry point of each command: it receives its options whole and owns them.
#pragma once

#include "cli/options.h"
#include "support/error.h"

namespace fenwix::commands {

namespace login {
Result<> run(cli::Login options);
}
namespace logout {
Result<> run(cli::Logout options);
}
namespace init {
Result<> run(cli::Init options);
}
namespace sync {
Result<> run(cli::Sync options);
}
namespace tree {
Result<> run(cli::Tree options);
}
namespace extract {
Result<> run(cli::Extract options);
}
namespace status {
Result<> run(cli::Status options);
}
namespace show {
Result<> run(cli::Show options);
}

}  // namespace fenwix::commands
