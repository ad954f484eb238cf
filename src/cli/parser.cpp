/*
 * Turns a command line into either the values for one command or a text to print with an exit
 * status, all driven by the ProgramSpec table. parse reads only argv[1] itself: the global help
 * and version forms, "--", the "help" word, or a command name. It hands every later word to
 * help_command or to a CommandParse. CommandParse walks those words with a shared index, a
 * per-argument given flag and an after-"--" flag, then fills defaults at the end and moves its
 * Matches out. Help and error texts are built from Entry rows laid out by section and wrap,
 * painted per stream by Paint, with similar-word tips scored by jaro.
 */
#include "cli/parser.h"

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::cli {
namespace {

// Help is laid out for this width whatever the terminal's.
constexpr size_t kHelpWidth = 100;
// Shared by the "help" row of the top-level listing and the first line of the help command's own
// help.
constexpr std::string_view kHelpAbout = "Print this message or the help of the given subcommand(s)";

// Jaro similarity by characters, from 0 (nothing alike) to 1 (equal).
double jaro(std::string_view a, std::string_view b);
// The text as a whole number in 0..=4294967295 ("+" allowed), or the reason it is not.
std::variant<uint32_t, std::string> parse_u32(std::string_view text);
// The text as a 64-bit float (decimal or exponent notation, or "inf", "infinity" and
// "nan" in any case, each with an optional sign), or the reason it is not.
std::variant<double, std::string> parse_f64(std::string_view text);

// The parser's own styles; plain text when off.
struct Paint {
    // Set from the stream the text goes to: Paint{styling.out} for help on stdout,
    // Paint{styling.err} for errors on stderr.
    bool on = false;
    std::string heading(std::string_view t) const { return style::Style().bold().underline().apply(t, on); }
    std::string literal(std::string_view t) const { return style::Style().bold().apply(t, on); }
    std::string error(std::string_view t) const { return style::Style().red().bold().apply(t, on); }
    std::string tip(std::string_view t) const { return style::Style().green().apply(t, on); }
};

// Upper-cases byte by byte with the C toupper, so only ASCII letters change; id "depth" gives
// "DEPTH".
std::string value_name(const ArgSpec& arg) {
    std::string name = arg.id;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

// The argument as messages name it: "--depth <DEPTH>", "--force", "<FRAME>", "[ACCOUNT]".
std::string display(const ArgSpec& arg) {
    // Positionals are bracketed by whether they are required: a required id "frame" shows as
    // "<FRAME>", an optional "account" as "[ACCOUNT]".
    switch (arg.kind) {
        case ArgKind::Switch: return "--" + arg.long_name;
        case ArgKind::Option: return "--" + arg.long_name + " <" + value_name(arg) + ">";
        case ArgKind::Positional: return arg.required ? "<" + value_name(arg) + ">" : "[" + value_name(arg) + "]";
    }
    // Only reached if kind holds a value outside the three enumerators.
    return {};
}

// A lone "-" is not an option and so is read as a plain word, while "-5" is one, which also stops
// an option from taking "-5" as its next-word value.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word[0] == '-'; }

// Greedy wrap at spaces, measuring each word in characters with unicode::char_count rather than in
// bytes; a word wider than the limit is never split and gets a line of its own. With width 10,
// "alpha beta gamma" gives "alpha beta" (5+1+4 = 10, not over) and "gamma". Empty text yields one
// empty line, which section still pads.
std::vector<std::string> wrap(std::string_view text, size_t width) {
    std::vector<std::string> lines;
    std::string line;
    size_t line_width = 0;
    bool line_open = false;
    size_t pos = 0;
    // Runs while pos is at most the size so the last word, after the final space or with no space
    // at all, is still taken; pos = space + 1 then passes the size and stops the loop.
    while (pos <= text.size()) {
        size_t space = text.find(' ', pos);
        if (space == std::string_view::npos) space = text.size();
        std::string_view word = text.substr(pos, space - pos);
        size_t word_width = unicode::char_count(word);
        // Closes the current line before a word that would push it past the limit; the +1 counts
        // the joining space.
        if (line_open && line_width + 1 + word_width > width) {
            lines.push_back(std::move(line));
            line.clear();
            line_width = 0;
            line_open = false;
        }
        if (line_open) {
            line += ' ';
            ++line_width;
        }
        line += word;
        line_width += word_width;
        line_open = true;
        pos = space + 1;
    }
    if (line_open) lines.push_back(std::move(line));
    return lines;
}

// One line of a help section: the styled lead, its plain width and the help text.
struct Entry {
    // The lead may hold style escape codes, so its visible width is kept apart in width for
    // alignment.
    std::string lead;
    size_t width = 0;
    std::string help;
};

// Lines up every help text at one column: two spaces of indent, the widest lead, two more spaces.
// With a widest lead of 19 the column is 23 and help wraps at 77 characters; if the column reaches
// the 100-wide limit, avail falls to 1 and every word gets its own line.
std::string section(const Paint& paint, std::string_view heading, const std::vector<Entry>& entries) {
    size_t longest = 0;
    for (const Entry& e : entries) longest = std::max(longest, e.width);
    const size_t column = 2 + longest + 2;
    const size_t avail = kHelpWidth > column ? kHelpWidth - column : 1;
    std::string out = paint.heading(std::string(heading) + ":") + "\n";
    for (const Entry& e : entries) {
        out += "  " + e.lead;
        std::vector<std::string> lines = wrap(e.help, avail);
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first line already follows the indent and the lead, so it needs only column - 2
            // - width spaces (lead width 7, column 23: 14 spaces); continuation lines are padded
            // with the whole column.
            out += std::string(i == 0 ? column - 2 - e.width : column, ' ');
            out += lines[i];
            if (i + 1 < lines.size()) out += '\n';
        }
        out += '\n';
    }
    return out;
}

// "-d, --depth <DEPTH>" or "    --root <ROOT>" for named arguments.
Entry named_entry(const Paint& paint, char short_name, std::string_view long_name, std::string suffix,
                  std::string help) {
    // The lead is "-d, " or four spaces of the same width, so long names line up whether or not a
    // one-letter form exists.
    Entry e;
    if (short_name) {
        e.lead = paint.literal(std::string{'-', short_name}) + ", ";
    } else {
        e.lead = "    ";
    }
    e.lead += paint.literal("--" + std::string(long_name)) + suffix;
    // Counts bytes of long_name and suffix, not characters: "-d, --depth <DEPTH>" gives 4 + 2 + 5
    // + 8 = 19.
    e.width = 4 + 2 + long_name.size() + suffix.size();
    e.help = std::move(help);
    return e;
}

// Shared by all helpers: the program table, the program name for usage lines (from argv[0] or the
// table's name) and the styling of both streams.
struct Ctx {
    const ProgramSpec& def;
    std::string prog;
    Styling styling;
};

// The built-in "help" command is listed after the table's commands with its fixed width of 4, and
// only -h and -V are offered as options at this level.
std::string top_help(const Ctx& c, const Paint& paint) {
    std::vector<Entry> commands;
    for (const CommandSpec& cmd : c.def.commands) {
        commands.push_back({paint.literal(cmd.name), unicode::char_count(cmd.name), cmd.about});
    }
    commands.push_back({paint.literal("help"), 4, std::string(kHelpAbout)});
    std::vector<Entry> options = {named_entry(paint, 'h', "help", "", "Print help"),
                                  named_entry(paint, 'V', "version", "", "Print version")};
    return c.def.about + "\n\n" + paint.heading("Usage:") + " " + paint.literal(c.prog) + " <COMMAND>\n\n" +
           section(paint, "Commands", commands) + "\n" + section(paint, "Options", options);
}

// Defaults are appended to the help text; positional leads stay unpainted and are measured in
// bytes. The -h row is always added, so more than one option row means the command has its own
// switches or options and the usage gains "[OPTIONS]"; positionals follow in declaration order.
std::string command_help(const Ctx& c, const Paint& paint, const CommandSpec& cmd) {
    std::string usage = paint.literal(c.prog + " " + cmd.name);
    std::vector<Entry> positionals, options;
    for (const ArgSpec& arg : cmd.args) {
        std::string help = arg.help;
        if (arg.default_value) help += " [default: " + *arg.default_value + "]";
        if (arg.kind == ArgKind::Positional) {
            std::string shown = display(arg);
            positionals.push_back({shown, shown.size(), std::move(help)});
        } else {
            std::string suffix = arg.kind == ArgKind::Option ? " <" + value_name(arg) + ">" : "";
            options.push_back(named_entry(paint, arg.short_name, arg.long_name, std::move(suffix), std::move(help)));
        }
    }
    options.push_back(named_entry(paint, 'h', "help", "", "Print help"));
    if (options.size() > 1) usage += " [OPTIONS]";
    for (const Entry& e : positionals) usage += " " + e.lead;

    std::string out = cmd.about + "\n\n" + paint.heading("Usage:") + " " + usage + "\n\n";
    if (!positionals.empty()) out += section(paint, "Arguments", positionals) + "\n";
    return out + section(paint, "Options", options);
}

// The help command's own help; its single row has the fixed width 12 of "[COMMAND]...".
std::string help_command_help(const Ctx& c, const Paint& paint) {
    std::vector<Entry> args = {{"[COMMAND]...", 12, "Print help for the subcommand(s)"}};
    return std::string(kHelpAbout) + "\n\n" + paint.heading("Usage:") + " " + paint.literal(c.prog + " help") +
           " [COMMAND]...\n\n" + section(paint, "Arguments", args);
}

// The usage line of an error: the command words and the required positionals.
std::string error_usage(const Ctx& c, const Paint& paint, const CommandSpec* cmd) {
    // Without a command the usage is the top-level one; with one, only required positionals are
    // listed, leaving out optional ones and all named arguments.
    if (!cmd) return paint.literal(c.prog) + " <COMMAND>";
    std::string usage = paint.literal(c.prog + " " + cmd->name);
    for (const ArgSpec& arg : cmd->args) {
        if (arg.kind == ArgKind::Positional && arg.required) usage += " " + display(arg);
    }
    return usage;
}

// Layout: a red bold "error:" and the sentence, then an optional indented tip, the usage line and
// a pointer to --help, separated by blank lines. The result goes to stderr (fd 2) with status 2
// and is painted with the stderr styling.
ParseExit usage_error_with(const Ctx& c, std::string_view usage_line, const std::string& sentence,
                           const std::optional<std::string>& tip) {
    Paint paint{c.styling.err};
    std::string text = paint.error("error:") + " " + sentence + "\n";
    if (tip) text += "\n  " + paint.tip("tip:") + " " + *tip + "\n";
    text += "\n" + paint.heading("Usage:") + " " + std::string(usage_line) + "\n";
    text += "\nFor more information, try '" + paint.literal("--help") + "'.\n";
    return {std::move(text), 2, 2};
}

ParseExit usage_error(const Ctx& c, const CommandSpec* cmd, const std::string& sentence,
                      const std::optional<std::string>& tip = std::nullopt) {
    return usage_error_with(c, error_usage(c, Paint{c.styling.err}, cmd), sentence, tip);
}

// Help and version both go to stdout (fd 1) with status 0.
ParseExit help_exit(std::string text) { return {std::move(text), 1, 0}; }

std::string unexpected(std::string_view word) { return "unexpected argument '" + std::string(word) + "' found"; }

std::string unneeded_value(std::string_view value, std::string_view arg) {
    return "unexpected value '" + std::string(value) + "' for '" + std::string(arg) + "' found; no more were expected";
}

const char* const kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";

// The candidate most like `word`, when one is similar enough to suggest.
std::optional<std::string> most_similar(std::string_view word, const std::vector<std::string>& candidates) {
    // Keeps the candidate with the highest score strictly above 0.7; on equal scores the earlier
    // candidate stays. "synk" against "sync" scores (3/4 + 3/4 + 3/3) / 3 ≈ 0.83 and is suggested.
    std::optional<std::string> best;
    double best_score = 0.7;
    for (const std::string& candidate : candidates) {
        double score = jaro(word, candidate);
        if (score > best_score) {
            best_score = score;
            best = candidate;
        }
    }
    return best;
}

// "help" is added so the built-in command can be suggested too.
std::vector<std::string> command_words(const ProgramSpec& def) {
    std::vector<std::string> words;
    for (const CommandSpec& cmd : def.commands) words.push_back(cmd.name);
    words.push_back("help");
    return words;
}

std::optional<std::string> subcommand_tip(const ProgramSpec& def, std::string_view word) {
    if (auto best = most_similar(word, command_words(def))) return "a similar subcommand exists: '" + *best + "'";
    return std::nullopt;
}

std::optional<std::string> argument_tip(std::string_view name, const std::vector<std::string>& longs) {
    if (auto best = most_similar(name, longs)) return "a similar argument exists: '--" + *best + "'";
    return std::nullopt;
}

// Exact, case-sensitive match; with duplicate names the first in table order wins.
const CommandSpec* find_command(const ProgramSpec& def, std::string_view word) {
    for (const CommandSpec& cmd : def.commands) {
        if (cmd.name == word) return &cmd;
    }
    return nullptr;
}

// Reads the words after "help" as a path: a command name or "help" may come first, and nothing may
// follow it. "help sync" gives that command's help, "help help" the help command's own, no words
// the top-level help, and "help sync x" an error naming 'x'. Only an unknown first word gets a
// similarity tip.
std::variant<Matches, ParseExit> help_command(const Ctx& c, std::span<const std::string> words) {
    const Paint err{c.styling.err};
    enum class Level { Top, Command, Help } level = Level::Top;
    const CommandSpec* cmd = nullptr;
    for (const std::string& word : words) {
        // The usage line of an error reflects the level reached before this word, so "help sync x"
        // shows the usage of sync.
        std::string usage = level == Level::Top       ? error_usage(c, err, nullptr)
                            : level == Level::Command ? error_usage(c, err, cmd)
                                                      : err.literal(c.prog + " help");
        if (!unicode::is_valid_utf8(word)) return usage_error_with(c, usage, kInvalidUtf8, std::nullopt);
        if (level == Level::Top) {
            if (word == "help") {
                level = Level::Help;
                continue;
            }
            if ((cmd = find_command(c.def, word))) {
                level = Level::Command;
                continue;
            }
            return usage_error_with(c, usage, "unrecognized subcommand '" + word + "'", subcommand_tip(c.def, word));
        }
        // The commands have no subcommands of their own.
        return usage_error_with(c, usage, "unrecognized subcommand '" + word + "'", std::nullopt);
    }
    // Help reached this way is printed on stdout, so it is painted with the stdout styling, unlike
    // the errors above.
    const Paint out{c.styling.out};
    switch (level) {
        case Level::Top: return help_exit(top_help(c, out));
        case Level::Command: return help_exit(command_help(c, out, *cmd));
        case Level::Help: break;
    }
    return help_exit(help_command_help(c, out));
}

// reason is written only on failure and then holds the converter's message; Text never fails.
std::optional<Value> convert(const ArgSpec& arg, const std::string& text, std::string* reason) {
    switch (arg.value) {
        case ValueKind::Text: return Value{text};
        case ValueKind::U32: {
            auto r = parse_u32(text);
            if (auto* n = std::get_if<uint32_t>(&r)) return Value{*n};
            *reason = std::get<std::string>(r);
            return std::nullopt;
        }
        case ValueKind::F64: {
            auto r = parse_f64(text);
            if (auto* d = std::get_if<double>(&r)) return Value{*d};
            *reason = std::get<std::string>(r);
            return std::nullopt;
        }
    }
    // Only reached if value holds a value outside the three enumerators.
    return std::nullopt;
}

// One command's words read against its arguments, word by word: what the steps
// share. A step returns the exit that ends the parse, or nothing to go on.
class CommandParse {
public:
    // Every slot starts empty and not given, one per argument in declaration order. longs_
    // collects the long names of switches and options plus "help", the set that unknown long words
    // are compared against for tips.
    CommandParse(const Ctx& c, const CommandSpec& cmd, std::span<const std::string> rest)
        : c_(c), cmd_(cmd), rest_(rest) {
        m_.command = &cmd;
        m_.values.resize(cmd.args.size());
        given_.assign(cmd.args.size(), false);
        for (const ArgSpec& arg : cmd.args) {
            if (arg.kind != ArgKind::Positional) longs_.push_back(arg.long_name);
        }
        longs_.push_back("help");
    }

    // i_ is a member so that take can step past an option's value word, and the loop's increment
    // then moves beyond it. Each run ends in finish, which moves m_ out, so one CommandParse
    // serves one run.
    std::variant<Matches, ParseExit> run() {
        for (; i_ < rest_.size(); ++i_) {
            if (auto exit = word(rest_[i_])) return *exit;
        }
        return finish();
    }

private:
    ParseExit err(const std::string& sentence, const std::optional<std::string>& tip = std::nullopt) const {
        return usage_error(c_, &cmd_, sentence, tip);
    }

    // Help is returned from within the parse, so words after --help or -h are never read.
    ParseExit help() const { return help_exit(command_help(c_, Paint{c_.styling.out}, cmd_)); }

    // The first positional in declaration order that has no value yet, so positionals fill
    // strictly in order.
    std::optional<size_t> open_positional() const {
        for (size_t k = 0; k < cmd_.args.size(); ++k) {
            if (cmd_.args[k].kind == ArgKind::Positional && !given_[k]) return k;
        }
        return std::nullopt;
    }

    // A word that begins with "-" may have been meant as the value of a positional.
    std::optional<std::string> dash_tip(const std::string& word) const {
        // The hint is offered only while "--" has not been seen and some positional can still take
        // a value.
        if (only_positionals_ || !open_positional()) return std::nullopt;
        return "to pass '" + word + "' as a value, use '-- " + word + "'";
    }

    // Order matters: the UTF-8 check first, then positional values (every word after "--", and any
    // word not shaped like an option, including a lone "-"), then "--" itself, then the long and
    // short forms.
    std::optional<ParseExit> word(const std::string& word) {
        if (!unicode::is_valid_utf8(word)) return err(kInvalidUtf8);
        if (only_positionals_ || !looks_like_option(word)) {
            std::optional<size_t> slot = open_positional();
            // With all positionals filled, an extra plain word is an error rather than being
            // dropped.
            if (!slot) return err(unexpected(word));
            given_[*slot] = true;
            m_.values[*slot] = Value{word};
            return std::nullopt;
        }
        if (word == "--") {
            only_positionals_ = true;
            return std::nullopt;
        }
        if (word.starts_with("--")) return long_word(word);
        return short_cluster(word);
    }

    // "--name" or "--name=value".
    std::optional<ParseExit> long_word(const std::string& word) {
        // The name runs from after "--" to the first "=", and everything after that "=" is the
        // attached value, which may be empty: "--depth=3" gives name "depth" and value "3",
        // "--depth=" an empty value.
        size_t eq = word.find('=');
        std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        std::optional<std::string> attached;
        if (eq != std::string::npos) attached = word.substr(eq + 1);
        // --help is checked before the table lookup and ends the parse at once, even when later
        // words are bad; "--help=x" is an error instead.
        if (name == "help") {
            if (attached) return err(unneeded_value(*attached, "--help"));
            return help();
        }
        auto found = std::find_if(cmd_.args.begin(), cmd_.args.end(), [&](const ArgSpec& a) {
            return a.kind != ArgKind::Positional && a.long_name == name;
        });
        if (found == cmd_.args.end()) {
            // A similar long name is preferred as the tip; only without one is the "--" hint
            // offered.
            std::optional<std::string> tip = argument_tip(name, longs_);
            if (!tip) tip = dash_tip(word);
            return err(unexpected("--" + name), tip);
        }
        return take(static_cast<size_t>(found - cmd_.args.begin()), attached);
    }

    // A cluster of one-letter forms: switches, then at most one option, which takes
    // the rest of the word (after an optional "=") as its value.
    std::optional<ParseExit> short_cluster(const std::string& word) {
        // Walks the cluster one character at a time, decoding with unicode::next_char so a
        // multi-byte character is one letter; such a letter never matches, since short names are
        // single bytes. "-vd3" takes switch v, then option d with value "3"; "-vh" takes v and
        // then prints help.
        size_t pos = 1;
        while (pos < word.size()) {
            size_t start = pos;
            char32_t ch = 0;
            unicode::next_char(word, pos, ch);
            std::string letter = word.substr(start, pos - start);
            std::string after = word.substr(pos);
            // "h" anywhere in the cluster prints help, "-hx" included; only an "=" right after it
            // is an error.
            if (letter == "h") {
                if (after.starts_with("=")) return err(unneeded_value(after.substr(1), "--help"));
                return help();
            }
            auto found = std::find_if(cmd_.args.begin(), cmd_.args.end(), [&](const ArgSpec& a) {
                return a.short_name != 0 && letter.size() == 1 && a.short_name == letter[0];
            });
            // The tip is built from the whole word, so "-5" with a positional still open suggests
            // "-- -5".
            if (found == cmd_.args.end()) return err(unexpected("-" + letter), dash_tip(word));
            size_t k = static_cast<size_t>(found - cmd_.args.begin());
            std::optional<std::string> attached;
            // A switch moves on to the next letter; "-v=x" attaches "x", which take rejects.
            if (found->kind == ArgKind::Switch) {
                if (after.starts_with("=")) attached = after.substr(1);
                if (auto e = take(k, attached)) return e;
                if (attached) return std::nullopt;
                continue;
            }
            // An option ends the cluster: "-d3" and "-d=3" both attach "3", and a bare "-d" leaves
            // take to read the next word.
            if (!after.empty()) attached = after.starts_with("=") ? after.substr(1) : after;
            return take(k, attached);
        }
        return std::nullopt;
    }

    // Takes the named argument `k`, with the value attached to its word, if any, or
    // else the next word for an option.
    std::optional<ParseExit> take(size_t k, const std::optional<std::string>& attached) {
        // Repetition is checked first, so a second "-d" fails even with a good value. A value from
        // the next word must exist and not look like an option, though "-" alone is accepted.
        // given_ is set only after the value converts; a failure reports the converter's reason,
        // e.g. "invalid value 'x' for '--depth <DEPTH>': invalid digit found in string".
        const ArgSpec& arg = cmd_.args[k];
        if (given_[k]) return err("the argument '" + display(arg) + "' cannot be used multiple times");
        if (arg.kind == ArgKind::Switch) {
            if (attached) return err(unneeded_value(*attached, display(arg)));
            given_[k] = true;
            m_.values[k] = Value{true};
            return std::nullopt;
        }
        std::string text;
        if (attached) {
            text = *attached;
        } else {
            if (i_ + 1 >= rest_.size() || looks_like_option(rest_[i_ + 1])) {
                return err("a value is required for '" + display(arg) + "' but none was supplied");
            }
            // Pre-increment consumes the value word, so run's loop never reads it as a word of its
            // own; its UTF-8 check is therefore repeated here.
            text = rest_[++i_];
            if (!unicode::is_valid_utf8(text)) return err(kInvalidUtf8);
        }
        std::string reason;
        std::optional<Value> value = convert(arg, text, &reason);
        if (!value) return err("invalid value '" + text + "' for '" + display(arg) + "': " + reason);
        given_[k] = true;
        m_.values[k] = std::move(value);
        return std::nullopt;
    }

    // After the last word: the required positionals checked, and the defaults of the
    // arguments not given filled in (false for switches).
    std::variant<Matches, ParseExit> finish() {
        // Lists every missing required positional, one per indented line in declaration order,
        // before any defaults are applied.
        std::string missing;
        for (size_t k = 0; k < cmd_.args.size(); ++k) {
            const ArgSpec& arg = cmd_.args[k];
            if (arg.kind == ArgKind::Positional && arg.required && !given_[k]) missing += "\n  " + display(arg);
        }
        if (!missing.empty()) return err("the following required arguments were not provided:" + missing);

        // Switches not given become false; other arguments with a default_value take it converted
        // as if typed, and those without one stay empty.
        for (size_t k = 0; k < cmd_.args.size(); ++k) {
            const ArgSpec& arg = cmd_.args[k];
            if (given_[k]) continue;
            if (arg.kind == ArgKind::Switch) {
                m_.values[k] = Value{false};
            } else if (arg.default_value) {
                std::string reason;
                // A default that fails to convert leaves the slot empty; its reason is dropped.
                m_.values[k] = convert(arg, *arg.default_value, &reason);
            }
        }
        // m_ is moved out, so nothing may read it afterwards.
        return std::move(m_);
    }

    // c_ and cmd_ are references, so the Ctx and the command table must outlive the parse; parse
    // holds both for the whole call.
    const Ctx& c_;
    const CommandSpec& cmd_;
    std::span<const std::string> rest_;
    size_t i_ = 0;  // the word being read
    Matches m_;
    // Parallel to cmd_.args: whether each argument has been taken, used for repetition checks,
    // positional slots and defaults.
    std::vector<bool> given_;
    std::vector<std::string> longs_;  // the long names, for suggestions
    bool only_positionals_ = false;   // after "--"
};

// Takes the last non-empty piece of argv[0] other than "." as the name: "./bin/tool/" gives
// "tool". An argv[0] that is missing, not valid UTF-8, has no piece besides "." and empty ones, or
// whose last such piece is "..", falls back to the table's name.
std::string program_name(std::span<const std::string> argv, std::string_view fallback) {
    if (argv.empty() || !unicode::is_valid_utf8(argv[0])) return std::string(fallback);
    // The last plain component, as a path's file name: "." pieces and trailing
    // slashes do not count, and ".." has none.
    std::string_view path = argv[0];
    std::string_view last;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(pos, slash - pos);
        if (!piece.empty() && piece != ".") last = piece;
        pos = slash + 1;
    }
    if (last.empty() || last == "..") return std::string(fallback);
    return std::string(last);
}

}  // namespace

