// The parsed command line: exactly one command with its typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "cli/parser.h"

namespace fenwix::cli {

struct Login {
    bool pat = false;
    std::optional<std::string> figma_token;
    std::string server;
    std::optional<std::string> account_name;
};
struct Logout {
    std::optional<std::string> account;
    bool all = false;
};
struct Init {
    std::optional<std::string> figma;
    std::string flavor;
};
struct Sync {
    std::optional<std::string> frame, page, node;
    bool force = false, interactive = false, all = false;
};
struct Tree {
    std::string frame;
    std::optional<uint32_t> depth;
    bool verbose = false;
    std::optional<std::string> root;
    bool json = false;
};
struct Extract {
    std::optional<std::string> frame;
};
struct Status {
    bool json = false;
};
struct Show {
    std::string node;
    std::optional<std::string> frame;
    double scale = 2.0;
    bool json = false;
};

using Commands = std::variant<Login, Logout, Init, Sync, Tree, Extract, Status, Show>;

// The sign-in service's domain and default base address.
inline constexpr const char* kSignInDomain = "fenwix.app";
inline constexpr const char* kSignInDefaultBase = "https://fenwix.app";

struct Args {
    Commands command;

    // Parses the process's arguments. Prints and exits the process itself on help,
    // version (status 0) and usage errors (status 2).
    static Args parse(int argc, char** argv);

    // The definition of the whole command line that drives parsing, help and errors;
    // built once, lives for the process. (`command` names the field above.)
    static const ProgramSpec& definition();
};

// Parses `argv` (argv[0] first) without printing or exiting: the Args, or the text
// that Args::parse prints, its stream and its exit status.
std::variant<Args, ParseExit> try_parse(std::span<const std::string> argv, Styling styling = {});

}  // namespace fenwix::cli
