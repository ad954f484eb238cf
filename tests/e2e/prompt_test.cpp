/*
 * These tests run a probe program on a pseudo-terminal to check the text, password and
 * single-choice prompts. Each test starts a PtySession running the probe, types keys, waits for
 * text on the emulated screen, then checks the final screen, the exit status and the terminal
 * modes left behind. A failed wait_for ends the test with the screen printed, so the later exact
 * checks never run on a half-drawn screen.
 */
#include <csignal>

#include <gtest/gtest.h>

#include "e2e/pty.h"

namespace fenwix::testing {
namespace {

// Setting program makes the session run the probe in place of the fenwix binary that PtySession
// runs by default.
PtyOptions probe(PtyOptions options = {}) {
    options.program = FENWIX_PROMPT_PROBE;
    return options;
}

TEST(Prompts, TextInputAsksAgainOnAnEmptyAnswerAndShowsWhatIsTyped) {
    Sandbox sb;
    PtySession pty(sb, {"input", "Figma file URL or key"}, probe());
    ASSERT_TRUE(pty.wait_for("Figma file URL or key:")) << pty.screen();
    pty.type("\r");
    // \x7f is Backspace, so the x is erased and the field reads "abc".
    pty.type("abcx\x7f");
    ASSERT_TRUE(pty.wait_for("Figma file URL or key: abc")) << pty.screen();
    pty.type("d\r");
    ASSERT_TRUE(pty.wait_for("answer: [abcd]")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
    // Only one prompt line remains, so asking again after the empty answer redraws on the same
    // line and does not add a new one.
    EXPECT_EQ(pty.screen(), "Figma file URL or key: abcd\nanswer: [abcd]");
}

TEST(Prompts, HiddenEntryShowsNothingOfTheToken) {
    Sandbox sb;
    PtySession pty(sb, {"password", "Figma PAT"}, probe());
    ASSERT_TRUE(pty.wait_for("Figma PAT:")) << pty.screen();
    pty.type("\r");  // empty: asked again
    pty.type("figd_secret\r");
    ASSERT_TRUE(pty.wait_for("answer: [figd_secret]")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
    // Nothing typed is shown after the prompt, not even masking characters.
    EXPECT_EQ(pty.screen(), "Figma PAT:\nanswer: [figd_secret]");
}

TEST(Prompts, SingleChoiceMovesWithArrowsAndJKAndEchoesTheAnswer) {
    Sandbox sb;
    PtySession pty(sb, {"select", "Which account?"}, probe());
    ASSERT_TRUE(pty.wait_for("> alpha")) << pty.screen();
    EXPECT_EQ(pty.screen(), "Which account?:\n> alpha\n  beta\n  gamma");
    pty.type("\x1b[B");  // down
    ASSERT_TRUE(pty.wait_for("> beta")) << pty.screen();
    pty.type("j");
    ASSERT_TRUE(pty.wait_for("> gamma")) << pty.screen();
    pty.type("jk");    // wraps to alpha, then back to gamma
    pty.type("\x1b");  // Esc: no way out without a choice
    pty.type("q");
    pty.type("k\r");
    // The moves go alpha, beta, gamma, then alpha (j wraps) and gamma (k); Esc and q change
    // nothing; the last k lands on beta, index 1 of alpha, beta, gamma.
    ASSERT_TRUE(pty.wait_for("picked: 1")) << pty.screen();
    EXPECT_EQ(pty.wait_exit(), 0);
    // After the answer, the list is gone and only the prompt line with the chosen item is left.
    EXPECT_EQ(pty.screen(), "Which account?: beta\npicked: 1");
    EXPECT_TRUE(pty.terminal_sane());
}

TEST(Prompts, RefuseWhenStandardErrorIsNotATerminal) {
    Sandbox sb;
    PtyOptions options;
    // Standard error goes to a pipe that err() reads, while input and output stay on the terminal.
    options.stderr_on_pty = false;
    for (const char* kind : {"input", "password", "select"}) {
        PtySession pty(sb, {kind, "Figma PAT"}, probe(options));
        EXPECT_EQ(pty.wait_exit(), 1) << kind;
        EXPECT_EQ(pty.err(), "Error: The prompt \"Figma PAT\" needs a terminal, but standard error is not one.\n")
            << kind;
    }
}

TEST(Prompts, CtrlCAndTerminatingSignalsLeaveTheTerminalSane) {
    Sandbox sb;
    {
        PtySession pty(sb, {"password", "Figma PAT"}, probe());
        ASSERT_TRUE(pty.wait_for("Figma PAT:"));
        pty.type("abc\x03");
        // wait_exit reports death by a signal as 128 plus its number, so this holds whether the
        // probe is killed by SIGINT or exits with that code itself.
        EXPECT_EQ(pty.wait_exit(), 128 + SIGINT);
        EXPECT_TRUE(pty.terminal_sane());
    }
    {
        PtySession pty(sb, {"select", "Which account?"}, probe());
        ASSERT_TRUE(pty.wait_for("> alpha"));
        pty.signal(SIGTERM);
        EXPECT_EQ(pty.wait_exit(), 128 + SIGTERM);
        EXPECT_TRUE(pty.terminal_sane());
    }
}

}  // namespace
}  // namespace fenwix::testing
