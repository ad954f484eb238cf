// The one way the program prints: standard output and standard error behind one
// object that knows which stream is a terminal, whether text is styled, how to keep
// a live line (the progress bar) at the bottom of standard error, and how to hold
// lines back while a full-screen picker owns the terminal.
#pragma once

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace fenwix::term {

enum class Stream { out, err };

// Which rule of the styling decision applies: command text (judged for standard
// output), the command-line parser (for its own stream, also asking TERM and CI) and
// the progress bar's spinner (for standard error, also asking TERM).
enum class StyleRule { commands, parser, spinner };

// Reads one environment variable; nullptr when unset.
using GetEnv = std::function<const char*(const char*)>;

// The styling decision: on when CLICOLOR_FORCE is set to anything but "0"; otherwise
// off when NO_COLOR is set; otherwise on when CLICOLOR is not "0" and the stream is a
// terminal (for the parser and the spinner only when TERM names a terminal that takes
// colour, or, for the parser, CI or CLICOLOR is set).
bool decide_styling(StyleRule rule, bool terminal, const GetEnv& getenv);

// True when the file descriptor is a terminal.
bool is_terminal_fd(int fd);

// Where one stream's bytes go.
struct Sink {
    // Writes all bytes; false on failure, with errno telling why.
    std::function<bool(std::string_view)> write;
    bool terminal = false;
};

class Output {
public:
    // The process's standard output (fd 1) and standard error (fd 2); the styling
    // decision is made from the environment on first use.
    static Output& standard();

    // An output over the given sinks (tests collect text this way).
    Output(Sink out, Sink err, bool styled = false);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool is_terminal(Stream stream) const { return sink(stream).terminal; }
    // Whether command text is styled (one decision for the whole process).
    bool styled() const { return styled_; }

    // Standard output is line-buffered, whether or not it is a terminal: complete
    // lines are written at once, a line printed in parts waits for flush(). Text
    // written here and to err() has its control characters and its bytes that are
    // not UTF-8 shown visibly and its styling (style::Style) turned into escape
    // sequences (term::terminal_text), but inside a verbatim document.
    void out(std::string_view text);
    template <class... A>
    void out(fmt::format_string<A...> format, A&&... args) {
        out(std::string_view(fmt::format(format, std::forward<A>(args)...)));
    }
    // Standard error is written at once, after whatever standard output holds, so
    // both keep program order when they go to one file.
    void err(std::string_view text);
    template <class... A>
    void err(fmt::format_string<A...> format, A&&... args) {
        err(std::string_view(fmt::format(format, std::forward<A>(args)...)));
    }
    void write(Stream stream, std::string_view text) { stream == Stream::out ? out(text) : err(text); }

    // Writes what standard output holds now (a step announced before a network call).
    void flush();

    // Draws straight onto a stream's terminal: not buffered, not held, not kept apart
    // from the live line, control characters kept (the caller shows those of outside
    // text with term::visible), bytes that are not UTF-8 shown visibly, styling turned
    // into escape sequences. For prompts, the picker's screen and the live line itself.
    void paint(Stream stream, std::string_view bytes);

    // What a document holds: text for people, shown like every other text, or a
    // document for programs (JSON), whose bytes standard output receives unchanged.
    enum class Content { text, verbatim };

    // While a document is open, standard output is written in large blocks instead of
    // line by line (one large JSON or tree print). Closing flushes it.
    class Document {
    public:
        explicit Document(Output& output, Content content = Content::text) : output_(output), content_(content) {
            ++output_.document_depth_;
            if (content_ == Content::verbatim) ++output_.verbatim_depth_;
        }
        ~Document() {
            --output_.document_depth_;
            if (content_ == Content::verbatim) --output_.verbatim_depth_;
            output_.flush();
        }
        Document(const Document&) = delete;
        Document& operator=(const Document&) = delete;

    private:
        Output& output_;
        Content content_;
    };

    // The live line at the bottom of standard error: `draw` returns its text without a
    // line break. While it is set, every write to either stream first clears it and
    // draws it again afterwards. Only for a standard error that is a terminal.
    void set_live(std::function<std::string()> draw);
    // Draws the live line again (its text changed).
    void redraw_live();
    // Clears the live line from the terminal and forgets it.
    void clear_live();

    // While held (a full-screen picker owns the terminal), writes to either stream
    // are kept in order and written when the hold ends.
    void hold();
    void release();

    // Flushes standard output and reports the first write that failed on it since the
    // start: the errno value, or nothing when every write succeeded.
    std::optional<int> finish();

private:
    const Sink& sink(Stream stream) const { return stream == Stream::out ? out_ : err_; }
    void put(Stream stream, std::string_view bytes);
    void flush_out();
    void erase_live();
    void draw_live();

    Sink out_, err_;
    bool styled_;
    std::string out_buffer_;
    std::optional<int> out_failure_;
    int document_depth_ = 0;
    int verbatim_depth_ = 0;
    std::string scratch_;  // the shown form of the text being written
    std::function<std::string()> live_;
    bool live_drawn_ = false;
    int hold_depth_ = 0;
    std::vector<std::pair<Stream, std::string>> held_;
};

// The process's output: shorthand for Output::standard().
inline Output& console() { return Output::standard(); }

}  // namespace fenwix::term
