// The run time every command runs on, built by main before the command line is read,
// and the fatal report when it, or the HTTP stack it starts on demand, cannot be built.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace fenwix::runtime {

// Builds the run time, which costs nothing: the HTTP stack is loaded and started by
// the first request (support/http), which ends the process through fail_to_build
// when it cannot. Returns the cause when building fails.
std::optional<std::string> start();

// Shuts the run time down again, the HTTP stack with it when a request started it;
// after start() succeeded, before the process ends.
void stop();

// The fatal report of a run time that could not be built: the failed check's source
// position, "Failed building the Runtime: " with the cause, then either the backtrace
// (when FENWIX_BACKTRACE asks for one) or the hint that names that variable.
std::string fatal_report(std::string_view cause, const std::source_location& where,
                         const std::optional<std::string>& backtrace);

// Prints the fatal report on standard error (after flushing standard output) and ends
// the process with status 101: nothing can run without the run time.
[[noreturn]] void fail_to_build(std::string_view cause,
                                const std::source_location& where = std::source_location::current());

}  // namespace fenwix::runtime
