// The parsed command line: exactly one command with its typed values.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/options.h"
#include "cli/parser.h"

namespace fenwix::cli {

// The sign-in service's domain and default base address.
inline constexpr const char* kSignInDomain = "fenwix.app";
inline constexpr const char* kSignInDefaultBase = "https://fenwix.app";

struct Args {
    Commands command;

    // Parses the process's arguments: the Args, or what to print instead (help and
    // version on standard output with status 0, usage errors on standard error with
    // status 2), which the caller prints before it ends the process.
    static std::variant<Args, ParseExit> parse(int argc, char** argv);

    // The definition of the whole command line that drives parsing, help and errors;
    // built once, lives for the process. (`command` names the field above.)
    static const ProgramSpec& definition();
};

// Parses `argv` (argv[0] first) without printing or exiting: the Args, or the text
// that Args::parse prints, its stream and its exit status.
std::variant<Args, ParseExit> try_parse(std::span<const std::string> argv, Styling styling = {});

}  // namespace fenwix::cli
