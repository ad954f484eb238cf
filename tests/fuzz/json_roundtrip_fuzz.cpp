// A raw value written and read back: the same value, and the same text when it is
// written again, in both forms; the field-by-field writer agrees with the
// whole-value one.
#include "fuzz_check.h"
#include "support/json/reader.h"
#include "support/json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace fenwix;
    auto value = json::parse(fuzz::text_of(data, size));
    if (!value) return 0;

    std::string pretty = json::to_pretty(*value);
    auto again = json::parse(pretty);
    fuzz::check(again.has_value(), "the pretty form reads back", again ? pretty : again.error().message());
    fuzz::check(*again == *value, "the pretty form reads back to the same value", pretty);
    fuzz::check(json::to_pretty(*again) == pretty, "a second write gives the same text", pretty);

    std::string compact = json::to_compact(*value);
    auto from_compact = json::parse(compact);
    fuzz::check(from_compact && *from_compact == *value, "the compact form reads back to the same value", compact);
    fuzz::check(json::to_compact(*from_compact) == compact, "a second compact write gives the same text", compact);

    std::string fielded;
    json::PrettyWriter writer(fielded);
    writer.raw_value(*value);
    fuzz::check(fielded == pretty, "the field writer writes a raw value as the whole-value writer", fielded);

    // Copies share strings and keys: one must stay whole when the original is gone.
    json::Value copy = *value;
    { json::Value gone = std::move(*value); }
    fuzz::check(json::to_pretty(copy) == pretty, "a copy outlives its original", pretty);
    return 0;
}
