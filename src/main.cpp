// Start-up: the HTTP stack, then the command line, then exactly one command.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "support/error.h"

namespace {

using namespace fenwix;

Result<> dispatch(cli::Commands command) {
    return std::visit(
        [](auto&& c) -> Result<> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cli::Login>) {
                return commands::login::run(c.pat, std::move(c.figma_token), std::move(c.server),
                                            std::move(c.account_name));
            } else if constexpr (std::is_same_v<T, cli::Logout>) {
                return commands::logout::run(std::move(c.account), c.all);
            } else if constexpr (std::is_same_v<T, cli::Init>) {
                return commands::init::run(std::move(c.figma), std::move(c.flavor));
            } else if constexpr (std::is_same_v<T, cli::Sync>) {
                return commands::sync::run(std::move(c.frame), std::move(c.page), std::move(c.node), c.force,
                                           c.interactive, c.all);
            } else if constexpr (std::is_same_v<T, cli::Tree>) {
                return commands::tree::run(std::move(c.frame), c.depth, c.verbose, std::move(c.root), c.json);
            } else if constexpr (std::is_same_v<T, cli::Extract>) {
                return commands::extract::run(std::move(c.frame));
            } else if constexpr (std::is_same_v<T, cli::Status>) {
                return commands::status::run(c.json);
            } else {
                return commands::show::run(std::move(c.node), std::move(c.frame), c.scale, c.json);
            }
        },
        std::move(command));
}

}  // namespace

int main(int argc, char** argv) {
    // Line-buffered even into a file or pipe, so stdout and stderr keep program order
    // when both go to one place.
    std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);

    if (CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
        fmt::print(stderr,
                   "thread 'main' panicked at {}:{}:\nFailed building the Runtime: {} (code {})\n"
                   "note: run with `FENWIX_BACKTRACE=1` environment variable to display a backtrace\n",
                   __FILE__, __LINE__, curl_easy_strerror(rc), static_cast<int>(rc));
        return 101;
    }

    cli::Args args = cli::Args::parse(argc, argv);
    Result<> result = dispatch(std::move(args.command));
    curl_global_cleanup();

    if (!result) {
        std::fflush(stdout);
        std::string report = error_report(result.error());
        std::fwrite(report.data(), 1, report.size(), stderr);
        return 1;
    }
    return 0;
}
