// The three sign-in flows of `fenwix login`, and what they share. The flows print
// their own lines and return the command's result.
#pragma once

#include <optional>
#include <string>

#include "config/global.h"
#include "support/clock.h"
#include "support/error.h"
#include "support/term/output.h"

namespace fenwix::commands::login {

// Checks a token given on the command line with Figma's /v1/me and stores it as a
// "pat" account. Nothing is stored when the check fails.
Result<> run_token_login(std::string token, std::optional<std::string> account_name);

// Asks for a personal access token at a hidden prompt, then checks and stores it
// as run_token_login does. Fails when standard error is not a terminal.
Result<> run_pat_login(std::optional<std::string> account_name);

// Signs in through the browser and the sign-in service at `server` and stores the
// Figma token it hands back as an "oauth" account; falls back to run_pat_login when
// the service cannot be reached. The wait before each poll goes through `sleep`, the
// lines through `out` (tests record both; the fallback prints as the process does).
Result<> run_device_login(std::optional<std::string> account_name, std::string server,
                          const clock::SleepFn& sleep = clock::sleep_for, term::Output& out = term::console());

}  // namespace fenwix::commands::login
