/*
 * Checks how a progress line is rendered from a template and how ProgressBar writes it to stderr.
 * Render tests call render_progress through line; bar tests capture both streams on a terminal and
 * off one.
 */
#include <string>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "support/term/progress.h"
#include "support/term/visible.h"

namespace fenwix::term {
namespace {

const ProgressStyle kSync{"{spinner:.green} [{bar:30}] {pos}/{len} {msg}", "=> "};

// max_width 0 means no cut, as the first render test shows.
std::string line(uint64_t pos, uint64_t len, std::string msg = "", size_t max_width = 0, size_t frame = 0,
                 bool styled = false) {
    return render_progress(kSync, ProgressState{pos, len, std::move(msg), frame, styled, max_width});
}

// Filled cells are pos*30/len rounded down, then a head unless full: 1/4 gives 7, 2/3 gives 20,
// 1/61 gives 0 so only the head shows. Pos 0 draws no head.
TEST(ProgressRender, BarFillsWithAHeadUntilItIsFull) {
    EXPECT_EQ(line(0, 4, "fetching 4 nodes..."), "⠋ [                              ] 0/4 fetching 4 nodes...");
    EXPECT_EQ(line(1, 4), "⠋ [=======>                      ] 1/4 ");
    EXPECT_EQ(line(1, 3), "⠋ [==========>                   ] 1/3 ");
    EXPECT_EQ(line(2, 3), "⠋ [====================>         ] 2/3 ");
    EXPECT_EQ(line(4, 4), "⠋ [==============================] 4/4 ");
    EXPECT_EQ(line(1, 61), "⠋ [>                             ] 1/61 ");
}

TEST(ProgressRender, SpinnerTurnsAndIsGreenOnlyWhenStyled) {
    // The spinner glyph is three bytes of UTF-8; frame 10 matches frame 0.
    EXPECT_EQ(line(0, 1, "", 0, 1).substr(0, 3), "⠙");
    EXPECT_EQ(line(0, 1, "", 0, 10).substr(0, 3), "⠋");
    EXPECT_EQ(terminal_text(line(0, 1, "m", 0, 0, true), Controls::shown),
              "\x1b[32m⠋\x1b[0m [                              ] 0/1 m");
}

TEST(ProgressRender, MessageIsCutToTheTerminalWidth) {
    // 40 characters before the message.
    EXPECT_EQ(line(0, 10, "fetching images...", 45), "⠋ [                              ] 0/10 fetch");
    EXPECT_EQ(line(0, 10, "fetching images...", 40), "⠋ [                              ] 0/10 ");
    // Narrower than the bar: the line is cut, never wrapped, and the colour goes with the cut.
    EXPECT_EQ(line(5, 10, "fetching images...", 20, 0, true), "⠋ [===============> ");
    EXPECT_EQ(line(0, 10, "fetching images...", 200), "⠋ [                              ] 0/10 fetching images...");
}

TEST(ProgressBar, LinesGoAboveTheBarWhichIsClearedAtTheEnd) {
    fenwix::testing::CapturedOutput captured(/*terminal=*/true);
    {
        ProgressBar bar(2, kSync, captured.output);
        bar.set_message("fetching 2 nodes...");
        bar.println(BarLine::progress, "  → Home (3 nodes, 0 sections)");
        bar.inc();
        bar.finish_and_clear();
        // finish_and_clear sets the position to the length although inc ran once.
        EXPECT_EQ(bar.position(), 2u);
    }
    const std::string& err = captured.err;
    EXPECT_NE(err.find("] 0/2 fetching 2 nodes..."), std::string::npos) << err;
    EXPECT_NE(err.find("\r\x1b[2K  → Home (3 nodes, 0 sections)\n\r"), std::string::npos) << err;
    EXPECT_NE(err.find("] 1/2 fetching 2 nodes..."), std::string::npos) << err;
    // The last thing written erases the bar's line.
    EXPECT_TRUE(err.ends_with("\r\x1b[2K")) << err;
    EXPECT_EQ(captured.out, "");
}

TEST(ProgressBar, WhenStandardErrorIsNotATerminalOnlyWarningsShowAsPlainLines) {
    fenwix::testing::CapturedOutput captured(/*terminal=*/false);
    {
        ProgressBar bar(3, kSync, captured.output);
        bar.set_message("fetching 3 nodes...");
        bar.println(BarLine::warning, "  ! No node data for Home");
        bar.inc();
        bar.println(BarLine::progress, "  → About (3 nodes, 0 sections)");
        bar.inc();
        bar.println(BarLine::warning, "  ! Failed to download image: gone");
        bar.finish_and_clear();
    }
    // Off a terminal no bar is drawn and progress lines are dropped.
    EXPECT_EQ(captured.err, "  ! No node data for Home\n  ! Failed to download image: gone\n");
    EXPECT_EQ(captured.out, "");
}

}  // namespace
}  // namespace fenwix::term
