// The Figma data folder, <project root>/.fenwix/figma, and everything in it: the one
// place that knows its layout, checks the frame folder names its manifest gives,
// reads its manifest and layer lists with the errors each command needs, and writes
// its files. Every write goes through an fs::Confined path (no link leads it out of
// the project) to a new file beside the old one, renamed over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "figma/types.h"
#include "support/error.h"
#include "support/fs.h"
#include "support/json/value.h"

namespace fenwix::commands::data_folder {

// <root>/.fenwix/figma, for reading.
std::filesystem::path at(const std::filesystem::path& root);

// The same below the project root resolved, for writing; the error is the system's text.
Result<fs::Confined> writable_at(const std::filesystem::path& root);

// The entries of the folder. Each takes the folder it lies in, as a plain path (for
// reading) or as an fs::Confined one (for writing), and gives the same kind.
template <class Path>
Path manifest_file(const Path& data) {
    return data / "manifest.json";
}
// The folder of a frame, named by its slug (which must be a plain name to be written).
template <class Path>
Path frame_path(const Path& data, std::string_view slug) {
    return data / std::filesystem::path(slug);
}
template <class Path>
Path nodes_file(const Path& frame) {
    return frame / "nodes.json";
}
template <class Path>
Path reference_image(const Path& frame) {
    return frame / "reference.png";
}
// The section screenshots of a frame.
template <class Path>
Path sections_folder(const Path& frame) {
    return frame / "sections";
}
// The source images of a frame's image fills.
template <class Path>
Path assets_folder(const Path& frame) {
    return frame / "assets";
}
template <class Path>
Path image_map_file(const Path& frame) {
    return frame / "image-map.json";
}
// The renders of nodes: in a frame's folder, or in the data folder itself for nodes
// given by id.
template <class Path>
Path snapshots_folder(const Path& folder) {
    return folder / figma::types::kSnapshotsFolder;
}
// "{stem}.png" in a folder of images (sections, assets, snapshots).
template <class Path>
Path image_file(const Path& folder, std::string_view stem) {
    return folder / (std::string(stem) + ".png");
}

// An asset's path as image-map.json records it, from the frame's folder: "assets/{stem}.png".
std::string asset_entry_path(std::string_view stem);

// The entry's slug when it is one plain folder name; fails, naming the frame, when
// it is empty, "." or "..", or holds "/" or NUL: manifest.json is read from disk, and
// a folder name taken from it must not lead out of the data folder.
Result<std::string_view> frame_folder(const figma::types::FrameManifestEntry& entry);

// True when the entry's slug is one plain folder name; otherwise prints
// "  ! Skipping {slug} — not a plain folder name" on standard error and returns false.
bool usable_frame_folder(const figma::types::FrameManifestEntry& entry);

// The manifest for the commands that inspect synced data (tree, show). Fails with
// "No synced data. Run `fenwix sync` first." over the read error when it cannot be
// read as UTF-8 text (no file included), or with the reader's error.
Result<figma::types::FigmaManifest> read_synced_manifest(const std::filesystem::path& data);

// The manifest for extract. Fails with "No manifest.json found — run `fenwix sync`
// first" when no file is there, with the read error, or with "Failed to parse
// manifest.json" over the reader's error.
Result<figma::types::FigmaManifest> read_manifest_to_extract(const std::filesystem::path& data);

// The manifest for status: nothing when no file is there; fails with the read error
// or the reader's error.
Result<std::optional<figma::types::FigmaManifest>> read_manifest_if_synced(const std::filesystem::path& data);

// The manifest a sync starts from: nothing when no file is there or it does not
// parse; fails with the read error.
Result<std::optional<figma::types::FigmaManifest>> read_previous_manifest(const std::filesystem::path& data);

// True when the frame's folder holds a nodes.json (its metadata can be read).
bool has_layer_list(const std::filesystem::path& data, std::string_view slug);

// What a command puts around the failures of reading a frame's layer list; the
// messages that name the file call it "{slug}/nodes.json".
enum class LayerListErrors {
    as_read,      // nothing: the read error and the reader's error as they are (show)
    unsynced,     // a read error under "No nodes.json for frame \"{name}\". Run `fenwix sync`." (tree)
    parse_named,  // the JSON reader's error under "Failed to parse {slug}/nodes.json" (extract)
};

// Called on each record of a layer list as soon as it is read (see read_flat_nodes).
using Trim = std::function<void(figma::types::FlatNode&)>;

// The records of the frame's nodes.json, its slug a plain folder name (checked by the
// caller), read within the data file limit and trimmed by `trim` when given. Fails
// with read_file's and read_flat_nodes' errors, as `errors` says.
Result<std::vector<figma::types::FlatNode>> read_layer_list(const std::filesystem::path& data,
                                                            const figma::types::FrameManifestEntry& frame,
                                                            LayerListErrors errors, const Trim& trim = {});

// The file names of the frame's section screenshots (the ".png" files of its
// sections folder, as UTF-8 with each invalid sequence replaced), in the order the
// directory lists them; none when there is no such folder. The error is the
// system's text.
Result<std::vector<std::string>> section_images(const std::filesystem::path& frame);

// Creates the folder and its missing parents, none through a link leading out of
// the project, and removes the temporary files that a killed run left in it. The
// error is the system's text.
Result<> make_folder(const fs::Confined& dir);

// Writes manifest.json; the error is the system's text.
Result<> write_manifest(const fs::Confined& data, const figma::types::FigmaManifest& manifest);

// Writes the frame's image-map.json; the error is the system's text.
Result<> write_image_map(const fs::Confined& frame, const figma::types::ImageMap& map);

// Writes an image file (a screenshot, an asset, a snapshot) whole; the error is the
// system's text.
Result<> write_image(const fs::Confined& file, std::string_view bytes);

// Flattens the tree as flatten_node_tree does and writes the records as the frame's
// nodes.json while walking, through one buffer of about a megabyte, so that the
// whole list or text is never held: byte for byte write_flat_nodes' text of
// flatten_node_tree's list. Each record is also handed to `visit`, when given, as it
// is written, borrowed from the tree (copy what must outlive the call). Returns the
// number of records; the error is the system's text, and the old file is then left
// as it was.
Result<uint32_t> write_layer_list(const fs::Confined& frame, const json::Value& tree,
                                  const std::optional<std::string>& parent_id, uint32_t depth,
                                  const std::function<void(const figma::types::FlatNodeView&)>& visit = {});

// Writes the records as the frame's nodes.json in the same way; the error is the
// system's text.
Result<> write_layer_list(const fs::Confined& frame, std::span<const figma::types::FlatNode> nodes);

// Removes the folder of a frame that is gone, with everything in it: true when one
// was removed; false when the slug names no frame folder (it is not a plain name, or
// it is the snapshots folder, which an older manifest may list) or no folder is
// there. The error is the system's text.
Result<bool> remove_frame_folder(const fs::Confined& data, std::string_view slug);

}  // namespace fenwix::commands::data_folder
