/*
 * PtySession runs a program on a pseudo-terminal and feeds what it prints into an emulated screen,
 * so tests can read rows, cell styles, the cursor, the title and the scrolled-off history.
 * Standard input, output and error can each be moved off the terminal onto /dev/null or a pipe.
 * pump is the only place that reads the terminal and the pipes and the only place that reaps the
 * child; wait_for, wait_gone, wait_exit and type all call it in a loop. The emulator's replies to
 * the program's queries are written back to the terminal's master side, and the destructor kills a
 * child that has not been reaped.
 */
#include "e2e/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

#include <vterm.h>

#include <gtest/gtest.h>

#include "support/unicode.h"

namespace fenwix::testing {

namespace {

// A row of cells as text, trailing blanks removed.
std::string cells_text(const VTermScreenCell* cells, int columns) {
    // An empty cell counts as a blank, and the cell after a double-width character is skipped, so
    // each character shows once in the text.
    std::string line;
    for (int c = 0; c < columns; ++c) {
        const VTermScreenCell& cell = cells[c];
        if (cell.chars[0] == 0) {
            line += ' ';
        } else {
            // A cell holds a base character plus any combining characters, up to libvterm's limit
            // per cell.
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k]; ++k)
                unicode::append_utf8(line, cell.chars[k]);
        }
        if (cell.width == 2) ++c;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace

// libvterm keeps no dimmed (faint) cells and forgets a screen once it is cleared. So
// the program's bytes first go through a parser of our own, which hands the stream on
// to the terminal as it came, with two additions: after every style change it selects
// font 1 while faint is on and font 0 otherwise (the programs use no fonts), so a
// cell's font tells whether it is dimmed; and before a whole-screen clear of the main
// screen it copies the screen's rows into the history (the alternate screen, as in
// terminals, leaves nothing there).
struct PtySession::Emulator {
    VTerm* vt = nullptr;      // the terminal
    VTerm* reader = nullptr;  // reads the program's bytes before the terminal does
    VTermScreen* screen = nullptr;
    // The current size; resize updates it, and row_text and keep_screen read this many rows and
    // columns.
    int rows = 0, columns = 0;
    // Whether the style in force is faint, carried from one style sequence to the next.
    bool faint = false;
    bool cursor_visible = true;
    bool alternate_screen = false;
    std::string title;
    // Rows scrolled off the top of the main screen, plus copies of whole screens taken just before
    // they were cleared.
    std::vector<std::string> history;

    Emulator(int r, int c) : rows(r), columns(c) {
        vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_set_callbacks(screen, &kScreenCallbacks, this);
        vterm_screen_reset(screen, 1);
        // Only the reader's parser callbacks are used; its size has no effect on the screen the
        // tests read.
        reader = vterm_new(rows, columns);
        vterm_set_utf8(reader, 1);
        vterm_parser_set_callbacks(reader, &kReaderCallbacks, this);
    }
    ~Emulator() {
        vterm_free(reader);
        vterm_free(vt);
    }

