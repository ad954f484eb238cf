/*
 * Routes all program text through one Output. Standard output is collected in out_buffer_ and
 * written on a line break, at 256 KiB inside a Document, or on flush(); standard error is written
 * at once after flushing that buffer. Every write erases the live line from standard error first
 * and draws it again after. While a hold is active, writes are queued in held_ and replayed in
 * order on the last release(). The first failed standard-output write is remembered and later ones
 * are dropped, so finish() can report it.
 */
#include "support/term/output.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>

#include "support/term/visible.h"

namespace fenwix::term {
namespace {

// Standard output is written in blocks of this size while a document is open.
constexpr size_t kDocumentBlock = 1 << 18;

bool set_to_anything_but_zero(const char* value) { return value && std::strcmp(value, "0") != 0; }

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A standard stream that was closed when the process started gets /dev/null in its
// place, so no file the program opens later can take its number and receive its text.
// Writes to it still fail, as they would have.
bool occupy_if_closed(int fd) {
    // fcntl failing with EBADF is the only sign the descriptor is closed. /dev/null normally lands
    // on the lowest free number, which is this one, so dup2 only runs when it did not.
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return false;
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
    }
    return true;
}

Sink fd_sink(int fd) {
    if (occupy_if_closed(fd)) {
        return {[](std::string_view) {
                    errno = EBADF;
                    return false;
                },
                false};
    }
    return {[fd](std::string_view bytes) { return write_all(fd, bytes); }, is_terminal_fd(fd)};
}

}  // namespace

bool is_terminal_fd(int fd) { return ::isatty(fd) == 1; }

bool decide_styling(StyleRule rule, bool terminal, const GetEnv& getenv) {
    // Order matters: CLICOLOR_FORCE=0 does not force, then any NO_COLOR wins. For example,
    // TERM=dumb on a terminal still styles commands but not the spinner.
    if (set_to_anything_but_zero(getenv("CLICOLOR_FORCE"))) return true;
    if (getenv("NO_COLOR")) return false;
    const char* clicolor = getenv("CLICOLOR");
    if ((clicolor && std::strcmp(clicolor, "0") == 0) || !terminal) return false;
    if (rule == StyleRule::commands) return true;
    const char* term = getenv("TERM");
    if (term && std::strcmp(term, "dumb") != 0) return true;
    return rule == StyleRule::parser && (getenv("CI") || clicolor);
}

Output& Output::standard() {
    // Built once on first use; both standard descriptors are checked for being closed before any
    // text is written.
    static Output output = [] {
        Sink out = fd_sink(STDOUT_FILENO);
        Sink err = fd_sink(STDERR_FILENO);
        bool styled = decide_styling(StyleRule::commands, out.terminal, [](const char* n) { return std::getenv(n); });
        return Output(std::move(out), std::move(err), styled);
    }();
    return output;
}

Output::Output(Sink out, Sink err, bool styled) : out_(std::move(out)), err_(std::move(err)), styled_(styled) {}

void Output::put(Stream stream, std::string_view bytes) {
    if (bytes.empty()) return;
    if (stream == Stream::err) {
        err_.write(bytes);  // nowhere left to tell of a failure
        return;
    }
    if (out_failure_) return;
    // Only the first errno is kept; EIO is recorded when the sink left errno at zero.
    if (!out_.write(bytes)) out_failure_ = errno ? errno : EIO;
}

void Output::flush_out() {
    if (out_buffer_.empty()) return;
    const bool live = live_drawn_;
    // Standard output may share the terminal with the live line, so the live line is erased first
    // and redrawn after.
    if (live) erase_live();
    put(Stream::out, out_buffer_);
    out_buffer_.clear();
    if (live) draw_live();
}

void Output::out(std::string_view text) {
    if (hold_depth_ > 0) {
        held_.emplace_back(Stream::out, std::string(text));
        return;
    }
    out_buffer_ += verbatim_depth_ > 0 ? text : terminal_text(text, Controls::shown, scratch_);
    // Outside a document, any line break flushes the whole buffer, including the part after the
    // last break.
    const bool complete =
        document_depth_ > 0 ? out_buffer_.size() >= kDocumentBlock : text.find('\n') != std::string_view::npos;
    if (complete) flush_out();
}

void Output::err(std::string_view text) {
    if (hold_depth_ > 0) {
        held_.emplace_back(Stream::err, std::string(text));
        return;
    }
    flush_out();
    const bool live = live_drawn_;
    if (live) erase_live();
    put(Stream::err, terminal_text(text, Controls::shown, scratch_));
    if (live) draw_live();
}

void Output::flush() {
    if (hold_depth_ == 0) flush_out();
}

void Output::paint(Stream stream, std::string_view bytes) {
    if (stream == Stream::err) flush_out();
    put(stream, terminal_text(bytes, Controls::passed, scratch_));
}

void Output::erase_live() {
    put(Stream::err, "\r\x1b[2K");
    live_drawn_ = false;
}

void Output::draw_live() {
    if (!live_ || hold_depth_ > 0) return;
    put(Stream::err, fmt::format("\r{}\x1b[K", terminal_text(live_(), Controls::shown)));
    live_drawn_ = true;
}

void Output::set_live(std::function<std::string()> draw) {
    if (!err_.terminal) return;
    flush_out();
    live_ = std::move(draw);
    draw_live();
}

void Output::redraw_live() {
    if (live_) draw_live();
}

void Output::clear_live() {
    if (live_drawn_) erase_live();
    live_ = nullptr;
}

void Output::hold() {
    if (hold_depth_++ == 0) {
        flush_out();
        if (live_drawn_) erase_live();
    }
}

void Output::release() {
    if (hold_depth_ == 0 || --hold_depth_ > 0) return;
    // The queue is moved out before replay. hold_depth_ is already zero, so write() reaches out()
    // and err(), and their text is converted only now.
    auto held = std::move(held_);
    held_.clear();
    for (auto& [stream, text] : held) write(stream, text);
    draw_live();
}

std::optional<int> Output::finish() {
    flush_out();
    return out_failure_;
}

}  // namespace fenwix::term
