// The current time as the data files write it, and the program's waits.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace fenwix::clock {

// RFC 3339 in UTC with the offset "+00:00" and 0, 3, 6 or 9 fraction digits, the
// fewest that hold the time exactly: "2024-05-01T10:00:00.250+00:00".
std::string rfc3339(std::chrono::system_clock::time_point time);

// The current time in that form.
std::string now_rfc3339();

// A wait of the given length. The program waits through one, sleep_for unless a
// test gives one that records the waits instead.
using SleepFn = std::function<void(std::chrono::seconds)>;

// Blocks the calling thread for `span`; returns at once when it is not positive.
void sleep_for(std::chrono::seconds span);

}  // namespace fenwix::clock
