// A temporary HOME for configuration tests, restored when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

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

}  // namespace fenwix::testing
