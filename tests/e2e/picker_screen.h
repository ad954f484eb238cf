// Reading the frame picker's screen on a pseudo-terminal.
#pragma once

#include <chrono>
#include <string_view>

#include "e2e/pty.h"

namespace fenwix::testing {

// Waits until the screen shows `text` in a whole frame of the picker: one whose last
// line, the help, is drawn too (every frame starts on a cleared screen).
inline bool picker_shows(PtySession& pty, std::string_view text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pty.find(text) && (pty.find("n/p section") || pty.find("cancel search"))) return true;
        pty.wait_for("\x01", std::chrono::milliseconds(20));  // reads what comes meanwhile
    }
    return false;
}

}  // namespace fenwix::testing
