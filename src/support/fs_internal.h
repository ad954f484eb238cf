// What the parts of support/fs share and nothing else needs.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/error.h"

namespace fenwix::fs::internal {

// Writes all bytes, again after an interruption; the error is the system's text.
Result<> write_all(int fd, std::string_view bytes);

// The system's text for a failure on `path`; a name too long names the path.
Error path_error(int err, const std::filesystem::path& path);

// Removes the temporaries of killed runs from the folder `dir` (a real path, its
// links already resolved); see remove_stale_temporaries.
void remove_stale_temporaries_in(const std::filesystem::path& dir);

}  // namespace fenwix::fs::internal
