// The real Figma answers kept beside the repository (../shared/fixtures), for the
// tests that read them. A checkout without that folder skips those tests.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"

// Skips the running test, naming the folder, when the real answers are not there.
// Put it first in the test body.
#define FENWIX_REQUIRE_FIXTURES()                                                                          \
    do {                                                                                                   \
        if (!std::filesystem::is_directory(::fenwix::testing::fixtures_dir())) {                           \
            GTEST_SKIP() << "real Figma answers not found: " << ::fenwix::testing::fixtures_dir().string() \
                         << " does not exist";                                                             \
        }                                                                                                  \
    } while (false)

namespace fenwix::testing {

// One answer file read whole into `out`; a fatal failure when it is missing or empty.
inline void read_fixture(const std::filesystem::path& relative, std::string& out) {
    out = slurp(fixtures_dir() / relative);
    ASSERT_FALSE(out.empty()) << "cannot read " << (fixtures_dir() / relative).string();
}

}  // namespace fenwix::testing
