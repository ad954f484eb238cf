// The set-up scripts, run with stand-ins for the system tools they call.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

// scripts/run in a project folder of its own, beside an install-deps that finds
// everything installed, with a cmake first on PATH that says how it was called, makes
// what a configure makes (build.ninja and a fenwix that names its arguments) and
// talks as cmake and ninja do. FAIL_CONFIGURE and WORK_TO_DO change its answers.
struct RunScript {
    TempDir root, tools;
    RunScript() {
        std::filesystem::create_directories(root.path() / "scripts");
        std::filesystem::copy_file(std::string(FENWIX_SOURCE_DIR) + "/scripts/run", root.path() / "scripts" / "run");
        write_tool(root.path() / "scripts" / "install-deps", "exit 0");
        write_tool(tools.path() / "cmake", R"(echo "cmake $1" >> "$CALLS"
if [ "$1" = -S ]; then
  echo "-- Configuring done"
  if [ -n "$FAIL_CONFIGURE" ]; then echo "CMake Error: no compiler"; exit 1; fi
  mkdir -p "$4" && : > "$4/build.ninja"
  printf '#!/bin/sh\necho "fenwix $*"\n' > "$4/fenwix" && chmod +x "$4/fenwix"
  echo "-- Build files have been written to: $4"
else
  echo "[0/2] Re-checking globbed directories..."
  if [ -n "$WORK_TO_DO" ]; then echo "[1/2] Building CXX object main.cpp.o"; exit 0; fi
  echo "ninja: no work to do."
fi)");
    }
    RunResult run(std::map<std::string, std::string> env = {}) const {
        env["PATH"] = tools.path().string() + ":" + std::getenv("PATH");
        env["CALLS"] = (tools.path() / "calls").string();
        return run_process((root.path() / "scripts" / "run").string(), {"run", "--version"}, env, std::nullopt,
                           root.path(), 30);
    }
    std::string calls() const { return slurp(tools.path() / "calls"); }
};

TEST(RunScript, ConfiguresOnceAndSaysNothingWhenThereIsNothingToBuild) {
    RunScript script;
    RunResult first = script.run();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "fenwix --version\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(script.calls(), "cmake -S\ncmake --build\n");

    RunResult second = script.run();
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "fenwix --version\n");
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(script.calls(), "cmake -S\ncmake --build\ncmake --build\n");

    // A build with work to do shows its steps.
    RunResult third = script.run({{"WORK_TO_DO", "1"}});
    EXPECT_EQ(third.status, 0) << third.err;
    EXPECT_EQ(third.err, "[1/2] Building CXX object main.cpp.o\n");
}

TEST(RunScript, AFailedConfigureShowsWhatCMakeSaidAndRunsNothing) {
    RunScript script;
    RunResult r = script.run({{"FAIL_CONFIGURE", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "-- Configuring done\nCMake Error: no compiler\n");
    EXPECT_EQ(script.calls(), "cmake -S\n");
}

}  // namespace
}  // namespace fenwix::testing
