// An output layer whose two streams land in strings, for in-process tests.
#pragma once

#include <string>

#include "support/term/output.h"

namespace fenwix::testing {

struct CapturedOutput {
    std::string out;
    std::string err;
    term::Output output;

    // `terminal` makes both streams count as terminals (live lines are drawn then).
    explicit CapturedOutput(bool terminal = false, bool styled = false)
        : output(term::Sink{[this](std::string_view b) { return out.append(b), true; }, terminal},
                 term::Sink{[this](std::string_view b) { return err.append(b), true; }, terminal}, styled) {}
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;
};

}  // namespace fenwix::testing
