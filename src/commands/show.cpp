/*
 * Turns a user's query into one Figma node, asks the Figma API to render it, downloads the image
 * and writes it into a snapshots folder under the project's data folder. resolve_node takes either
 * a literal node id, used as given, or a layer name searched through the layer lists of the synced
 * frames, optionally narrowed by --frame. run loads the project context and synced manifest first,
 * then the image, then writes the file. It reports the result either as one compact JSON line or
 * as styled lines.
 */
#include "commands/show.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.h"
#include "commands/data_folder.h"
#include "commands/project_context.h"
#include "figma/client.h"
#include "support/fs.h"
#include "support/json/writer.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::show {
namespace {

namespace stdfs = std::filesystem;
using figma::types::FlatNode;
using figma::types::FrameManifestEntry;

// An exact name anywhere in the list beats any partial match; otherwise the first node, in list
// order, whose name contains `lowered` case-insensitively. `lowered` must already be lower case,
// since only the node names are folded here.
const FlatNode* match(const std::vector<FlatNode>& nodes, std::string_view query, std::string_view lowered) {
    auto exact = std::find_if(nodes.begin(), nodes.end(), [&](const FlatNode& n) { return n.name == query; });
    if (exact != nodes.end()) return &*exact;
    auto partial = std::find_if(nodes.begin(), nodes.end(),
                                [&](const FlatNode& n) { return unicode::lower_contains(n.name, lowered); });
    return partial != nodes.end() ? &*partial : nullptr;
}

}  // namespace

// Digits and colons only, with at least one colon: "12:34" and ":" qualify, "1234" and "12-34" do
// not. Anything else is treated as a name.
bool is_node_id(std::string_view query) {
    return query.find(':') != std::string_view::npos &&
           std::all_of(query.begin(), query.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

Result<ResolvedNode> resolve_node(const stdfs::path& data, const figma::types::FigmaManifest& manifest,
                                  std::string_view query, const std::optional<std::string>& frame_filter) {
    // An id is trusted without looking at the layer lists: its name is the id itself and it has no
    // frame slug, so its snapshot lands at the top of the data folder.
    if (is_node_id(query)) return ResolvedNode{std::string(query), std::string(query), std::nullopt};

    std::vector<const FrameManifestEntry*> frames;
    // The filter is lowered once so each frame name is compared case-insensitively; with no
    // --frame every manifest frame is searched.
    const std::string filter = frame_filter ? unicode::to_lower(*frame_filter) : std::string();
    for (const FrameManifestEntry& entry : manifest.frames) {
        if (!frame_filter || unicode::lower_contains(entry.name, filter)) frames.push_back(&entry);
    }
    if (frames.empty()) return fail("No frames to search. Specify --frame or run `fenwix sync`.");
    // Frames whose folder name could lead elsewhere are passed over, unless --frame
    // names nothing else.
    auto plain = [](const FrameManifestEntry* f) { return fs::is_plain_name(f->slug); };
    // Only when every frame --frame matched has an unusable folder name is that an error, reported
    // through frame_folder's message for the first of them.
    if (frame_filter && std::none_of(frames.begin(), frames.end(), plain)) {
        return fail(std::move(data_folder::frame_folder(*frames.front()).error()));
    }

    const std::string lowered = unicode::to_lower(query);
    // Gathered on the way, for the message when nothing matches.
    std::vector<std::string> top_level;
    for (const FrameManifestEntry* frame : frames) {
        // Frames with an unusable folder or no layer list on disk are skipped quietly rather than
        // failing the search.
        if (!data_folder::usable_frame_folder(*frame)) continue;
        if (!data_folder::has_layer_list(data, frame->slug)) continue;
        // Only names, ids and depths are looked at: raw values are not kept.
        auto nodes = data_folder::read_layer_list(data, *frame, data_folder::LayerListErrors::as_read, [](FlatNode& n) {
            figma::types::drop_raw_values(n, figma::types::Fills::dropped);
        });
        if (!nodes) return fail(std::move(nodes.error()));
        // Frames are searched in manifest order and the first frame with any match wins, so a
        // partial match in an earlier frame beats an exact match in a later one.
        if (const FlatNode* hit = match(*nodes, query, lowered)) return ResolvedNode{hit->id, hit->name, frame->slug};
        for (const FlatNode& node : *nodes) {
            // Depths 0 and 1 are collected only from frames searched without a hit; if no frame
            // was read the message lists nothing.
            if (node.depth <= 1) top_level.push_back(fmt::format("  {} ({})", node.name, frame->name));
        }
    }
    return fail(fmt::format("No node matching \"{}\". Top-level layers:\n{}", query, fmt::join(top_level, "\n")));
}

Result<> run(cli::Show options) {
    auto loaded = load_project_context();
    if (!loaded) return fail(std::move(loaded.error()));
    auto& [root, project, client] = *loaded;

    const stdfs::path data = data_folder::at(root);
    auto manifest = data_folder::read_synced_manifest(data);
    if (!manifest) return fail(std::move(manifest.error()));

    auto node = resolve_node(data, *manifest, options.node, options.frame);
    if (!node) return fail(std::move(node.error()));

    term::Output& console = term::console();
    // In JSON mode no progress line is printed, so standard output holds only the document.
    if (!options.json) console.out("Rendering {} ({})...\n", style::bold(node->name), style::dim(node->id));

    auto images = context(client.get_images(project.figma_file_key, {node->id}, options.scale),
                          "Failed to get image from Figma API");
    if (!images) return fail(std::move(images.error()));
    auto url = images->images.find(node->id);
    // Both a missing entry for the id and an entry whose value is empty end here.
    if (url == images->images.end() || !url->second) return fail("Figma returned no image for this node");
    auto bytes = client.download_image(*url->second);
    if (!bytes) return fail(std::move(bytes.error()));

    auto writable = data_folder::writable_at(root);
    if (!writable) return fail(std::move(writable.error()));
    const fs::Confined folder = data_folder::snapshots_folder(
        node->frame_slug ? data_folder::frame_path(*writable, *node->frame_slug) : *writable);
    if (auto made = data_folder::make_folder(folder); !made) return made;
    // The file name is the slugified node name, which for an id query is the id.
    const fs::Confined file = data_folder::image_file(folder, figma::types::slugify(node->name));
    // Written beside the old snapshot and renamed over it: a full disk keeps the old one.
    if (auto written = data_folder::write_image(file, *bytes); !written) return written;

    // The path is shown relative to the project root when it can be; an empty result falls back to
    // the full path.
    stdfs::path shown = file.path().lexically_relative(root);
    if (shown.empty()) shown = file.path();
    // Lossy conversion keeps a path with bytes that are not UTF-8 printable instead of failing.
    const std::string path_text = unicode::from_utf8_lossy(shown.native());

    if (options.json) {
        json::Value document(json::Object({
            {"nodeId", json::Value(node->id)},
            {"nodeName", json::Value(node->name)},
            {"path", json::Value(path_text)},
            {"scale", json::Value(options.scale)},
            {"size", json::Value(static_cast<uint64_t>(bytes->size()))},
        }));
        // Held for the rest of this block, so the JSON line below is written in verbatim mode.
        term::Output::Document verbatim(console, term::Output::Content::verbatim);
        console.out(json::to_compact(document) + "\n");
    } else {
        console.out("{} Saved to {}\n", style::Style().green().bold()("Done!"), path_text);
        console.out("  Size: {} bytes\n", bytes->size());
        console.out("  Scale: {}x\n", figma::scale_text(options.scale));
    }
    return {};
}

}  // namespace fenwix::commands::show
