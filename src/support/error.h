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

    // Wraps this error in a context sentence, which becomes the new outermost message.
    Error context(std::string message) &&;

    const std::string& message() const { return chain_.front(); }
    // The causes below the outermost message, outermost first.
    std::vector<std::string> causes() const { return {chain_.begin() + 1, chain_.end()}; }
    const std::vector<std::string>& chain() const { return chain_; }
    const std::optional<std::string>& backtrace() const { return backtrace_; }

private:
    std::vector<std::string> chain_;
    std::optional<std::string> backtrace_;
};

template <class T = void>
using Result = std::expected<T, Error>;

// An own message as a failed Result: `return fail("No frames matched the filter");`
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

// Passes an error on unchanged from a Result of another type.
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// Adds a context sentence to a failed Result and leaves a success untouched.
template <class T>
Result<T> context(Result<T> result, std::string message) {
    if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::move(message)));
    return result;
}

// The full report printed when an error reaches the top, with its final line break.
std::string error_report(const Error& error);

}  // namespace fenwix