// A linear search by id over the command's arguments, with values indexed in step with them.
// command must be set, and an id not in the table aborts the program.
const std::optional<Value>& Matches::at(std::string_view id) const {
    for (size_t k = 0; k < command->args.size(); ++k) {
        if (command->args[k].id == id) return values[k];
    }
    std::abort();  // a wrong id is a fault in the command table
}

// A missing value reads as false; a stored value that is not a bool makes std::get throw
// std::bad_variant_access.
bool Matches::flag(std::string_view id) const {
    const auto& v = at(id);
    return v && std::get<bool>(*v);
}

// Empty when nothing was given or filled in by finish; a stored value of another type makes
// std::get throw std::bad_variant_access.
std::optional<std::string> Matches::text(std::string_view id) const {
    const auto& v = at(id);
    if (!v) return std::nullopt;
    return std::get<std::string>(*v);
}

std::optional<uint32_t> Matches::u32(std::string_view id) const {
    const auto& v = at(id);
    if (!v) return std::nullopt;
    return std::get<uint32_t>(*v);
}

std::optional<double> Matches::f64(std::string_view id) const {
    const auto& v = at(id);
    if (!v) return std::nullopt;
    return std::get<double>(*v);
}

// Sets up the shared context, naming the program from argv[0] when possible, then examines
// argv[1]; every branch returns, so later words are read only by help_command or CommandParse.
std::variant<Matches, ParseExit> parse(const ProgramSpec& def, std::span<const std::string> argv, Styling styling) {
    const Ctx c{def, program_name(argv, def.name), styling};
    const Paint out{styling.out};
    auto err = [&](const std::string& sentence, const std::optional<std::string>& tip = std::nullopt) {
        return usage_error(c, nullptr, sentence, tip);
    };
    // With no command word the top-level help is the answer, but as an error: on stderr with
    // status 2, styled for stderr.
    auto no_command = [&] { return ParseExit{top_help(c, Paint{styling.err}), 2, 2}; };
    auto version = [&] { return help_exit(def.name + " " + def.version + "\n"); };

    if (argv.size() <= 1) return no_command();
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& word = argv[i];
        if (!unicode::is_valid_utf8(word)) return err(kInvalidUtf8);
        // "--" at this level cannot lead to a command: alone it gets the missing-command help, and
        // with a following word that word is reported as unexpected.
        if (word == "--") {
            if (i + 1 == argv.size()) return no_command();
            const std::string& next = argv[i + 1];
            if (!unicode::is_valid_utf8(next)) return err(kInvalidUtf8);
            return err(unexpected(next));
        }
        if (word.starts_with("--")) {
            size_t eq = word.find('=');
            std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            // Only --help and --version exist here; an attached value is an error, and other long
            // names get a tip drawn from those two.
            if (name == "help" || name == "version") {
                if (eq != std::string::npos) return err(unneeded_value(word.substr(eq + 1), "--" + name));
                return name == "help" ? help_exit(top_help(c, out)) : version();
            }
            return err(unexpected("--" + name), argument_tip(name, {"help", "version"}));
        }
        if (looks_like_option(word)) {
            // Only the first character after "-" is read: "-hx" prints help and "-Vq" the version.
            // word[2] is right after the letter since "h" and "V" are one byte, so "-h=x" is an
            // error. Any other letter is unexpected, with no tip.
            size_t pos = 1;
            char32_t ch = 0;
            unicode::next_char(word, pos, ch);
            std::string letter = word.substr(1, pos - 1);
            if (letter == "h" || letter == "V") {
                if (word.size() > 2 && word[2] == '=') {
                    return err(unneeded_value(word.substr(3), letter == "h" ? "--help" : "--version"));
                }
                return letter == "h" ? help_exit(top_help(c, out)) : version();
            }
            return err(unexpected("-" + letter));
        }
        // The words after the command word belong to it; the help command reads them as its path.
        std::span<const std::string> rest = argv.subspan(i + 1);
        if (word == "help") return help_command(c, rest);
        if (const CommandSpec* cmd = find_command(def, word)) return CommandParse(c, *cmd, rest).run();
        return err("unrecognized subcommand '" + word + "'", subcommand_tip(def, word));
    }
    return no_command();
}

