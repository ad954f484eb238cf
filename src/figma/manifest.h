// The records of manifest.json and of each frame's image-map.json.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace fenwix::figma::types {

struct FrameManifestEntry {
    std::string id;
    std::string name;
    std::string slug;
    std::string page_name;
    uint32_t node_count = 0;
    std::optional<double> width;
    std::optional<double> height;
    std::string synced_at;

    // A copy of every field.
    FrameManifestEntry clone() const { return *this; }

    friend bool operator==(const FrameManifestEntry&, const FrameManifestEntry&) = default;
};

struct FigmaManifest {
    std::string file_key;
    std::string file_name;
    std::string last_modified;
    std::string version;
    std::string synced_at;
    std::vector<FrameManifestEntry> frames;

    friend bool operator==(const FigmaManifest&, const FigmaManifest&) = default;
};

struct ImageNodeUsage {
    std::string node_id;
    std::string node_name;
    std::optional<double> width;
    std::optional<double> height;

    friend bool operator==(const ImageNodeUsage&, const ImageNodeUsage&) = default;
};

struct ImageMapEntry {
    std::string image_ref;
    std::string local_path;
    std::vector<ImageNodeUsage> nodes;
};

struct ImageMap {
    std::string file_key;
    std::string extracted_at;
    std::vector<ImageMapEntry> entries;
};

// The whole text of manifest.json: pretty JSON, absent sizes as null, no trailing newline.
std::string write_manifest(const FigmaManifest& manifest);

// The manifest of a manifest.json text; fails with the reader's message and
// position ("missing field `version` at line 1 column 2") on any other text.
Result<FigmaManifest> read_manifest(std::string_view text);

// The whole text of image-map.json: pretty JSON, absent sizes as null, no trailing newline.
std::string write_image_map(const ImageMap& map);

}  // namespace fenwix::figma::types
