// Placeholder until the table-driven parser lands.
#include <cstdlib>
#include <cstring>

#include "cli/args.h"

namespace fenwix::cli {

Args Args::parse(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "status") == 0) return Args{Status{}};
    std::exit(2);
}

}  // namespace fenwix::cli