namespace {

// Jaro similarity over code points. Characters match when equal and at most range positions apart
// (max length / 2 - 1), each character of b used once; matched characters that differ when read in
// order count as half a transposition each. Score = (m/|a| + m/|b| + (m - t)/m) / 3. Lengths 4 and
// 6 give a window radius of 2.
double jaro(std::string_view a_text, std::string_view b_text) {
    std::u32string a, b;
    for (auto [text, out] : {std::pair{a_text, &a}, std::pair{b_text, &b}}) {
        size_t pos = 0;
        char32_t ch = 0;
        while (unicode::next_char(text, pos, ch)) out->push_back(ch);
    }
    if (a.empty() && b.empty()) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    // Two single characters score only on equality.
    if (a.size() == 1 && b.size() == 1) return a[0] == b[0] ? 1.0 : 0.0;
    const size_t half = std::max(a.size(), b.size()) / 2;
    const size_t range = half > 0 ? half - 1 : 0;
    std::vector<bool> a_hit(a.size(), false), b_hit(b.size(), false);
    size_t matches = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        size_t lo = i > range ? i - range : 0;
        size_t hi = std::min(b.size(), i + range + 1);
        for (size_t j = lo; j < hi; ++j) {
            if (!b_hit[j] && a[i] == b[j]) {
                a_hit[i] = b_hit[j] = true;
                ++matches;
                break;
            }
        }
    }
    // With no matches the last term would divide by zero.
    if (matches == 0) return 0.0;
    size_t out_of_order = 0;
    // i and j pair the k-th matched character of a with the k-th of b; matches are equal in number
    // on both sides, so j stays in bounds.
    for (size_t i = 0, j = 0; i < a.size(); ++i) {
        if (!a_hit[i]) continue;
        while (!b_hit[j]) ++j;
        if (a[i] != b[j]) ++out_of_order;
        ++j;
    }
    const double m = static_cast<double>(matches);
    const double t = static_cast<double>(out_of_order) / 2.0;
    return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) / 3.0;
}

