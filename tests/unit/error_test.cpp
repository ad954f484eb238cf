#include <gtest/gtest.h>

#include "support/error.h"

namespace fenwix {
namespace {

TEST(ErrorReport, ShapesOfTheCauseChain) {
    struct Case {
        Error error;
        const char* report;
    };
    Case cases[] = {
        {Error("A"), "Error: A\n"},
        {Error("B").context("A"), "Error: A\n\nCaused by:\n    B\n"},
        {Error("C").context("B").context("A"), "Error: A\n\nCaused by:\n    0: B\n    1: C\n"},
        {Error("two\nlines").context("A"), "Error: A\n\nCaused by:\n    two\n    lines\n"},
        {Error("C1\nC2").context("B").context("A"), "Error: A\n\nCaused by:\n    0: B\n    1: C1\n       C2\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.report);
}

TEST(ErrorReport, ContextHelperWrapsOnlyFailures) {
    Result<int> ok = 3;
    EXPECT_EQ(*context(ok, "ignored"), 3);
    Result<int> bad = fail("inner");
    auto wrapped = context(bad, "outer");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().chain(), (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
}  // namespace fenwix
