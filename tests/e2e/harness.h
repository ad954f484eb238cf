// Runs the built fenwix binary in a sandbox: a fresh temporary HOME and project
// directory, a chosen environment and optional standard input.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fenwix::testing {

struct RunResult {
    std::string out;  // standard output
    std::string err;  // standard error
    int status = -1;  // exit status; 128 + signal number when killed by a signal
};

// Where the program's standard error goes: a pipe of its own (collected in `err`), or
// the pipe of standard output, as `2>&1 | cat` does (everything then lands in `out`).
enum class StandardError { own_pipe, into_standard_output };

struct RunOptions {
    // Extra environment variables (on top of PATH, HOME and, when set, FENWIX_API_BASE).
    std::map<std::string, std::string> env;
    // Written to standard input, then closed; /dev/null when absent.
    std::optional<std::string> stdin_text;
    // Working directory; the sandbox's project directory when absent.
    std::optional<std::filesystem::path> cwd;
    // argv[0]; the binary's path when absent.
    std::optional<std::string> argv0;
    // Killed after this many seconds.
    int timeout_seconds = 60;
    StandardError standard_error = StandardError::own_pipe;
};

// A temporary directory removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class Sandbox {
public:
    Sandbox();
    const std::filesystem::path& home() const { return home_; }
    const std::filesystem::path& project() const { return project_; }
    // Figma's API base for the binary (FENWIX_API_BASE), e.g. "http://127.0.0.1:PORT/v1".
    void set_api_base(std::string base) { api_base_ = std::move(base); }
    const std::optional<std::string>& api_base() const { return api_base_; }

    RunResult run(const std::vector<std::string>& args, const RunOptions& options = {}) const;

private:
    TempDir root_;
    std::filesystem::path home_, project_;
    std::optional<std::string> api_base_;
};

// Runs any program with exactly the given environment.
RunResult run_process(const std::string& program, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const std::optional<std::string>& stdin_text,
                      const std::filesystem::path& cwd, int timeout_seconds,
                      StandardError standard_error = StandardError::own_pipe);

// The path of the fenwix binary under test.
std::string fenwix_binary();

// The folder of real Figma API answers.
std::filesystem::path fixtures_dir();

// Reads a whole file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

}  // namespace fenwix::testing