// Accepts an optional "+" or "-" and ASCII digits only, ignoring leading zeros. A negative
// non-zero number or one over 4294967295 gets the range message, "-007" reading "-7 is not in
// 0..=4294967295"; "-0", a bare sign or any other character is an invalid digit, and "" has its
// own message. "000" parses to 0.
std::variant<uint32_t, std::string> parse_u32(std::string_view text) {
    const std::string invalid = "invalid digit found in string";
    if (text.empty()) return std::string("cannot parse integer from empty string");
    bool negative = text[0] == '-';
    std::string_view digits = text[0] == '+' || negative ? text.substr(1) : text;
    if (digits.empty()) return invalid;
    for (char ch : digits) {
        if (ch < '0' || ch > '9') return invalid;
    }
    // find_first_not_of returns npos for all zeros; the min clamps that to the size so every zero
    // is dropped.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    // "-0" is not a whole number without sign in this notation.
    if (negative && digits.empty()) return invalid;
    const std::string range_reason = " is not in 0..=4294967295";
    if (negative) return "-" + std::string(digits) + range_reason;
    // More than ten significant digits is out of range without computing; ten or fewer fit in
    // uint64_t, so the sum below cannot overflow.
    if (digits.size() > 10) return std::string(digits) + range_reason;
    uint64_t value = 0;
    for (char ch : digits) value = value * 10 + static_cast<uint64_t>(ch - '0');
    // 4294967296 is the first value turned away here.
    if (value > 4294967295u) return std::string(digits) + range_reason;
    return static_cast<uint32_t>(value);
}

