// The nodes.json reader on any bytes: a refusal names its position or reports a
// damaged layer list; what it accepts has the depths of a pre-order walk and is
// written and read back to the same records, and written again to the same text.
#include "figma/flat_node.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fenwix;
    const std::string_view text = fuzz::text_of(data, size);
    auto read = [](std::string_view t) { return figma::types::read_flat_nodes(t); };
    auto nodes = read(text);
    if (!nodes && nodes.error().message().starts_with("nodes.json is damaged: ")) return 0;
    if (nodes) {
        for (size_t i = 0; i < nodes->size(); ++i) {
            const uint64_t most = i == 0 ? 0 : uint64_t{(*nodes)[i - 1].depth} + 1;
            fuzz::check((*nodes)[i].depth <= most, "an accepted layer is at most one deeper than the one before");
        }
    }
    fuzz::check_json_file_reader(text, read, [](const auto& n) { return figma::types::write_flat_nodes(n); });
    return 0;
}
