// The interactive prompts: a one-line text input, a hidden entry and a single-choice
// list. They are drawn on standard error, never styled, read the keys from the
// terminal, and refuse to run when standard error is not a terminal. Ctrl-C puts the
// terminal back and ends the process as an interrupt does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace fenwix::term {

// The typed line, shown as it is typed after "{prompt}: "; an empty answer asks again.
Result<std::string> input(std::string_view prompt);

// The typed text, never shown; an empty entry asks again; no second entry.
Result<std::string> password(std::string_view prompt);

// The position of the chosen row. Arrow keys and j/k move, enter picks; the cursor
// starts on the first row and there is no way out without a choice. The list is then
// replaced by "{prompt}: {row}". `rows` must not be empty.
Result<size_t> select(std::string_view prompt, const std::vector<std::string>& rows);

}  // namespace fenwix::term
