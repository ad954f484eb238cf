// `fenwix extract`: the source images of the synced frames' image fills, copied into
// each frame's assets/ folder with an image-map.json that names the layers using them.
#include <filesystem>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "commands/extract.h"

#include "commands/commands.h"
#include "commands/data_folder.h"
#include "commands/project_context.h"
#include "figma/flatten.h"
#include "figma/types.h"
#include "support/clock.h"
#include "support/fs.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::extract {
namespace {

using figma::types::FrameManifestEntry;
using figma::types::ImageNodeUsage;

// One frame whose nodes.json was read, with the image references of its fills.
struct FrameScan {
    std::string slug;
    std::vector<std::pair<std::string, std::vector<ImageNodeUsage>>> refs;
};

std::string plural(size_t n) { return n == 1 ? "" : "s"; }

std::string warning_mark() { return style::yellow("!"); }

std::vector<const FrameManifestEntry*> choose_frames(const figma::types::FigmaManifest& manifest,
                                                     const std::optional<std::string>& filter) {
    std::vector<const FrameManifestEntry*> chosen;
    std::optional<std::string> query;
    if (filter) query = unicode::to_lower(*filter);
    for (const auto& entry : manifest.frames) {
        if (!query || unicode::lower_contains(entry.name, *query) || unicode::lower_contains(entry.slug, *query)) {
            chosen.push_back(&entry);
        }
    }
    return chosen;
}

// The frames whose nodes.json could be read, with the image references of their
// fills; a frame whose folder name is not plain or holds no nodes.json is skipped
// with a warning. Fails with the layer list's read error.
Result<std::vector<FrameScan>> scan_frames(const std::filesystem::path& data,
                                           const std::vector<const FrameManifestEntry*>& chosen) {
    std::vector<FrameScan> scans;
    for (const FrameManifestEntry* entry : chosen) {
        if (!data_folder::usable_frame_folder(*entry)) continue;
        if (!data_folder::has_layer_list(data, entry->slug)) {
            term::console().err("  {} Skipping {} — no nodes.json\n", warning_mark(), entry->slug);
            continue;
        }
        auto nodes = data_folder::read_layer_list(data, *entry, data_folder::LayerListErrors::parse_named);
        if (!nodes) return fail(std::move(nodes.error()));
        scans.push_back(FrameScan{entry->slug, figma::client::scan_image_refs(*nodes)});
    }
    return scans;
}

// The source image addresses of the file's image fills, with the lines that report
// how many of `refs` they resolve; nothing, after a warning, when they resolve none.
Result<std::optional<figma::types::FileImagesResponse>> resolve_addresses(const figma::FigmaClient& client,
                                                                          const std::string& file_key,
                                                                          const std::set<std::string>& refs) {
    auto& out = term::console();
    out.out("{} Resolving image URLs from Figma API...\n", style::dim("→"));
    auto addresses = client.get_file_images(file_key);
    if (!addresses) return fail(std::move(addresses.error()));
    size_t resolved = 0;
    for (const auto& ref : refs) resolved += addresses->meta.images.contains(ref) ? 1 : 0;
    out.out("  Resolved {}/{} refs\n", resolved, refs.size());
    if (resolved == 0) {
        out.out("\n{} No image URLs resolved — the imageRefs may be stale\n", style::Style().yellow().bold()("Warning"));
        return std::nullopt;
    }
    return std::optional(std::move(*addresses));
}

// What the downloads found: files already there, and files fetched.
struct Counts {
    uint32_t cached = 0;
    uint32_t downloaded = 0;
};

// One frame's assets: each referenced image not yet in assets/ downloaded (a failed
// download is a warning), then its image-map.json. Fails when a file cannot be written.
Result<> save_assets(const figma::FigmaClient& client, const std::string& file_key, const fs::Confined& figma_dir,
                     const FrameScan& scan, const std::unordered_map<std::string, std::string>& urls, Counts& counts) {
    auto& out = term::console();
    const fs::Confined folder = data_folder::frame_path(figma_dir, scan.slug);
    const fs::Confined assets = data_folder::assets_folder(folder);
    if (auto made = data_folder::make_folder(assets); !made) return made;

    figma::types::ImageMap map{.file_key = file_key, .extracted_at = {}, .entries = {}};
    for (const auto& [ref, usages] : scan.refs) {
        std::string prefix(unicode::take_chars(ref, 8));
        // The reference names a file: one that could name anything else is left alone.
        if (!fs::is_plain_name(prefix)) {
            out.err("  {} Skipping imageRef {} — not a plain file name\n", warning_mark(), prefix);
            continue;
        }
        const fs::Confined asset = data_folder::image_file(assets, prefix);
        if (fs::exists(asset.path())) {
            ++counts.cached;
        } else {
            auto url = urls.find(ref);
            if (url == urls.end()) {
                out.err("  {} No URL for imageRef {}\n", warning_mark(), prefix);
                continue;
            }
            auto bytes = client.download_image(url->second);
            if (!bytes) {
                out.err("  {} Failed to download {}: {}\n", warning_mark(), prefix, bytes.error().message());
                continue;
            }
            // Written whole or not at all: a file present here counts as cached from now on.
            if (auto saved = data_folder::write_image(asset, *bytes); !saved) return saved;
            ++counts.downloaded;
        }
        map.entries.push_back({ref, data_folder::asset_entry_path(prefix), usages});
    }
    map.extracted_at = clock::now_rfc3339();
    return data_folder::write_image_map(folder, map);
}

}  // namespace

