// The global and project configuration readers on any text; what they accept is
// written and read back to the same record, and written again to the same text.
#include "config/global.h"
#include "config/project.h"
#include "fuzz_check.h"
#include "support/unicode.h"

namespace {

using namespace fenwix;

template <class Config>
void read_and_write_back(std::string_view text) {
    auto config = Config::from_toml(text);
    if (!config) {
        const std::string& report = config.error().message();
        fuzz::check(report.starts_with("TOML parse error at line ") && report.find('\n') != std::string::npos,
                    "a failure is the reader's report", report);
        return;
    }
    fuzz::check_written_reads_back(*config, Config::from_toml, [](const Config& c) { return c.to_toml(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text_of(data, size);
    // Both loaders refuse bytes that are not UTF-8 before the reader sees them.
    if (!unicode::is_valid_utf8(text)) return 0;
    read_and_write_back<config::GlobalConfig>(text);
    read_and_write_back<config::ProjectConfig>(text);
    return 0;
}
