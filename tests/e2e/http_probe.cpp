// Makes one GET request through the HTTP client after building the run time, as a
// command's first request would, so tests can see how the process ends when the
// HTTP stack cannot be started. Prints "status N" or the error report.
#include "support/error.h"
#include "support/http.h"
#include "support/runtime.h"
#include "support/term/output.h"

using namespace fenwix;

int main(int argc, char** argv) {
    if (auto cause = runtime::start()) runtime::fail_to_build(*cause);
    term::Output& out = term::console();
    int status = 0;
    if (argc == 2) {
        out.out("requesting\n");
        http::Client client;
        auto response = client.get(argv[1]);
        if (response) {
            out.out("status {}\n", response->status());
        } else {
            out.err(error_report(response.error()));
            status = 1;
        }
    }
    runtime::stop();
    out.finish();
    return status;
}
