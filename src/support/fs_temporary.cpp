// Temporary files beside the files they replace: locked while they are written,
// removed by an ending signal, and swept up when a killed run left them behind.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/fs_internal.h"

namespace fenwix::fs {
namespace {

// What the signal handler may touch: plain data in fixed places, nothing allocated.
// A file whose path does not fit, or one beyond the slots, is still written; only a
// signal would then leave it for the next sweep.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSlots = 16;
constexpr size_t kPathRoom = 4096;

enum SlotState : int { kFree, kFilling, kLive };

struct Slot {
    std::atomic<int> state{kFree};
    char path[kPathRoom];
};

Slot g_slots[kSlots];
struct sigaction g_previous[std::size(kEndingSignals)];
std::atomic<bool> g_installed{false};
volatile std::sig_atomic_t g_chained = 0;

void on_ending_signal(int sig) {
    const int saved_errno = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load(std::memory_order_acquire) == kLive) ::unlink(slot.path);
    }
    // Then what was there before (raw mode putting the terminal back, or the default
    // action). Should that lead back here, the default action ends the round.
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (kEndingSignals[i] != sig) continue;
        if (g_chained) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(sig, &plain, nullptr);
        } else {
            ::sigaction(sig, &g_previous[i], nullptr);
        }
    }
    g_chained = 1;
    ::raise(sig);
    errno = saved_errno;
}

void install_handler_once() {
    if (g_installed.exchange(true)) return;
    struct sigaction ours {};
    ours.sa_handler = on_ending_signal;
    sigemptyset(&ours.sa_mask);
    for (int sig : kEndingSignals) sigaddset(&ours.sa_mask, sig);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
        ::sigaction(kEndingSignals[i], nullptr, &g_previous[i]);
        // An ignored signal (nohup, a background job) stays ignored.
        if (!(g_previous[i].sa_flags & SA_SIGINFO) && g_previous[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kEndingSignals[i], &ours, nullptr);
    }
}

// A slot holding the path, not yet one the handler removes; -1 when none is free.
int claim_slot(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() >= kPathRoom) return -1;
    for (size_t i = 0; i < kSlots; ++i) {
        int expected = kFree;
        if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
        std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
        return static_cast<int>(i);
    }
    return -1;
}

void set_slot(int slot, SlotState state) {
    if (slot >= 0) g_slots[slot].state.store(state, std::memory_order_release);
}

// The ending signals held back for the life of the object: one that comes between a
// file's creation and its slot's mark is handled after the mark.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : kEndingSignals) sigaddset(&ending, sig);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

private:
    sigset_t previous_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the entry of `dir_fd` when it is a regular file whose lock can be taken:
// the lock of a writer goes with its process, so a file nobody holds is one a
// killed run left, whatever its number says.
bool remove_if_stale(int dir_fd, const char* name) {
    int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat held {
    }, there{};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, name, &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, there)) {
        removed = ::unlinkat(dir_fd, name, 0) == 0;
    }
    ::close(fd);
    return removed;
}

// The process id of a name "<name>.tmp-<digits>", as TemporaryFile names its files
// (0 for a number no process can have); nothing for any other name.
std::optional<pid_t> temporary_owner(std::string_view name) {
    size_t mark = name.rfind(".tmp-");
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    std::string_view digits = name.substr(mark + 5);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    pid_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    return error == std::errc() && end == digits.data() + digits.size() ? pid : 0;
}

bool is_running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

namespace internal {

void remove_stale_temporaries_in(const std::filesystem::path& dir) {
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        // The process its name gives, if running, may be a writer that takes no lock.
        auto owner = temporary_owner(entry->d_name);
        if (owner && !is_running(*owner)) remove_if_stale(::dirfd(listing), entry->d_name);
    }
    ::closedir(listing);
}

}  // namespace internal

TemporaryFile::TemporaryFile(std::filesystem::path path, int fd, int lock_fd, int slot)
    : path_(std::move(path)), fd_(fd), lock_fd_(lock_fd), slot_(slot) {}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      lock_fd_(std::exchange(other.lock_fd_, -1)),
      slot_(std::exchange(other.slot_, -1)) {
    other.path_.clear();
}

TemporaryFile::~TemporaryFile() { discard(); }

Result<TemporaryFile> TemporaryFile::create(const std::filesystem::path& target, const std::filesystem::path& shown,
                                            unsigned mode) {
    std::filesystem::path tmp = target;
    tmp += fmt::format(".tmp-{}", ::getpid());
    install_handler_once();
    const int slot = claim_slot(tmp);
    // A few rounds: one for a stale file in the way, others for a sweep of another
    // run that took the new file before it was locked.
    for (int round = 0; round < 4; ++round) {
        int fd, err;
        {
            EndingSignalsHeld held;
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            err = errno;
            if (fd >= 0) set_slot(slot, kLive);
        }
        if (fd < 0) {
            if (err == EEXIST && remove_if_stale(AT_FDCWD, tmp.c_str())) continue;
            set_slot(slot, kFree);
            return fail(internal::path_error(err, shown));
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
        struct stat mine {
        }, there{};
        if (::fstat(fd, &mine) != 0 || ::lstat(tmp.c_str(), &there) != 0 || !same_file(mine, there)) {
            set_slot(slot, kFilling);
            ::close(fd);
            continue;
        }
        int lock_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0) {
            err = errno;
            ::unlink(tmp.c_str());
            set_slot(slot, kFree);
            ::close(fd);
            return fail(os_error_text(err));
        }
        return TemporaryFile(std::move(tmp), fd, lock_fd, slot);
    }
    set_slot(slot, kFree);
    return fail(internal::path_error(EEXIST, shown));
}

Result<> TemporaryFile::close() {
    int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return fail(os_error_text(errno));
    return {};
}

Result<> TemporaryFile::rename_over(const std::filesystem::path& target, const std::filesystem::path& shown) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return fail(internal::path_error(errno, shown));
    path_.clear();
    release();
    return {};
}

void TemporaryFile::discard() noexcept {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
    release();
}

void TemporaryFile::release() noexcept {
    set_slot(std::exchange(slot_, -1), kFree);
    if (lock_fd_ >= 0) ::close(std::exchange(lock_fd_, -1));
}

}  // namespace fenwix::fs
