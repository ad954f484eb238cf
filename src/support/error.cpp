/*
 * Builds errors that carry a chain of messages and, when the environment asks for it, a backtrace
 * taken at construction, and renders them into the final report. The backtrace setting is read
 * once and cached. context() puts each new message at the front, so the chain stays outermost
 * first. error_report numbers the causes and indents continuation lines under their first line.
 */
#include "support/error.h"

#include <execinfo.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

namespace fenwix {
namespace {

// FENWIX_BACKTRACE set to anything but "0" asks for a backtrace with each error.
// A name of our own: a general one (RUST_BACKTRACE is often exported machine-wide)
// would change every error report on such machines.
bool backtraces_requested() {
    // A function-local static is set once, on the first call; a later change to the environment
    // has no effect.
    static const bool requested = [] {
        const char* v = std::getenv("FENWIX_BACKTRACE");
        return v && std::strcmp(v, "0") != 0;
    }();
    return requested;
}

}  // namespace

std::optional<std::string> capture_backtrace() {
    if (!backtraces_requested()) return std::nullopt;
    void* frames[64];
    // At most 64 frames are kept, so deeper stacks are cut off at the outer end.
    int n = ::backtrace(frames, 64);
    // When this returns null, each frame is shown as "?".
    char** symbols = ::backtrace_symbols(frames, n);
    std::string trace;
    for (int i = 0; i < n; ++i) {
        trace += fmt::format("{:>4}: {}\n", i, symbols ? symbols[i] : "?");
    }
    std::free(symbols);
    return trace;
}

namespace {

// Indents every line after the first and always ends with a line break: "a\nb" with four spaces
// gives "a\n    b\n". A trailing break in the text adds an indented empty line.
void append_indented(std::string& out, const std::string& text, std::string_view indent) {
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t nl = text.find('\n', start);
        if (!first) out += indent;
        out.append(text, start, nl == std::string::npos ? std::string::npos : nl - start);
        out += '\n';
        if (nl == std::string::npos) break;
        start = nl + 1;
        first = false;
    }
}

}  // namespace

// Captured here, so context() wrappers keep the backtrace of the place the error was made.
Error::Error(std::string message) : chain_{std::move(message)}, backtrace_(capture_backtrace()) {}

Error Error::exit_status(int status) {
    Error error(fmt::format("exit status {}", status));
    error.status_ = status;
    error.reported_ = false;
    return error;
}

// Inserting at the front keeps the first message as the cause furthest down.
Error Error::context(std::string message) && {
    chain_.insert(chain_.begin(), std::move(message));
    return std::move(*this);
}

std::string error_report(const Error& error) {
    std::string out = "Error: ";
    append_indented(out, error.message(), "");
    const auto& chain = error.chain();
    if (chain.size() > 1) {
        out += "\nCaused by:\n";
        // A single cause gets a four-space indent and no number. Several are numbered from 0,
        // right-aligned in five columns, with continuation lines under the text: "    0: first".
        if (chain.size() == 2) {
            out += "    ";
            append_indented(out, chain[1], "    ");
        } else {
            for (size_t i = 1; i < chain.size(); ++i) {
                out += fmt::format("{:>5}: ", i - 1);
                append_indented(out, chain[i], "       ");
            }
        }
    }
    if (error.backtrace()) {
        std::string trace = *error.backtrace();
        while (!trace.empty() && std::isspace(static_cast<unsigned char>(trace.back()))) trace.pop_back();
        out += "\nStack backtrace:\n";
        out += trace;
        out += '\n';
    }
    return out;
}

}  // namespace fenwix
