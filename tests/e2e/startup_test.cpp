#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace fenwix::testing {
namespace {

TEST(Startup, StubCommandReportsNotAvailableWithStatusOne) {
    Sandbox sb;
    RunResult r = sb.run({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: The `status` command is not available yet.\n");
}

}  // namespace
}  // namespace fenwix::testing
