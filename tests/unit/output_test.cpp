/*
 * Checks Output, which feeds a standard-output sink and a standard-error sink. Partial stdout
 * lines wait, stderr writes follow held stdout, a terminal's live line is erased and redrawn
 * around other lines, hold and Document delay writes, outside control bytes are shown escaped, and
 * the first failed stdout write is kept for finish. Recorder logs every write with its stream tag,
 * so tests check exact order and grouping.
 */
#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/term/output.h"
#include "support/term/style.h"

namespace fenwix::term {
namespace {

// Every write of both streams in order, each tagged with its stream.
struct Recorder {
    std::vector<std::string> writes;
    // Makes the stdout sink fail so finish can be tested.
    bool out_fails = false;
    Output output;

    // Both sinks share the terminal flag; false turns off the live line.
    explicit Recorder(bool terminal = true)
        : output(Sink{[this](std::string_view b) {
                          if (out_fails) {
                              // errno is set before returning false because finish reports the
                              // errno of the failed write.
                              errno = ENOSPC;
                              return false;
                          }
                          writes.push_back("out:" + std::string(b));
                          return true;
                      },
                      terminal},
                 Sink{[this](std::string_view b) {
                          writes.push_back("err:" + std::string(b));
                          return true;
                      },
                      terminal}) {}
};

using Writes = std::vector<std::string>;

TEST(Output, StandardOutputWaitsForTheLineEndOrAFlush) {
    Recorder r;
    r.output.out("Validating Figma token... ");
    EXPECT_EQ(r.writes, Writes{});
    // flush sends the partial line as its own write, so the next line is a separate write.
    r.output.flush();
    r.output.out("{}\n", "OK");
    EXPECT_EQ(r.writes, (Writes{"out:Validating Figma token... ", "out:OK\n"}));
}

TEST(Output, StandardErrorComesAfterWhatStandardOutputHolds) {
    Recorder r;
    r.output.out("  Fetching ");
    r.output.err("  Rate limited — retrying in 5s (attempt 2/4)\n");
    // err first pushed out the held stdout text, keeping the order in which they were written.
    EXPECT_EQ(r.writes, (Writes{"out:  Fetching ", "err:  Rate limited — retrying in 5s (attempt 2/4)\n"}));
}

TEST(Output, LinesGoAboveTheLiveLineWhichIsDrawnAgain) {
    Recorder r;
    int pos = 0;
    // set_live draws at once: \r, the text, then ESC[K. Each later line is preceded by \r ESC[2K
    // and followed by a fresh call, hence pos 1; the live line stays on stderr even around stdout.
    r.output.set_live([&] { return "bar " + std::to_string(pos); });
    pos = 1;
    r.output.err("  ! No node data for Home\n");
    r.output.out("done\n");
    r.output.clear_live();
    r.output.err("after\n");
    EXPECT_EQ(r.writes,
              (Writes{"err:\rbar 0\x1b[K", "err:\r\x1b[2K", "err:  ! No node data for Home\n", "err:\rbar 1\x1b[K",
                      "err:\r\x1b[2K", "out:done\n", "err:\rbar 1\x1b[K", "err:\r\x1b[2K", "err:after\n"}));
}

TEST(Output, NoLiveLineWhenStandardErrorIsNotATerminal) {
    // Not a terminal: set_live and clear_live write nothing.
    Recorder r(false);
    r.output.set_live([] { return std::string("bar"); });
    r.output.err("line\n");
    r.output.clear_live();
    EXPECT_EQ(r.writes, Writes{"err:line\n"});
}

TEST(Output, HeldLinesAreWrittenInOrderWhenTheHoldEnds) {
    Recorder r;
    r.output.hold();
    r.output.out("one\n");
    r.output.err("two\n");
    r.output.paint(Stream::out, "\x1b[2J");  // the picker's own screen is not held
    r.output.out("three\n");
    EXPECT_EQ(r.writes, Writes{"out:\x1b[2J"});
    // release writes held text in arrival order, each on its own stream.
    r.output.release();
    EXPECT_EQ(r.writes, (Writes{"out:\x1b[2J", "out:one\n", "err:two\n", "out:three\n"}));
}

TEST(Output, ADocumentIsWrittenInLargeBlocks) {
    Recorder r;
    {
        Output::Document doc(r.output);
        for (int i = 0; i < 1000; ++i) r.output.out("{\n");
        EXPECT_EQ(r.writes, Writes{});
    }
    ASSERT_EQ(r.writes.size(), 1u);
    // One write: 1000 two-byte lines plus the four-byte "out:" tag.
    EXPECT_EQ(r.writes[0].size(), 4 + 2000u);
}

TEST(Output, EveryPathToTheTerminalShowsOutsideControlsAndKeepsOwnStyling) {
    // ESC, BEL and the UTF-8 form of 0x9B become \x escapes, while colour codes added by
    // style::Style pass through.
    const std::string name =
        "Home\x1b]0;owned\x07\xc2\x9b"
        "2J";
    const std::string line = style::Style().green().apply(name, true) + "\n";
    const std::string shown = "\x1b[32mHome\\x1b]0;owned\\x07\\x9b2J\x1b[0m\n";
    Recorder r;
    r.output.out(line);
    r.output.err(line);
    r.output.hold();
    r.output.out(line);
    r.output.release();
    r.output.set_live([&] { return name; });
    r.output.clear_live();
    r.output.paint(Stream::err, "\x1b[2J" + style::Style().green().apply("painted", true));
    EXPECT_EQ(r.writes,
              (Writes{"out:" + shown, "err:" + shown, "out:" + shown, "err:\rHome\\x1b]0;owned\\x07\\x9b2J\x1b[K",
                      "err:\r\x1b[2K", "err:\x1b[2J\x1b[32mpainted\x1b[0m"}));
}

TEST(Output, AVerbatimDocumentKeepsEveryByteOfStandardOutputOnly) {
    Recorder r;
    const std::string json = "{\"name\": \"\\u001b[2J \xc2\x9b \xff[1m\"}\n";
    {
        // verbatim keeps stdout bytes unchanged, invalid UTF-8 included; stderr is still escaped.
        Output::Document doc(r.output, Output::Content::verbatim);
        r.output.out(json);
        r.output.err("\x1b[2J\n");
    }
    // After the document stdout escapes again, so DEL shows as \x7f.
    r.output.out("\x7f\n");
    EXPECT_EQ(r.writes, (Writes{"out:" + json, "err:\\x1b[2J\n", "out:\\x7f\n"}));
}

TEST(Output, FinishReportsTheFirstFailedWriteOfStandardOutput) {
    Recorder r;
    r.output.out("fine\n");
    EXPECT_EQ(r.output.finish(), std::nullopt);
    r.out_fails = true;
    r.output.out("lost\n");
    r.out_fails = false;
    // After a failed stdout write later ones are dropped, even though the sink works again.
    r.output.out("also dropped\n");
    EXPECT_EQ(r.output.finish(), ENOSPC);
    EXPECT_EQ(r.writes, Writes{"out:fine\n"});
}

TEST(Output, StylingDecisionFollowsTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        bool terminal;
        bool commands, parser, spinner;
    };
    // CLICOLOR=0 or any NO_COLOR, even empty, turns all off; CLICOLOR_FORCE=1 turns all on, off a
    // terminal and over NO_COLOR; CLICOLOR_FORCE=0 acts as unset. On a terminal parser also needs
    // a TERM other than dumb, CI or CLICOLOR=1, and spinner needs a TERM other than dumb.
    const Case cases[] = {
        {{}, false, false, false, false},
        {{{"TERM", "xterm"}}, true, true, true, true},
        {{}, true, true, false, false},  // no TERM: only command text
        {{{"TERM", "dumb"}}, true, true, false, false},
        {{{"TERM", "dumb"}, {"CI", "1"}}, true, true, true, false},
        {{{"CLICOLOR", "1"}}, true, true, true, false},
        {{{"TERM", "xterm"}, {"CLICOLOR", "0"}}, true, false, false, false},
        {{{"TERM", "xterm"}, {"NO_COLOR", ""}}, true, false, false, false},
        {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, true, true, true},
        {{{"TERM", "xterm"}, {"CLICOLOR_FORCE", "0"}}, true, true, true, true},
        {{{"CLICOLOR_FORCE", "0"}}, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Absent names give nullptr like std::getenv; the pointer points into c.env.
        GetEnv getenv = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        std::string label = ::testing::PrintToString(c.env) + (c.terminal ? " tty" : " file");
        EXPECT_EQ(decide_styling(StyleRule::commands, c.terminal, getenv), c.commands) << label;
        EXPECT_EQ(decide_styling(StyleRule::parser, c.terminal, getenv), c.parser) << label;
        EXPECT_EQ(decide_styling(StyleRule::spinner, c.terminal, getenv), c.spinner) << label;
    }
}

}  // namespace
}  // namespace fenwix::term
