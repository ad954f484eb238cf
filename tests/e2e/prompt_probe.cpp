// A small program that asks the prompts on behalf of the prompt tests and prints
// each answer, so the prompts can be tried on a terminal without a command around them.
#include <string>
#include <vector>

#include "support/error.h"
#include "support/term/output.h"
#include "support/term/prompt.h"

using namespace fenwix;

int main(int argc, char** argv) {
    term::Output& out = term::console();
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& kind = args[i];
        const std::string& prompt = args[i + 1];
        if (kind == "input" || kind == "password") {
            auto got = kind == "input" ? term::input(prompt) : term::password(prompt);
            if (!got) {
                out.err(error_report(got.error()));
                return 1;
            }
            out.out("answer: [{}]\n", *got);
        } else if (kind == "select") {
            auto got = term::select(prompt, {"alpha", "beta", "gamma"});
            if (!got) {
                out.err(error_report(got.error()));
                return 1;
            }
            out.out("picked: {}\n", *got);
        }
    }
    out.finish();
    return 0;
}
