/*
 * Starts and stops the process run time and builds the fatal report for a run time that cannot be
 * built. fail_to_build flushes standard output, writes that report through the console's standard
 * error and exits with status 101.
 */
#include "support/runtime.h"

#include <cstdlib>

#include <fmt/format.h>

#include "support/error.h"
#include "support/http.h"
#include "support/term/output.h"

namespace fenwix::runtime {

// Start-up stays cheap: commands that never go to the network load nothing.
std::optional<std::string> start() { return std::nullopt; }

void stop() { http::shutdown(); }

std::string fatal_report(std::string_view cause, const std::source_location& where,
                         const std::optional<std::string>& backtrace) {
    std::string report = fmt::format("thread 'main' panicked at {}:{}:{}:\nFailed building the Runtime: {}\n",
                                     where.file_name(), where.line(), where.column(), cause);
    if (backtrace) {
        // Trailing line breaks and spaces are dropped, so the report ends with exactly one line
        // break after the trace.
        std::string trace = *backtrace;
        while (!trace.empty() && (trace.back() == '\n' || trace.back() == ' ')) trace.pop_back();
        report += "stack backtrace:\n" + trace + "\n";
    } else {
        report += "note: run with `FENWIX_BACKTRACE=1` environment variable to display a backtrace\n";
    }
    return report;
}

void fail_to_build(std::string_view cause, const std::source_location& where) {
    term::Output& output = term::console();
    output.flush();
    output.err(fatal_report(cause, where, capture_backtrace()));
    // std::exit does not unwind the stack, so destructors of automatic objects do not run.
    std::exit(101);
}

}  // namespace fenwix::runtime
