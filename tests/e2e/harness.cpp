/*
 * Runs the fenwix binary as a child process inside a throwaway directory tree and captures what it
 * prints. TempDir creates a unique canonical folder and removes it again. Sandbox divides it into
 * a home and a project folder, and its run builds the environment and argument list before handing
 * off to run_process. run_process forks, connects pipes to the child's standard streams, feeds
 * optional input, and drains both output pipes until they close or a deadline passes. It then
 * reaps the child to record its exit status.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fenwix::testing {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "fenwix-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    // Canonical, so tests can compare against paths the program canonicalises.
    path_ = std::filesystem::canonical(tmpl);
}

// Errors are ignored, so a destructor never throws.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Sandbox::Sandbox() : home_(root_.path() / "home"), project_(root_.path() / "project") {
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(project_);
}

// The environment is rebuilt from scratch. HOME points at the sandbox home, PATH falls back to a
// default, and options.env is applied last so it overrides both. argv0 changes only argv[0]; the
// program executed is always fenwix_binary().
RunResult Sandbox::run(const std::vector<std::string>& args, const RunOptions& options) const {
    std::map<std::string, std::string> env;
    const char* path = std::getenv("PATH");
    env["PATH"] = path ? path : "/usr/bin:/bin";
    env["HOME"] = home_.string();
    if (api_base_) env["FENWIX_API_BASE"] = *api_base_;
    for (const auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> argv;
    argv.push_back(options.argv0.value_or(fenwix_binary()));
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(fenwix_binary(), argv, env, options.stdin_text, options.cwd.value_or(project_),
                       options.timeout_seconds, options.standard_error);
}

RunResult run_process(const std::string& program, const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const std::optional<std::string>& stdin_text,
                      const std::filesystem::path& cwd, int timeout_seconds, StandardError standard_error) {
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    // O_CLOEXEC keeps the unused pipe ends from leaking into the program. dup2 clears the flag on
    // the copies placed at 0–2, so those survive exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (stdin_text && ::pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    // Strings and pointer arrays are built before fork, so the child only calls system functions
    // between fork and exec.
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& s : argv_copy) args.push_back(s.data());
    args.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int in_fd = stdin_text ? in_pipe[0] : ::open("/dev/null", O_RDONLY);
        ::dup2(in_fd, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(standard_error == StandardError::into_standard_output ? out_pipe[1] : err_pipe[1], 2);
        // 126 and 127 mark a failed chdir or exec, keeping them apart from the program's own
        // status 1.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (stdin_text) {
        ::close(in_pipe[0]);
        // Small inputs only: the pipe buffer holds them without a reader.
        ssize_t ignored = ::write(in_pipe[1], stdin_text->data(), stdin_text->size());
        (void)ignored;
        ::close(in_pipe[1]);
    }

    RunResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool killed = false;
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        int n = ::poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR are included so a closed pipe is read once more: the read
            // returns 0 or −1, and the pipe is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A signalled child reports 128 plus the signal number, so a run killed with SIGKILL yields
    // 137.
    if (WIFEXITED(wstatus))
        result.status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus))
        result.status = 128 + WTERMSIG(wstatus);
    if (killed) result.err += "\n[harness: killed after timeout]\n";
    return result;
}

std::string fenwix_binary() { return FENWIX_BINARY; }

std::filesystem::path fixtures_dir() { return FENWIX_FIXTURES_DIR; }

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace fenwix::testing
