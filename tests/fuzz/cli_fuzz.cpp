// The command-line parser on any words (one per line of the input, after
// "fenwix"): it returns a command, or help or version text on standard output
// with status 0, or a usage error on standard error with status 2. The first byte
// of the input, when it is one of "0123", chooses which streams are styled.
#include "cli/args.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fenwix;
    std::string_view text = fuzz::text_of(data, size);
    cli::Styling styling;
    if (!text.empty() && text[0] >= '0' && text[0] <= '3') {
        styling = {.out = (text[0] & 1) != 0, .err = (text[0] & 2) != 0};
        text.remove_prefix(1);
    }
    std::vector<std::string> argv = {"fenwix"};
    if (!text.empty()) {
        for (auto& word : fuzz::split(text, '\n')) argv.push_back(std::move(word));
    }
    auto result = cli::try_parse(argv, styling);
    if (const auto* exit = std::get_if<cli::ParseExit>(&result)) {
        fuzz::check((exit->fd == 1 && exit->status == 0) || (exit->fd == 2 && exit->status == 2),
                    "help and version go to stdout with 0, usage errors to stderr with 2", exit->text);
        fuzz::check(!exit->text.empty() && exit->text.back() == '\n', "what the parser prints ends a line", exit->text);
        bool styled = exit->fd == 1 ? styling.out : styling.err;
        fuzz::check(
            styled || text.find('\x1b') != std::string_view::npos || exit->text.find('\x1b') == std::string::npos,
            "unstyled output holds no escape sequence", exit->text);
    }
    return 0;
}
