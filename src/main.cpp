// Start-up: the run time, then the command line, then exactly one command; only here
// does the process end.
#include <cstring>
#include <utility>
#include <variant>

#include "cli/args.h"
#include "commands/commands.h"
#include "support/error.h"
#include "support/runtime.h"
#include "support/term/output.h"

namespace {

using namespace fenwix;

template <class... F>
struct Branches : F... {
    using F::operator()...;
};

// One branch per command: a command without one does not compile.
Result<> dispatch(cli::Commands command) {
    return std::visit(Branches{
                          [](cli::Login&& c) { return commands::login::run(std::move(c)); },
                          [](cli::Logout&& c) { return commands::logout::run(std::move(c)); },
                          [](cli::Init&& c) { return commands::init::run(std::move(c)); },
                          [](cli::Sync&& c) { return commands::sync::run(std::move(c)); },
                          [](cli::Tree&& c) { return commands::tree::run(std::move(c)); },
                          [](cli::Extract&& c) { return commands::extract::run(std::move(c)); },
                          [](cli::Status&& c) { return commands::status::run(std::move(c)); },
                          [](cli::Show&& c) { return commands::show::run(std::move(c)); },
                      },
                      std::move(command));
}

// Parses, runs the command and prints the error report; the exit status.
int run(int argc, char** argv, term::Output& output) {
    auto parsed = cli::Args::parse(argc, argv);
    if (auto* exit = std::get_if<cli::ParseExit>(&parsed)) {
        output.write(exit->fd == 2 ? term::Stream::err : term::Stream::out, exit->text);
        return exit->status;
    }
    Result<> result = dispatch(std::move(std::get<cli::Args>(parsed).command));
    if (result) return 0;
    const Error& error = result.error();
    if (error.reported()) output.err(error_report(error));
    return error.status();
}

}  // namespace

int main(int argc, char** argv) {
    if (auto cause = runtime::start()) runtime::fail_to_build(*cause);
    term::Output& output = term::console();
    int status = run(argc, argv, output);
    runtime::stop();
    // Output that could not be written is a failure, as in any other tool that prints.
    if (auto failure = output.finish()) {
        output.err(fmt::format("fenwix: write error: {}\n", std::strerror(*failure)));
        if (status == 0) status = 1;
    }
    return status;
}