Result<> run(cli::Extract options) {
    auto loaded = load_project_context();
    if (!loaded) return fail(std::move(loaded.error()));
    auto figma_dir = data_folder::writable_at(loaded->root);
    if (!figma_dir) return fail(std::move(figma_dir.error()));
    return extract_images(loaded->project, loaded->client, *figma_dir, options.frame);
}

Result<> extract_images(const config::ProjectConfig& project, const figma::FigmaClient& client,
                        const fs::Confined& figma_dir, const std::optional<std::string>& frame) {
    auto& out = term::console();
    auto manifest = data_folder::read_manifest_to_extract(figma_dir.path());
    if (!manifest) return fail(std::move(manifest.error()));

    std::vector<const FrameManifestEntry*> chosen = choose_frames(*manifest, frame);
    if (chosen.empty()) return fail("No frames matched the filter");

    out.out("{} Scanning {} frame{} for image fills...\n", style::dim("→"), chosen.size(), plural(chosen.size()));
    auto scans = scan_frames(figma_dir.path(), chosen);
    if (!scans) return fail(std::move(scans.error()));
    std::set<std::string> unique_refs;
    for (const FrameScan& scan : *scans) {
        for (const auto& [ref, usages] : scan.refs) unique_refs.insert(ref);
    }
    if (unique_refs.empty()) {
        out.out("\n{} No IMAGE fills found in any frame\n", style::Style().green().bold()("Done!"));
        return {};
    }
    out.out("  Found {} unique image ref{} across {} frame{}\n", unique_refs.size(), plural(unique_refs.size()),
            scans->size(), plural(scans->size()));

    auto addresses = resolve_addresses(client, project.figma_file_key, unique_refs);
    if (!addresses) return fail(std::move(addresses.error()));
    if (!*addresses) return {};

    Counts counts;
    for (const FrameScan& scan : *scans) {
        if (scan.refs.empty()) continue;
        auto saved = save_assets(client, project.figma_file_key, figma_dir, scan, (*addresses)->meta.images, counts);
        if (!saved) return saved;
    }

    uint32_t total = counts.cached + counts.downloaded;
    out.out("\n{} Extracted {} image{} ({} cached, {} downloaded)\n", style::Style().green().bold()("Done!"), total,
            plural(total), counts.cached, counts.downloaded);
    return {};
}

}  // namespace fenwix::commands::extract
