// A small program that opens the frame picker over a Figma file read from disk and
// prints the positions it returns, so the picker can be tried on a terminal without
// the sync command around it.
//   picker_probe <file.json> [--unknown-size]
// --unknown-size makes the terminal's size unreadable first (rows and columns 0).
#include <sys/ioctl.h>
#include <unistd.h>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "commands/sync/sync.h"
#include "support/error.h"
#include "support/fs.h"
#include "support/term/output.h"

using namespace fenwix;

int main(int argc, char** argv) {
    term::Output& out = term::console();
    if (argc < 2) {
        out.err("usage: picker_probe <file.json> [--unknown-size]\n");
        return 2;
    }
    if (argc > 2 && std::string(argv[2]) == "--unknown-size") {
        winsize none{};
        ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &none);
    }
    auto picked = [&]() -> Result<std::vector<size_t>> {
        auto text = fs::read_file(argv[1], fs::kGiB);
        if (!text) return fail(std::move(text.error()));
        auto file = figma::types::parse_file(*text);
        if (!file) return fail(std::move(file.error()));
        const auto& pages = file->document.children;
        return commands::sync::interactive_select(pages, commands::sync::build_frame_list(pages));
    }();
    if (!picked) {
        out.err(error_report(picked.error()));
        return 1;
    }
    out.out("picked: {}\n", picked->empty() ? std::string("none") : fmt::format("{}", fmt::join(*picked, " ")));
    out.finish();
    return 0;
}
