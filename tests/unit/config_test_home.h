// A temporary HOME for configuration tests, restored when the object goes, and
// other things to put where a configuration file belongs.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "e2e/harness.h"

namespace fenwix::testing {

class TempHome {
public:
    TempHome() {
        if (const char* old = std::getenv("HOME")) old_ = old;
        ::setenv("HOME", dir_.path().c_str(), 1);
    }
    ~TempHome() {
        if (old_) {
            ::setenv("HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path config_file() const { return dir_.path() / ".fenwix" / "config.toml"; }

    // Writes the global configuration file, creating ~/.fenwix.
    void write_config(const std::string& text) const {
        std::filesystem::create_directories(config_file().parent_path());
        std::ofstream(config_file(), std::ios::binary) << text;
    }

private:
    TempDir dir_;
    std::optional<std::string> old_;
};

// A FIFO at `path` for as long as the object lives. Should a read of it wait for a
// writer, one comes by after a few seconds and leaves at once, so that the read
// ends with no bytes rather than never.
class Fifo {
public:
    explicit Fifo(std::filesystem::path path) : path_(std::move(path)) {
        ::mkfifo(path_.c_str(), 0600);
        watchdog_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (done_changed_.wait_for(lock, std::chrono::seconds(3), [this] { return done_; })) return;
            int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);  // never waits on Linux
            if (fd >= 0) ::close(fd);
        });
    }
    ~Fifo() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        watchdog_.join();
        ::unlink(path_.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::thread watchdog_;
};

}  // namespace fenwix::testing
