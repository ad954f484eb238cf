// The JSON reader on any bytes: raw values and the typed records of Figma's answers.
// A typed read accepts only JSON text, keeps the same values as the raw reader, and
// every failure names the reader's position. Values a record skips are checked for
// their syntax only, so there the content of a string (UTF-8, surrogates) and the
// range of a number may be what the raw reader refuses.
#include "figma/responses.h"
#include "fuzz_check.h"
#include "support/json/reader.h"

namespace {

using namespace fenwix;

template <class T>
void check_typed(const Result<T>& typed, const Result<json::Value>& raw, std::string_view record) {
    if (!typed) {
        fuzz::check(fuzz::has_reader_position(typed.error().message()), "a typed failure names its position",
                    typed.error().message());
        return;
    }
    if (raw) return;
    const std::string& refusal = raw.error().message();
    bool skipped_content = false;
    for (std::string_view m : {"invalid unicode code point", "lone leading surrogate in hex escape",
                               "unexpected end of hex escape", "number out of range"}) {
        skipped_content = skipped_content || refusal.starts_with(m);
    }
    fuzz::check(skipped_content, "a typed read accepts only JSON text", std::string(record) + ": " + refusal);
}

// The member `key` of an object, or nullptr.
const json::Value* member(const json::Value* object, std::string_view key) {
    return object ? object->get(key) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = fuzz::text_of(data, size);
    Result<json::Value> raw = json::parse(text);
    if (!raw)
        fuzz::check(fuzz::has_reader_position(raw.error().message()), "a failure names its position",
                    raw.error().message());

    check_typed(figma::types::parse_me(text), raw, "MeResponse");
    check_typed(figma::types::parse_file(text), raw, "FileResponse");
    check_typed(figma::types::parse_file_images(text), raw, "FileImagesResponse");

    auto nodes = figma::types::parse_nodes(text);
    check_typed(nodes, raw, "NodesResponse");
    if (nodes && raw) {
        for (const auto& [id, wrapper] : nodes->nodes) {
            const json::Value* sent = member(raw->get("nodes"), id);
            fuzz::check(sent != nullptr, "every node id was sent", id);
            if (!wrapper) {
                fuzz::check(sent->is_null(), "an empty wrapper was sent as null", id);
            } else {
                const json::Value* document = member(sent, "document");
                fuzz::check(document && *document == wrapper->document,
                            "a layer tree is read as the raw reader reads it", id);
            }
        }
    }

    auto images = figma::types::parse_images(text);
    check_typed(images, raw, "ImageResponse");
    if (images && raw) {
        for (const auto& [id, address] : images->images) {
            const json::Value* sent = member(raw->get("images"), id);
            fuzz::check(sent != nullptr, "every image id was sent", id);
            fuzz::check(address ? sent->as_string() && *sent->as_string() == *address : sent->is_null(),
                        "an image address is read as sent", id);
        }
    }
    return 0;
}