    // write goes to the reader, which forwards each piece to the terminal with pass; calling pass
    // directly would skip the faint and history additions.
    void write(const char* bytes, size_t len) { vterm_input_write(reader, bytes, len); }
    void pass(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

    std::string row_text(int r) const {
        std::vector<VTermScreenCell> cells(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) vterm_screen_get_cell(screen, VTermPos{r, c}, &cells[static_cast<size_t>(c)]);
        return cells_text(cells.data(), columns);
    }

    // Trailing blank rows are dropped, so clearing a 24-row screen that shows 3 lines adds 3
    // entries to history, not 24.
    void keep_screen() {
        std::vector<std::string> lines;
        for (int r = 0; r < rows; ++r) lines.push_back(row_text(r));
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        history.insert(history.end(), lines.begin(), lines.end());
    }

    // Follows the faint attribute through one style change.
    void follow_style(const long args[], int argcount) {
        for (int i = 0; i < argcount; ++i) {
            // A missing parameter counts as 0, as in ESC[m, which resets every style.
            const long a = CSI_ARG_IS_MISSING(args[i]) ? 0 : CSI_ARG(args[i]);
            // Colour parameters are skipped so their numbers are not read as styles: in 38;5;2,
            // kind 5 skips two more parameters, so the 2 does not turn faint on; 38;2;r;g;b skips
            // four; colon forms skip their sub-parameters.
            if (a == 38 || a == 48 || a == 58) {  // a colour and its parameters
                if (CSI_ARG_HAS_MORE(args[i])) {
                    while (i + 1 < argcount && CSI_ARG_HAS_MORE(args[i])) ++i;
                } else if (i + 1 < argcount) {
                    const long kind = CSI_ARG(args[i + 1]);
                    i += kind == 5 ? 2 : kind == 2 ? 4 : 1;
                }
                continue;
            }
            // 0 (reset) and 22 (normal intensity) end faint; 2 starts it.
            if (a == 0 || a == 22)
                faint = false;
            else if (a == 2)
                faint = true;
        }
    }

    static Emulator& of(void* user) { return *static_cast<Emulator*>(user); }

    // Offered the rest of the input, the text callback takes the printable run at its
    // start; the parser goes on with the control or sequence that ends it.
    static int on_text(const char* bytes, size_t len, void* user) {
        // Bytes from 0x20 up pass through, UTF-8 included; the returned count tells the parser how
        // much was taken.
        size_t n = 0;
        while (n < len && static_cast<unsigned char>(bytes[n]) >= 0x20) ++n;
        of(user).pass(std::string_view(bytes, n));
        return static_cast<int>(n);
    }
    static int on_control(unsigned char control, void* user) {
        const char c = static_cast<char>(control);
        of(user).pass(std::string_view(&c, 1));
        return 1;
    }
    static int on_escape(const char* bytes, size_t len, void* user) {
        // The parser hands over the escape without its leading ESC, so it is put back before
        // passing it on.
        std::string sequence(1, '\x1b');
        sequence.append(bytes, len);
        of(user).pass(sequence);
        return 1;
    }
    static int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                      void* user) {
        Emulator& e = of(user);
        // A leader or intermediate byte, as in ESC[?25l, makes a different command, so neither the
        // style tracking nor the clear handling applies to such a sequence.
        const bool plain = (!leader || !*leader) && (!intermed || !*intermed);
        std::string sequence = "\x1b[";
        if (leader) sequence += leader;
        for (int i = 0; i < argcount; ++i) {
            // A colon follows a parameter that has more sub-parameters, so 38:5:2 is rebuilt as it
            // came and not as 38;5;2.
            if (i > 0) sequence += CSI_ARG_HAS_MORE(args[i - 1]) ? ':' : ';';
            // A missing parameter is rebuilt as an empty field, as in ESC[;5H.
            if (!CSI_ARG_IS_MISSING(args[i])) sequence += std::to_string(CSI_ARG(args[i]));
        }
        if (intermed) sequence += intermed;
        sequence += command;
        // Only ED with an explicit 2 on the main screen is saved, and it must be saved before
        // passing on, since the rows are blank afterwards.
        if (plain && command == 'J' && argcount > 0 && CSI_ARG(args[0]) == 2 && !e.alternate_screen) e.keep_screen();
        e.pass(sequence);
        // The font goes after the style sequence, because a reset inside it (0) also resets the
        // font; SGR 11 selects font 1 and SGR 10 font 0.
        if (plain && command == 'm') {
            e.follow_style(args, argcount);
            e.pass(e.faint ? "\x1b[11m" : "\x1b[10m");
        }
        return 1;
    }
    static int on_osc(const char* command, size_t len, void* user) {
        of(user).pass("\x1b]" + std::string(command, len) + "\x1b\\");
        return 1;
    }
    static int on_dcs(const char* command, size_t len, void* user) {
        of(user).pass("\x1bP" + std::string(command, len) + "\x1b\\");
        return 1;
    }

    // libvterm calls this for each row that scrolls off the top of the screen.
    static int on_pushline(int cols, const VTermScreenCell* cells, void* user) {
        of(user).history.push_back(cells_text(cells, cols));
        return 1;
    }
    // The emulator's cursor, alternate-screen and title state are kept here, since the session's
    // getters read it.
    static int on_termprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) of(user).cursor_visible = value->boolean;
        if (prop == VTERM_PROP_ALTSCREEN) of(user).alternate_screen = value->boolean;
        if (prop == VTERM_PROP_TITLE && value->string) of(user).title = value->string;
        return 1;
    }

    // Reader callbacks: every piece of input is passed on to the terminal, so the reader adds to
    // the stream and never drops from it.
    static constexpr VTermParserCallbacks kReaderCallbacks = {.text = on_text,
                                                              .control = on_control,
                                                              .escape = on_escape,
                                                              .csi = on_csi,
                                                              .osc = on_osc,
                                                              .dcs = on_dcs,
                                                              .resize = nullptr};
    // Screen callbacks: only property changes and scrolled-off rows are used.
    static constexpr VTermScreenCallbacks kScreenCallbacks = {.damage = nullptr,
                                                              .moverect = nullptr,
                                                              .movecursor = nullptr,
                                                              .settermprop = on_termprop,
                                                              .bell = nullptr,
                                                              .resize = nullptr,
                                                              .sb_pushline = on_pushline,
                                                              .sb_popline = nullptr};
};

