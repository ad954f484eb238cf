// `fenwix extract`: the source images of the synced frames' image fills, copied into
// each frame's assets/ folder with an image-map.json that names the layers using them.
#include <set>
#include <utility>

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

    std::vector<FrameScan> scans;
    std::set<std::string> unique_refs;
    for (const FrameManifestEntry* entry : chosen) {
        if (!data_folder::usable_frame_folder(*entry)) continue;
        if (!data_folder::has_layer_list(figma_dir.path(), entry->slug)) {
            out.err("  {} Skipping {} — no nodes.json\n", warning_mark(), entry->slug);
            continue;
        }
        auto nodes = data_folder::read_layer_list(figma_dir.path(), *entry, data_folder::LayerListErrors::parse_named);
        if (!nodes) return fail(std::move(nodes.error()));
        FrameScan scan{entry->slug, figma::client::scan_image_refs(*nodes)};
        for (const auto& [ref, usages] : scan.refs) unique_refs.insert(ref);
        scans.push_back(std::move(scan));
    }

    if (unique_refs.empty()) {
        out.out("\n{} No IMAGE fills found in any frame\n", style::Style().green().bold()("Done!"));
        return {};
    }
    out.out("  Found {} unique image ref{} across {} frame{}\n", unique_refs.size(), plural(unique_refs.size()),
            scans.size(), plural(scans.size()));

    out.out("{} Resolving image URLs from Figma API...\n", style::dim("→"));
    auto addresses = client.get_file_images(project.figma_file_key);
    if (!addresses) return fail(std::move(addresses.error()));
    const auto& urls = addresses->meta.images;
    size_t resolved = 0;
    for (const auto& ref : unique_refs) resolved += urls.contains(ref) ? 1 : 0;
    out.out("  Resolved {}/{} refs\n", resolved, unique_refs.size());
    if (resolved == 0) {
        out.out("\n{} No image URLs resolved — the imageRefs may be stale\n", style::Style().yellow().bold()("Warning"));
        return {};
    }

    uint32_t cached = 0, downloaded = 0;
    for (const auto& scan : scans) {
        if (scan.refs.empty()) continue;
        const fs::Confined folder = data_folder::frame_path(figma_dir, scan.slug);
        const fs::Confined assets = data_folder::assets_folder(folder);
        if (auto made = data_folder::make_folder(assets); !made) return made;

        figma::types::ImageMap map{.file_key = project.figma_file_key, .extracted_at = {}, .entries = {}};
        for (const auto& [ref, usages] : scan.refs) {
            std::string prefix(unicode::take_chars(ref, 8));
            // The reference names a file: one that could name anything else is left alone.
            if (!fs::is_plain_name(prefix)) {
                out.err("  {} Skipping imageRef {} — not a plain file name\n", warning_mark(), prefix);
                continue;
            }
            const fs::Confined asset = data_folder::image_file(assets, prefix);
            if (fs::exists(asset.path())) {
                ++cached;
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
                ++downloaded;
            }
            map.entries.push_back({ref, data_folder::asset_entry_path(prefix), usages});
        }
        map.extracted_at = clock::now_rfc3339();
        if (auto saved = data_folder::write_image_map(folder, map); !saved) return saved;
    }

    uint32_t total = cached + downloaded;
    out.out("\n{} Extracted {} image{} ({} cached, {} downloaded)\n", style::Style().green().bold()("Done!"), total,
            plural(total), cached, downloaded);
    return {};
}

}  // namespace fenwix::commands::extract
