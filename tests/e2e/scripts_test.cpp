// The set-up scripts, run with stand-ins for the system tools they call.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "e2e/harness.h"

namespace fenwix::testing {
namespace {

void write_tool(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
}

// A PATH holding only bash, grep and stand-ins: an ordinary user, a system on which
// no package is installed, and apt-get that only says how it was called.
struct ToolDir {
    TempDir dir;
    ToolDir() {
        for (const char* tool : {"bash", "grep"}) {
            std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / tool, dir.path() / tool);
        }
        write_tool(dir.path() / "id", "echo 1000");
        write_tool(dir.path() / "dpkg-query", "exit 1");
        write_tool(dir.path() / "apt-get", "echo \"apt-get $1\"");
    }
    RunResult install_deps() const {
        return run_process(std::string(FENWIX_SOURCE_DIR) + "/scripts/install-deps", {"install-deps"},
                           {{"PATH", dir.path().string()}}, std::nullopt, dir.path(), 30);
    }
};

TEST(InstallDeps, WithoutSudoNamesThePackagesAndTheCommandToRun) {
    ToolDir tools;
    RunResult r = tools.install_deps();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("install-deps: these Debian packages are missing: build-essential cmake ninja-build"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("    apt-get update && apt-get install -y --no-install-recommends build-essential cmake"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("command not found"), std::string::npos) << r.err;
}

TEST(InstallDeps, AnOrdinaryUserInstallsThroughSudo) {
    ToolDir tools;
    write_tool(tools.dir.path() / "sudo", "echo sudo; exec \"$@\"");
    RunResult r = tools.install_deps();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "sudo\napt-get update\nsudo\napt-get install\n");
}

}  // namespace
}  // namespace fenwix::testing
