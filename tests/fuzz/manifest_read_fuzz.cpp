// The manifest.json reader on any bytes; what it accepts is written and read back
// to the same record, and written again to the same text.
#include "figma/manifest.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fenwix;
    fuzz::check_json_file_reader(fuzz::text_of(data, size), figma::types::read_manifest, figma::types::write_manifest);
    return 0;
}
