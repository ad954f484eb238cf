// Runs the fenwix binary on a pseudo-terminal: keys are typed into it and its screen
// is read back through a terminal emulator (libvterm), as a user would see it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/harness.h"

namespace fenwix::testing {

struct PtyOptions {
    RunOptions run;  // environment, working directory (stdin_text is not used)
    // The program to run; the fenwix binary when absent.
    std::optional<std::string> program;
    int rows = 24;
    int columns = 100;
    // Which standard streams are the terminal; the others are pipes (standard input
    // from /dev/null), whose output is collected.
    bool stdin_on_pty = true;
    bool stdout_on_pty = true;
    bool stderr_on_pty = true;
};

// One cell's look, as far as the emulator keeps it.
struct CellLook {
    bool bold = false;
    bool dim = false;
    bool italic = false;
    bool underline = false;
    bool reverse = false;
    std::optional<int> foreground;  // palette index; nothing for the default colour
};

class PtySession {
public:
    PtySession(const Sandbox& sandbox, const std::vector<std::string>& args, PtyOptions options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Sends bytes as typed keys ("\r" for enter, "\x1b[B" for the down arrow).
    void type(std::string_view keys);

    // Reads the program's output until the screen shows `text` (anywhere); false after
    // the time-out or when the program ended without showing it.
    bool wait_for(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reads until `text` is no longer on the screen.
    bool wait_gone(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Waits for the program to end and returns its exit status (128 + signal when
    // killed by one); -1 after the time-out (the program is then killed).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // The screen's rows, trailing blanks removed.
    std::vector<std::string> rows() const;
    // The rows joined with "\n", trailing empty rows removed.
    std::string screen() const;
    // The row and column of the first occurrence of `text`, if it is on the screen.
    std::optional<std::pair<int, int>> find(std::string_view text) const;
    CellLook look_at(int row, int column) const;
    // The look of the first character of `text` where the screen first shows it; when
    // it is not on the screen, a test failure and the plain look.
    CellLook look_of(std::string_view text) const;
    // The cursor's row and column.
    std::pair<int, int> cursor() const;
    // False while the program keeps the cursor hidden.
    bool cursor_visible() const;
    // The window title the program set; empty when it set none.
    const std::string& title() const;

    // The rows that left the main screen, oldest first: those scrolled off its top and,
    // as terminals that keep cleared screens in their scroll-back do, the rows of every
    // main screen cleared whole (without its trailing empty rows). The alternate screen
    // of full-screen programs leaves nothing here, as in terminals. With screen(), the
    // whole story of the main screen in order.
    const std::vector<std::string>& history() const;

    // True when the terminal is back in its usual mode: echo and line editing on.
    bool terminal_sane() const;

    // Changes the terminal's size (the program gets SIGWINCH).
    void resize(int rows, int columns);
    // Sends a signal to the program.
    void signal(int sig);

    // What went to standard output or standard error when they were not the terminal.
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads whatever is ready within `wait`; false when nothing more can come.
    bool pump(std::chrono::milliseconds wait);

    struct Emulator;
    std::unique_ptr<Emulator> vt_;
    int master_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    int pid_ = -1;
    std::optional<int> status_;
    std::string out_, err_;
};

}  // namespace fenwix::testing
