/*
 * Tells the generic JSON reader which keys of each Figma answer fill which fields of the response
 * records. It also gives one parse function per answer, which hands the whole body to that reader.
 * Nested records such as DocumentNode and CanvasNode are read through their own descriptions, so a
 * required key missing deep inside an answer fails the whole parse.
 */
#include "figma/responses.h"

#include "support/json/reader.h"

namespace fenwix::figma::types {

constexpr auto json_record(json::Tag<MeResponse>) {
    return json::record<MeResponse>("MeResponse", json::required("id", &MeResponse::id),
                                    json::required("email", &MeResponse::email),
                                    json::required("handle", &MeResponse::handle));
}

// children is defaulted rather than required, so a page without that key reads with an empty list,
// while id, name and type must all be present.
constexpr auto json_record(json::Tag<CanvasNode>) {
    return json::record<CanvasNode>(
        "CanvasNode", json::required("id", &CanvasNode::id), json::required("name", &CanvasNode::name),
        json::required("type", &CanvasNode::type), json::defaulted("children", &CanvasNode::children));
}

constexpr auto json_record(json::Tag<DocumentNode>) {
    return json::record<DocumentNode>("DocumentNode", json::required("children", &DocumentNode::children));
}

// The JSON key lastModified fills the field last_modified; every other key has the same name as
// its field.
constexpr auto json_record(json::Tag<FileResponse>) {
    return json::record<FileResponse>("FileResponse", json::required("name", &FileResponse::name),
                                      json::required("document", &FileResponse::document),
                                      json::required("lastModified", &FileResponse::last_modified),
                                      json::required("version", &FileResponse::version));
}

// document is required but may hold any JSON value, null included, so the layer tree stays a raw
// value for the flattening code to walk.
constexpr auto json_record(json::Tag<NodeWrapper>) {
    return json::record<NodeWrapper>("NodeWrapper", json::required("document", &NodeWrapper::document));
}

// Each node id maps to an optional wrapper, so a null answer for one id reads as an empty optional
// instead of failing the whole response.
constexpr auto json_record(json::Tag<NodesResponse>) {
    return json::record<NodesResponse>("NodesResponse", json::required("nodes", &NodesResponse::nodes));
}

constexpr auto json_record(json::Tag<ImageResponse>) {
    return json::record<ImageResponse>("ImageResponse", json::required("images", &ImageResponse::images));
}

constexpr auto json_record(json::Tag<FileImagesMeta>) {
    return json::record<FileImagesMeta>("FileImagesMeta", json::required("images", &FileImagesMeta::images));
}

// The image table sits one level down, under meta, so this record holds only the wrapper and
// FileImagesMeta holds the map.
constexpr auto json_record(json::Tag<FileImagesResponse>) {
    return json::record<FileImagesResponse>("FileImagesResponse", json::required("meta", &FileImagesResponse::meta));
}

Result<MeResponse> parse_me(std::string_view body) { return json::read<MeResponse>(body); }
Result<FileResponse> parse_file(std::string_view body) { return json::read<FileResponse>(body); }
Result<NodesResponse> parse_nodes(std::string_view body) { return json::read<NodesResponse>(body); }
Result<ImageResponse> parse_images(std::string_view body) { return json::read<ImageResponse>(body); }
Result<FileImagesResponse> parse_file_images(std::string_view body) { return json::read<FileImagesResponse>(body); }

}  // namespace fenwix::figma::types