namespace {

// Answers the emulator gives to the program's queries (cursor position and the like).
void on_emulator_output(const char* bytes, size_t len, void* user) {
    // The whole reply is written to the master side, stopping at the first write that returns zero
    // or an error.
    int fd = *static_cast<int*>(user);
    while (len > 0) {
        ssize_t n = ::write(fd, bytes, len);
        if (n <= 0) return;
        bytes += n;
        len -= static_cast<size_t>(n);
    }
}

}  // namespace

// Everything the child needs is prepared before fork, so between fork and execve the child only
// changes file descriptors and the folder.
PtySession::PtySession(const Sandbox& sandbox, const std::vector<std::string>& args, PtyOptions options)
    : vt_(std::make_unique<Emulator>(options.rows, options.columns)) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.columns);
    int slave = -1;
    // The window size given here is what the program sees as its terminal's rows and columns.
    if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // O_CLOEXEC closes the pipe ends in the executed program; dup2 clears the flag on the copy, so
    // the child's descriptors 1 and 2 stay open.
    if (!options.stdout_on_pty && ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (!options.stderr_on_pty && ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

    // The environment is built from scratch, and a map lets options.run.env override these
    // defaults.
    std::map<std::string, std::string> env;
    const char* path = std::getenv("PATH");
    env["PATH"] = path ? path : "/usr/bin:/bin";
    env["HOME"] = sandbox.home().string();
    env["TERM"] = "xterm-256color";
    if (sandbox.api_base()) env["FENWIX_API_BASE"] = *sandbox.api_base();
    for (const auto& [k, v] : options.run.env) env[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    const std::string program = options.program.value_or(fenwix_binary());
    // argv0 can name the program differently from the path that is executed.
    std::vector<std::string> argv{options.run.argv0.value_or(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> envp, argp;
    // These pointers point into env_strings and argv, which must outlive the execve call below.
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& s : argv) argp.push_back(s.data());
    argp.push_back(nullptr);
    const std::string cwd = options.run.cwd.value_or(sandbox.project()).string();

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    // setsid and TIOCSCTTY make the terminal the child's controlling terminal, so a typed Ctrl-C
    // or a window size change reaches the child as a signal.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        // When standard input is off the terminal, /dev/null gives the program an immediate end of
        // input.
        int in_fd = options.stdin_on_pty ? slave : ::open("/dev/null", O_RDONLY);
        ::dup2(in_fd, 0);
        ::dup2(options.stdout_on_pty ? slave : out_pipe[1], 1);
        ::dup2(options.stderr_on_pty ? slave : err_pipe[1], 2);
        ::close(master_);
        // A slave descriptor of 0, 1 or 2 has become a standard stream and must stay open.
        if (slave > 2) ::close(slave);
        // 126 and 127 set a failed chdir apart from a failed execve in the exit status.
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argp.data(), envp.data());
        ::_exit(127);
    }
    ::close(slave);
    // The parent closes its write ends, so reads see end of file once the child and its
    // descendants are gone.
    if (out_pipe[1] >= 0) ::close(out_pipe[1]);
    if (err_pipe[1] >= 0) ::close(err_pipe[1]);
    out_fd_ = out_pipe[0];
    err_fd_ = err_pipe[0];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The emulator's replies to queries, such as cursor position reports, are written to the
    // master side for the program to read.
    vterm_output_set_callback(vt_->vt, on_emulator_output, &master_);
}

// A child that was never reaped is killed and reaped, so no test leaves a process behind.
PtySession::~PtySession() {
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {master_, out_fd_, err_fd_}) {
        if (fd >= 0) ::close(fd);
    }
}

// The master side is non-blocking, so a full terminal input queue gives EAGAIN; pumping reads the
// program's output so it can go on and read its input.
void PtySession::type(std::string_view keys) {
    while (!keys.empty()) {
        ssize_t n = ::write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EAGAIN) {
            pump(std::chrono::milliseconds(10));
            continue;
        }
        if (n <= 0) return;
        keys.remove_prefix(static_cast<size_t>(n));
    }
}

// Waits up to wait for any output, reads one chunk from each ready descriptor, then checks without
// blocking whether the child has exited.
bool PtySession::pump(std::chrono::milliseconds wait) {
    pollfd fds[3] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    int n = ::poll(fds, 3, static_cast<int>(wait.count()));
    // Interrupted by a signal, poll is tried again by the caller, so EINTR counts as still open.
    if (n < 0) return errno == EINTR;
    bool open = false;
    char buf[65536];
    for (int i = 0; i < 3; ++i) {
        if (fds[i].fd < 0) continue;
        // Descriptors that have nothing to report are still open.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
            open = true;
            continue;
        }
        ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
        if (got > 0) {
            open = true;
            if (i == 0)
                vt_->write(buf, static_cast<size_t>(got));
            else
                (i == 1 ? out_ : err_).append(buf, static_cast<size_t>(got));
        } else if (got < 0 && errno == EAGAIN) {
            open = true;
        } else {
            // The terminal gives EIO once every holder of its other side has gone.
            int& fd = i == 0 ? master_ : i == 1 ? out_fd_ : err_fd_;
            // The master stays open, since terminal_sane and resize still use it; it is only left
            // out of this round. Pipe descriptors are closed and marked -1, and poll ignores a
            // negative descriptor from then on.
            if (i != 0) {
                ::close(fd);
                fd = -1;
            } else {
                fds[0].fd = -1;
            }
        }
    }
    if (!status_ && pid_ > 0) {
        int wstatus = 0;
        if (::waitpid(pid_, &wstatus, WNOHANG) == pid_) {
            // A death by signal is reported as 128 plus its number, as shells do; SIGTERM gives
            // 143.
            status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        }
    }
    // False only when nothing more can arrive and the exit status is known.
    return open || !status_;
}

