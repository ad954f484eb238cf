// A small table-driven command-line parser: one program with subcommands, each with
// switches, options and positionals; it renders its own help and usage errors.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenwix::cli {

enum class ArgKind { Switch, Option, Positional };
enum class ValueKind { Text, U32, F64 };

// One argument of a command. Its value name (`<DEPTH>`) is the id in upper case.
struct ArgSpec {
    std::string id;
    ArgKind kind = ArgKind::Switch;
    char short_name = 0;    // 0 when the argument has no one-letter form
    std::string long_name;  // without "--"; empty for positionals
    ValueKind value = ValueKind::Text;
    bool required = false;  // positionals only
    std::optional<std::string> default_value;
    std::string help;
};

struct CommandSpec {
    std::string name;
    std::string about;
    std::vector<ArgSpec> args;
};

// The whole command line: a name, a version, an about text and its commands, in
// the order of the help listing. A command word is required.
struct ProgramSpec {
    std::string name;
    std::string version;
    std::string about;
    std::vector<CommandSpec> commands;
};

using Value = std::variant<bool, std::string, uint32_t, double>;

// A successful parse: the chosen command and one value per argument of it, in the
// order of its descriptions; absent only for options and positionals without a default that
// were not given (switches are always present).
struct Matches {
    const CommandSpec* command = nullptr;
    std::vector<std::optional<Value>> values;

    // The value of the argument with this id; the id must exist in the command.
    bool flag(std::string_view id) const;
    std::optional<std::string> text(std::string_view id) const;
    std::optional<uint32_t> u32(std::string_view id) const;
    std::optional<double> f64(std::string_view id) const;

private:
    const std::optional<Value>& at(std::string_view id) const;
};

// What the parser prints instead of returning: help or version (stdout, status 0) or
// a usage error (stderr, status 2).
struct ParseExit {
    std::string text;
    int fd = 1;  // 1 for standard output, 2 for standard error
    int status = 0;
};

// Whether output to each stream is styled.
struct Styling {
    bool out = false;
    bool err = false;
};

// Parses `argv` (argv[0] first, naming the program in usage lines) against `def`.
// Returns the matches, or the text to print and the exit status.
std::variant<Matches, ParseExit> parse(const ProgramSpec& def, std::span<const std::string> argv, Styling styling);

// The styling decision for the parser's output on `fd` (term::StyleRule::parser).
bool styling_for(int fd);

}  // namespace fenwix::cli
