// The entry point of each command; each owns the values it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/error.h"

namespace fenwix::commands {

namespace login {
Result<> run(bool pat, std::optional<std::string> figma_token, std::string server,
             std::optional<std::string> account_name);
}
namespace logout {
Result<> run(std::optional<std::string> account, bool all);
}
namespace init {
Result<> run(std::optional<std::string> figma, std::string flavor);
}
namespace sync {
Result<> run(std::optional<std::string> frame, std::optional<std::string> page, std::optional<std::string> node,
             bool force, bool interactive, bool all);
}
namespace tree {
Result<> run(std::string frame, std::optional<uint32_t> depth, bool verbose, std::optional<std::string> root,
             bool json);
}
namespace extract {
Result<> run(std::optional<std::string> frame);
}
namespace status {
Result<> run(bool json);
}
namespace show {
Result<> run(std::string node, std::optional<std::string> frame, double scale, bool json);
}

}  // namespace fenwix::commands