// The screen is checked before each pump; when pump says nothing more can come, one last check
// decides.
bool PtySession::wait_for(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (find(text)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!pump(std::chrono::milliseconds(20)) && !find(text)) return false;
    }
}

// Succeeds once the text is off the screen; if no more output can come, the screen as it is
// decides.
bool PtySession::wait_gone(std::string_view text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (!find(text)) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!pump(std::chrono::milliseconds(20))) return !find(text);
    }
}

// On timeout the child is killed and the status is -1, so a hung program fails the test instead of
// hanging it.
int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = -1;
            break;
        }
        pump(std::chrono::milliseconds(20));
    }
    // Collect what is still in the pipes and on the terminal.
    while (pump(std::chrono::milliseconds(0))) {
        pollfd fds[3] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (::poll(fds, 3, 0) <= 0) break;
    }
    return *status_;
}

// One string per screen row, including empty rows.
std::vector<std::string> PtySession::rows() const {
    std::vector<std::string> lines;
    for (int r = 0; r < vt_->rows; ++r) lines.push_back(vt_->row_text(r));
    return lines;
}

// Trailing empty rows are dropped and rows are joined with newlines, matching expected screens
// such as "Figma PAT:\nanswer: [figd_secret]".
std::string PtySession::screen() const {
    auto lines = rows();
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

// Returns the row and column of the first match, searching top to bottom.
std::optional<std::pair<int, int>> PtySession::find(std::string_view text) const {
    auto lines = rows();
    for (size_t r = 0; r < lines.size(); ++r) {
        size_t at = lines[r].find(text);
        if (at == std::string::npos) continue;
        // The column counts cells, not bytes.
        int column = 0;
        for (size_t i = 0; i < at; ++i) {
            // UTF-8 continuation bytes (10xxxxxx) are not counted: in "é x", x is at byte 3 and
            // column 2.
            if ((static_cast<unsigned char>(lines[r][i]) & 0xc0) != 0x80) ++column;
        }
        return std::pair{static_cast<int>(r), column};
    }
    return std::nullopt;
}

// dim reads font 1, which the reader selects while faint is on; foreground is set only for an
// indexed colour other than the default.
CellLook PtySession::look_at(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vt_->screen, VTermPos{row, column}, &cell);
    CellLook look;
    look.bold = cell.attrs.bold;
    look.dim = cell.attrs.font == 1;
    look.italic = cell.attrs.italic;
    look.underline = cell.attrs.underline != 0;
    look.reverse = cell.attrs.reverse;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg) && !VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) look.foreground = cell.fg.indexed.idx;
    return look;
}

// A missing text fails the test with the screen printed and yields a look with default values.
CellLook PtySession::look_of(std::string_view text) const {
    auto pos = find(text);
    if (!pos) {
        ADD_FAILURE() << "not on the screen: " << text << "\n" << screen();
        return {};
    }
    return look_at(pos->first, pos->second);
}

std::pair<int, int> PtySession::cursor() const {
    VTermPos pos{};
    // The cursor is read from the terminal's state, as row and column from 0.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_->vt), &pos);
    return {pos.row, pos.col};
}

bool PtySession::cursor_visible() const { return vt_->cursor_visible; }

const std::string& PtySession::title() const { return vt_->title; }

const std::vector<std::string>& PtySession::history() const { return vt_->history; }

// Through the master side, this reads the terminal modes the program left: echo, line editing and
// signal keys all on, as a shell expects.
bool PtySession::terminal_sane() const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return false;
    return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG);
}

// Setting the size on the master side makes the kernel signal SIGWINCH to the terminal's
// foreground process group; the emulator is resized to match.
void PtySession::resize(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &ws);
    vt_->rows = rows;
    vt_->columns = columns;
    vterm_set_size(vt_->vt, rows, columns);
}

void PtySession::signal(int sig) {
    // A child that is already reaped is not signalled, so its process id, which may have been
    // reused, is never signalled.
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

}  // namespace fenwix::testing