// Checks the whole text against a decimal grammar before calling strtod, which on its own would
// also take leading whitespace, hexadecimal forms and a valid prefix followed by other text.
// "+-1", ".", "1e" and "1e+" are invalid; ".5", "5." and "1E-3" pass.
std::variant<double, std::string> parse_f64(std::string_view text) {
    if (text.empty()) return std::string("cannot parse float from empty string");
    const std::string invalid = "invalid float literal";
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
    auto lower_equals = [](std::string_view s, std::string_view word) {
        return s.size() == word.size() && std::equal(s.begin(), s.end(), word.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) == y;
               });
    };
    const bool negative = text[0] == '-';
    if (lower_equals(body, "inf") || lower_equals(body, "infinity")) {
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    // NaN keeps the sign given, so "-nan" gives a negative NaN.
    if (lower_equals(body, "nan")) return std::copysign(std::nan(""), negative ? -1.0 : 1.0);
    // Digits with at most one ".", at least one digit, then an optional exponent.
    size_t p = 0, mantissa_digits = 0;
    while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) ++p, ++mantissa_digits;
    if (p < body.size() && body[p] == '.') {
        ++p;
        while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) ++p, ++mantissa_digits;
    }
    // At least one digit must appear on either side of the ".".
    if (mantissa_digits == 0) return invalid;
    if (p < body.size() && (body[p] == 'e' || body[p] == 'E')) {
        ++p;
        if (p < body.size() && (body[p] == '+' || body[p] == '-')) ++p;
        size_t exponent_digits = 0;
        while (p < body.size() && std::isdigit(static_cast<unsigned char>(body[p]))) ++p, ++exponent_digits;
        if (exponent_digits == 0) return invalid;
    }
    // Anything left over, such as a space or a second ".", makes the text invalid.
    if (p != body.size()) return invalid;
    // The text is now plain decimal notation, which strtod reads the same way in the
    // C locale the program runs in.
    std::string copy(text);
    // strtod needs a NUL-terminated string, which a string_view does not guarantee, hence the
    // copy; the sign stays in it.
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

// Combines whether fd is a terminal with environment lookups through getenv, leaving the rule
// itself to term::decide_styling.
bool styling_for(int fd) {
    return term::decide_styling(term::StyleRule::parser, term::is_terminal_fd(fd),
                                [](const char* name) { return std::getenv(name); });
}

}  // namespace fenwix::cli
