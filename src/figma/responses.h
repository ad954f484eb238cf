// The records of Figma's REST answers that the commands use. Each parse function
// reads one whole answer body; its error is the JSON reader's message with its
// position ("missing field `document` at line 1 column 2"), with no context added.
// Layer trees stay raw JSON values, owned by the record.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/error.h"
#include "support/json/value.h"

namespace fenwix::figma::types {

// The user who owns the token (GET /v1/me).
struct MeResponse {
    std::string id;
    std::string email;
    std::string handle;
};

// One page of a file with its direct children as Figma sent them (any JSON value).
struct CanvasNode {
    std::string id;
    std::string name;
    std::string type;
    std::vector<json::Value> children;  // empty when the key is absent
};

// The document root of a file: its pages in Figma's order.
struct DocumentNode {
    std::vector<CanvasNode> children;
};

// A file read at depth 2 (GET /v1/files/:key?depth=2).
struct FileResponse {
    std::string name;
    DocumentNode document;
    std::string last_modified;  // "lastModified", as sent
    std::string version;
};

// One requested node with its whole layer tree (possibly a JSON null).
struct NodeWrapper {
    json::Value document;
};

// GET /v1/files/:key/nodes: per node id its wrapper; an empty optional when Figma
// answered null for that id.
struct NodesResponse {
    std::unordered_map<std::string, std::optional<NodeWrapper>> nodes;
};

// GET /v1/images/:key: per node id the rendered image's address, or empty when
// Figma rendered nothing.
struct ImageResponse {
    std::unordered_map<std::string, std::optional<std::string>> images;
};

// The image table of a file: per image reference the source image's address.
struct FileImagesMeta {
    std::unordered_map<std::string, std::string> images;
};

// GET /v1/files/:key/images.
struct FileImagesResponse {
    FileImagesMeta meta;
};

Result<MeResponse> parse_me(std::string_view body);
Result<FileResponse> parse_file(std::string_view body);
Result<NodesResponse> parse_nodes(std::string_view body);
Result<ImageResponse> parse_images(std::string_view body);
Result<FileImagesResponse> parse_file_images(std::string_view body);

}  // namespace fenwix::figma::types
