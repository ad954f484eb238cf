#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace fenwix::testing {
namespace {

// The binary run by a shell, so its standard output can be pointed anywhere.
RunResult run_in_shell(const std::string& script) {
    Sandbox sb;
    return run_process("/bin/sh", {"sh", "-c", script, "sh", fenwix_binary()}, {{"HOME", sb.home().string()}},
                       std::nullopt, sb.project(), 30);
}

TEST(Startup, OutputThatCannotBeWrittenFailsWithOneLine) {
    struct Case {
        std::string script;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"\"$1\" --help > /dev/full", "fenwix: write error: No space left on device\n", 1},
        {"\"$1\" --version >&-", "fenwix: write error: Bad file descriptor\n", 1},
        // A usage error writes nothing to standard output: its status stands.
        {"\"$1\" --bogus > /dev/full 2>/dev/null; echo $? >&2", "2\n", 0},
        {"\"$1\" --version > /dev/null", "", 0},
    };
    for (const auto& c : cases) {
        RunResult r = run_in_shell(c.script);
        EXPECT_EQ(r.err, c.err) << c.script;
        EXPECT_EQ(r.status, c.status) << c.script;
    }
}

}  // namespace
}  // namespace fenwix::testing
