// The nodes.json reader on any bytes; what it accepts is written and read back to
// the same records, and written again to the same text.
#include "figma/flat_node.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fenwix;
    fuzz::check_json_file_reader(fuzz::text_of(data, size),
                                 [](std::string_view text) { return figma::types::read_flat_nodes(text); },
                                 [](const auto& nodes) { return figma::types::write_flat_nodes(nodes); });
    return 0;
}
