// The options of each command as the entry point receives them: one plain record
// per command, fields named after the arguments, defaults already filled in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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
    std::optional<std::string> frame;
    std::optional<std::string> page;
    std::optional<std::string> node;
    bool force = false;
    bool interactive = false;
    bool all = false;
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

}  // namespace fenwix::cli
