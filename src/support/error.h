// The program's one error type and the Result every fallible operation returns.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fenwix {

// An error message with its chain of causes, outermost first, and a backtrace when
// the environment asked for one at the time the error was made.
class Error {
public:
    // An own message ("No frames matched the filter").
    explicit Error(std::string message);

    // Ends the process with `status` and no report: the command has printed its own
    // lines (init without an account, the sync safety gate's refusal).
    static Error exit_status(int status);

    // Wraps this error in a context sentence, which becomes the new outermost message.
    Error context(std::string message) &&;

    // The process's exit status for this error: 1 with the report, or the status of
    // exit_status() with no report.
    int status() const { return status_; }
    bool reported() const { return reported_; }

    const std::string& message() const { return chain_.front(); }
    // The causes below the outermost message, outermost first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    const std::vector<std::string>& chain() const { return chain_; }
    const std::optional<std::string>& backtrace() const { return backtrace_; }

private:
    std::vector<std::string> chain_;
    std::optional<std::string> backtrace_;
    int status_ = 1;
    bool reported_ = true;
};

template <class T = void>
using Result = std::expected<T, Error>;

// An own message as a failed Result: `return fail("No frames matched the filter");`
inline std::unexpected<Error> fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

// Passes an error on unchanged from a Result of another type.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

// Ends the command with its own exit status and no report: `return exit_with(2);`
inline std::unexpected<Error> exit_with(int status) { return std::unexpected<Error>(Error::exit_status(status)); }

// Adds a context sentence to a failed Result and leaves a success untouched.
template <class T>
Result<T> context(Result<T> result, std::string message) {
    if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::move(message)));
    return result;
}

// The full report printed when an error reaches the top, with its final line break.
std::string error_report(const Error& error);

// A backtrace of the calling thread when the environment asks for backtraces
// (FENWIX_BACKTRACE set to anything but "0"), else nothing.
std::optional<std::string> capture_backtrace();

}  // namespace fenwix
