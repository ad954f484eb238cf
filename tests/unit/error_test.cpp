/*
 * Tests the error type and its report. Each context call wraps the error in a new outer sentence.
 * error_report prints the outermost sentence on the Error line and the rest under "Caused by",
 * numbered only when there are two or more. Exit-status errors that ask for no report, and the
 * runtime's fatal report text, are checked as well.
 */
#include <gtest/gtest.h>

#include "support/error.h"
#include "support/runtime.h"

namespace fenwix {
namespace {

// A single cause is indented four spaces and unnumbered. Later lines of a multi-line cause line up
// under its text, seven spaces in after a "1: " prefix.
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

// context leaves a success untouched and, on failure, puts its sentence at the front of the chain.
TEST(ErrorReport, ContextHelperWrapsOnlyFailures) {
    Result<int> ok = 3;
    EXPECT_EQ(*context(ok, "ignored"), 3);
    Result<int> bad = fail("inner");
    auto wrapped = context(bad, "outer");
    ASSERT_FALSE(wrapped);
    EXPECT_EQ(wrapped.error().chain(), (std::vector<std::string>{"outer", "inner"}));
}

// exit_with gives an error carrying the chosen status that asks not to be printed. A plain error
// has status 1 and is printed.
TEST(ErrorReport, OwnExitStatusAsksForNoReport) {
    Result<> gate = exit_with(2);
    ASSERT_FALSE(gate);
    EXPECT_EQ(gate.error().status(), 2);
    EXPECT_FALSE(gate.error().reported());
    Error plain("A");
    EXPECT_EQ(plain.status(), 1);
    EXPECT_TRUE(plain.reported());
    // A context sentence keeps the ending.
    Error wrapped = Error::exit_status(1).context("init");
    EXPECT_FALSE(wrapped.reported());
}

// The position comes from source_location, so the expected text follows this line wherever it
// moves. A given backtrace replaces the FENWIX_BACKTRACE hint and loses its trailing blank line.
TEST(RuntimeFailure, ReportNamesTheFailedCheckAndHowToGetABacktrace) {
    const auto where = std::source_location::current();
    const std::string position =
        "tests/unit/error_test.cpp:" + std::to_string(where.line()) + ":" + std::to_string(where.column());
    EXPECT_EQ(runtime::fatal_report("Too many open files (os error 24)", where, std::nullopt),
              "thread 'main' panicked at " + position +
                  ":\nFailed building the Runtime: Too many open files (os error 24)\n"
                  "note: run with `FENWIX_BACKTRACE=1` environment variable to display a backtrace\n");
    // Asked for, the backtrace takes the hint's place.
    EXPECT_EQ(runtime::fatal_report("x", where, "   0: main\n   1: start\n\n"),
              "thread 'main' panicked at " + position +
                  ":\nFailed building the Runtime: x\nstack backtrace:\n   0: main\n   1: start\n");
}

}  // namespace
}  // namespace fenwix
