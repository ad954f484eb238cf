/*
 * Turns the manifest and image-map records into pretty JSON text and reads a manifest back.
 * Reading goes through the json_record descriptions below, which the generic reader uses to match
 * keys to fields. Writing is done by hand, key by key, with a PrettyWriter, so the written key
 * order comes from the calls in write_manifest and not from the descriptions. Both sides must name
 * the same keys for a written manifest to read back.
 */
#include "figma/manifest.h"

#include "support/json/reader.h"
#include "support/json/writer.h"

namespace fenwix::figma::types {

// Width and height are the only optional fields of a frame entry. Every other key must be present,
// or reading fails with the reader's missing-field message.
constexpr auto json_record(json::Tag<FrameManifestEntry>) {
    using E = FrameManifestEntry;
    using json::optional, json::required;
    return json::record<E>("FrameManifestEntry", required("id", &E::id), required("name", &E::name),
                           required("slug", &E::slug), required("page_name", &E::page_name),
                           required("node_count", &E::node_count), optional("width", &E::width),
                           optional("height", &E::height), required("synced_at", &E::synced_at));
}

// frames is required too, so a manifest with no frames must still carry an empty array;
// write_manifest always writes that key, even for an empty list.
constexpr auto json_record(json::Tag<FigmaManifest>) {
    using M = FigmaManifest;
    using json::required;
    return json::record<M>("FigmaManifest", required("file_key", &M::file_key), required("file_name", &M::file_name),
                           required("last_modified", &M::last_modified), required("version", &M::version),
                           required("synced_at", &M::synced_at), required("frames", &M::frames));
}

namespace {

void text(json::PrettyWriter& w, std::string_view key, std::string_view v) {
    w.key(key);
    w.string_value(v);
}

// Written as null when absent.
void nullable_double(json::PrettyWriter& w, std::string_view key, const std::optional<double>& v) {
    w.key(key);
    if (v) {
        w.double_value(*v);
    } else {
        w.null_value();
    }
}

}  // namespace

// Keys go out in the order the FigmaManifest description lists them, and each frame's keys in
// FrameManifestEntry's order. This keeps a written file aligned with what read_manifest expects.
std::string write_manifest(const FigmaManifest& manifest) {
    std::string out;
    json::PrettyWriter w(out);
    w.begin_object();
    text(w, "file_key", manifest.file_key);
    text(w, "file_name", manifest.file_name);
    text(w, "last_modified", manifest.last_modified);
    text(w, "version", manifest.version);
    text(w, "synced_at", manifest.synced_at);
    w.key("frames");
    w.begin_array();
    for (const FrameManifestEntry& f : manifest.frames) {
        w.begin_object();
        text(w, "id", f.id);
        text(w, "name", f.name);
        text(w, "slug", f.slug);
        text(w, "page_name", f.page_name);
        w.key("node_count");
        // Written with uint_value rather than double_value, matching the field's uint32_t type.
        w.uint_value(f.node_count);
        nullable_double(w, "width", f.width);
        nullable_double(w, "height", f.height);
        text(w, "synced_at", f.synced_at);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

// A failure is the reader's own error, passed on with no context added.
Result<FigmaManifest> read_manifest(std::string_view text) { return json::read<FigmaManifest>(text); }

// Entries and their node usages are written in the order they sit in the vectors. Nothing here
// sorts or merges them, so the caller decides that order; scan_image_refs, for instance, yields
// pairs sorted by reference.
std::string write_image_map(const ImageMap& map) {
    std::string out;
    json::PrettyWriter w(out);
    w.begin_object();
    text(w, "file_key", map.file_key);
    text(w, "extracted_at", map.extracted_at);
    w.key("entries");
    w.begin_array();
    for (const ImageMapEntry& e : map.entries) {
        w.begin_object();
        text(w, "image_ref", e.image_ref);
        text(w, "local_path", e.local_path);
        w.key("nodes");
        w.begin_array();
        for (const ImageNodeUsage& u : e.nodes) {
            w.begin_object();
            text(w, "node_id", u.node_id);
            text(w, "node_name", u.node_name);
            nullable_double(w, "width", u.width);
            nullable_double(w, "height", u.height);
            w.end_object();
        }
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

}  // namespace fenwix::figma::types
