/*
 * Opens a web address in the user's browser by starting known opener programs in turn until one
 * accepts it. open_url first checks that the address is plain http or https. It then builds the
 * opener list, with wslview first when the kernel reports WSL. try_opener spawns each one in its
 * own session with null standard streams and waits up to five seconds. An opener still running at
 * that deadline counts as success; a missing program, a nonzero exit or a signal moves on to the
 * next, and the failures are joined into the final error.
 */
#include "support/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/term/visible.h"

// The process environment, handed unchanged to each opener.
extern char** environ;

namespace fenwix::browser {
namespace {

// How long an opener may run before it counts as having opened the address: some
// fall back to running a browser in the foreground until it is closed.
constexpr auto kOpenerPatience = std::chrono::seconds(5);

// Holds the spawn file actions and attributes for one spawn and destroys them when it leaves
// scope. Copying is deleted so the two C objects are never destroyed twice.
struct SpawnSetup {
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;

    SpawnSetup() {
        posix_spawn_file_actions_init(&files);
        for (int fd : {0, 1, 2}) {
            // All three standard streams go to /dev/null, stdin opened read-only and the others
            // write-only, so an opener's messages never mix into this program's output.
            posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        posix_spawnattr_init(&attributes);
        // Its own session: no terminal of ours to read, and Ctrl-C at our prompt
        // does not reach a browser it started.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        // These signals are reset to their default action in the child, even where this process
        // ignores them. The empty mask set next leaves none of them blocked.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH}) sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Runs one opener; nothing when it took the address, else what happened.
std::optional<std::string> try_opener(std::vector<std::string> argv) {
    std::vector<char*> args;
    // args points into the strings of argv, which this function owns by value, so the pointers
    // stay valid for the whole call.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    SpawnSetup setup;
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &setup.files, &setup.attributes, args.data(), environ);
    // posix_spawnp returns ENOENT when the program is not found on PATH. That case is reported as
    // not found so the caller goes on to the next opener.
    if (rc == ENOENT) return "not found";
    if (rc != 0) return fmt::format("could not be started: {}", fs::os_error_text(rc));

    const auto deadline = std::chrono::steady_clock::now() + kOpenerPatience;
    int status = 0;
    // Polls every 10 ms with WNOHANG instead of blocking, so an opener that stays in the
    // foreground is left running once the deadline passes. waitpid returning 0 means the child is
    // still running and simply falls through to the deadline check; EINTR retries.
    while (true) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return fmt::format("could not be waited for: {}", fs::os_error_text(errno));
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::nullopt;
        return fmt::format("exited with status {}", WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return fmt::format("was ended by signal {}", WTERMSIG(status));
    return "ended abnormally";
}

bool mentions_wsl(const std::filesystem::path& file) {
    auto text = fs::read_file(file, fs::kMiB);
    if (!text) return false;
    std::string lower;
    // Folds only ASCII capitals, so Microsoft and WSL match in any case. At most fs::kMiB of the
    // file is read, and an unreadable file counts as no mention.
    for (char c : *text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("microsoft") != std::string::npos || lower.find("wsl") != std::string::npos;
}

bool has_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // prefix must already be lower case, since only the characters of text are folded.
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool openable(std::string_view url) {
    // Besides the scheme check, a newline or tab is refused, and so is any address that
    // term::visible would change.
    return (has_prefix_ignoring_case(url, "http://") || has_prefix_ignoring_case(url, "https://")) &&
           url.find_first_of("\n\t") == std::string_view::npos && term::visible(url) == url;
}

bool running_under_wsl() { return mentions_wsl("/proc/sys/kernel/osrelease") || mentions_wsl("/proc/version"); }

Result<> open_url(std::string_view url) {
    // An opener takes more than web addresses (files, other programs' schemes), and a
    // control character has no place in an address.
    if (!openable(url)) return fail("the address is not a plain http or https address, so no URL opener was started");
    std::vector<std::vector<std::string>> openers;
    const std::string address(url);
    // Under WSL, wslview is tried before the Linux openers, which follow in this fixed order; the
    // first one that succeeds ends the loop.
    if (running_under_wsl()) openers.push_back({"wslview", address});
    openers.push_back({"xdg-open", address});
    openers.push_back({"gio", "open", address});
    openers.push_back({"gnome-open", address});
    openers.push_back({"kde-open", address});

    std::string tried;
    for (auto& argv : openers) {
        std::string name = argv[0];
        // argv is moved into try_opener, so the program name is copied out beforehand for the
        // message.
        auto failure = try_opener(std::move(argv));
        if (!failure) return {};
        if (!tried.empty()) tried += ", ";
        // With two failures the error reads, for example, "no URL opener took the address
        // (xdg-open not found, gio exited with status 2)".
        tried += fmt::format("{} {}", name, *failure);
    }
    return fail(fmt::format("no URL opener took the address ({})", tried));
}

}  // namespace fenwix::browser
