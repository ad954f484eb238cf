// Helpers of the sign-in and logout tests: the sandbox's global configuration file,
// a check that no secret reached the output, and a fake URL opener.
#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace fenwix::testing {

inline std::filesystem::path config_file(const Sandbox& sb) { return sb.home() / ".fenwix" / "config.toml"; }

inline void write_config(const Sandbox& sb, std::string_view text) {
    std::filesystem::create_directories(config_file(sb).parent_path());
    std::ofstream(config_file(sb), std::ios::binary) << text;
    std::filesystem::permissions(config_file(sb),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

inline std::string read_config(const Sandbox& sb) { return slurp(config_file(sb)); }

// The configuration path as the commands print it.
inline std::string config_path_text(const Sandbox& sb) { return config_file(sb).string(); }

// Fails the test when a secret shows in either stream.
inline void expect_no_secret(std::string_view out, std::string_view err,
                             std::initializer_list<std::string_view> secrets) {
    for (std::string_view s : secrets) {
        EXPECT_EQ(out.find(s), std::string_view::npos) << "standard output shows " << s;
        EXPECT_EQ(err.find(s), std::string_view::npos) << "standard error shows " << s;
    }
}

// A folder holding only a fake `xdg-open` that records its arguments, runs `more`
// (shell lines) and exits with the chosen status. Put alone on PATH, it is the only
// URL opener the binary can find.
class FakeOpener {
public:
    explicit FakeOpener(int exit_status = 0, std::string more = "") {
        std::ofstream(script(), std::ios::binary) << fmt::format(
            "#!/bin/sh\n"
            "for a in \"$@\"; do printf '[%s]' \"$a\" >> '{}'; done\n"
            "printf '\\n' >> '{}'\n"
            "{}"
            "exit {}\n",
            calls_file().string(), calls_file().string(), more, exit_status);
        std::filesystem::permissions(script(), std::filesystem::perms::owner_all);
    }

    // The value for PATH.
    std::string path() const { return dir_.path().string(); }

    // One entry per run, each argument in brackets: "[http://...]".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        std::ifstream in(calls_file());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

private:
    std::filesystem::path script() const { return dir_.path() / "xdg-open"; }
    std::filesystem::path calls_file() const { return dir_.path() / "calls.txt"; }

    TempDir dir_;
};

}  // namespace fenwix::testing
