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
        out.out("\n{} No image URLs resolved — the imageRefs may be stale\n",
                style::Style().yellow().bold()("Warning"));
        return std::nullopt;
    }
    return std::optional(std::move(*addresses));
}

// What the downloads found: files already there, and files fetched.
struct Counts {
    uint32_t cached = 0;
    uint32_t downloaded = 0;
};

// What becomes of one image reference of a frame, decided before any download starts.
enum class Fate {
    not_plain,  // its name could name something else than a file of assets/
    cached,     // its file is there already
    no_url,     // Figma gave no address for it
    download,
    after_earlier,  // an earlier download goes to the same file: known once that one is saved
};

// One image reference of a frame with its fate.
struct RefStep {
    const std::string* ref;
    const std::vector<ImageNodeUsage>* usages;
    std::string prefix;
    Fate fate;
    const std::string* url;  // null when Figma gave none
};

// The frames with references, each with its steps (a range of the whole list), in order.
struct FrameSteps {
    fs::Confined folder;
    size_t first;
    size_t end;
};

// Every reference of the frames with references, in the order they are saved.
struct DownloadPlan {
    std::vector<FrameSteps> frames;
    std::vector<RefStep> steps;
};

// The fate of every reference of every frame with references, as a run that fetched
// them one by one would find it.
DownloadPlan plan_downloads(const fs::Confined& figma_dir, const std::vector<FrameScan>& scans,
                            const std::unordered_map<std::string, std::string>& urls) {
    DownloadPlan plan;
    std::set<std::filesystem::path> to_download;
    for (const FrameScan& scan : scans) {
        if (scan.refs.empty()) continue;
        const fs::Confined folder = data_folder::frame_path(figma_dir, scan.slug);
        const fs::Confined assets = data_folder::assets_folder(folder);
        // Downloads are known by the real file they land in: through a link, two frame
        // folders can be one. (An assets folder leading out ends the run when it is made.)
        auto real = assets.real_path();
        const std::filesystem::path real_assets = real ? std::move(*real) : assets.path();
        const size_t first = plan.steps.size();
        for (const auto& [ref, usages] : scan.refs) {
            RefStep step{&ref, &usages, std::string(unicode::take_chars(ref, 8)), Fate::not_plain, nullptr};
            auto url = urls.find(ref);
            if (url != urls.end()) step.url = &url->second;
            if (fs::is_plain_name(step.prefix)) {
                std::filesystem::path file = data_folder::image_file(real_assets, step.prefix);
                if (to_download.contains(file)) {
                    step.fate = Fate::after_earlier;
                } else if (fs::exists(file)) {
                    step.fate = Fate::cached;
                } else if (!step.url) {
                    step.fate = Fate::no_url;
                } else {
                    step.fate = Fate::download;
                    to_download.insert(std::move(file));
                }
            }
            plan.steps.push_back(std::move(step));
        }
        plan.frames.push_back({folder, first, plan.steps.size()});
    }
    return plan;
}

// Queues the downloads of the steps from `next` on, up to the first whose fate waits
// for an earlier one; returns where it stopped.
size_t queue_downloads(const DownloadPlan& plan, size_t next, figma::ImageDownloads& downloads) {
    for (; next < plan.steps.size() && plan.steps[next].fate != Fate::after_earlier; ++next) {
        if (plan.steps[next].fate == Fate::download) downloads.add(*plan.steps[next].url);
    }
    return next;
}

// One frame's assets: each referenced image not yet in assets/ saved as its download
// comes in (a failed download is a warning), then its image-map.json. Fails when a
// file cannot be written.
Result<> save_assets(const std::string& file_key, const FrameSteps& frame, DownloadPlan& plan, size_t& queued,
                     figma::ImageDownloads& downloads, Counts& counts) {
    auto& out = term::console();
    const fs::Confined assets = data_folder::assets_folder(frame.folder);
    if (auto made = data_folder::make_folder(assets); !made) return made;

    figma::types::ImageMap map{.file_key = file_key, .extracted_at = {}, .entries = {}};
    for (size_t i = frame.first; i < frame.end; ++i) {
        RefStep& step = plan.steps[i];
        const fs::Confined asset = data_folder::image_file(assets, step.prefix);
        if (step.fate == Fate::after_earlier) {
            step.fate = fs::exists(asset.path()) ? Fate::cached : step.url ? Fate::download : Fate::no_url;
            queued = queue_downloads(plan, queued, downloads);
        }
        switch (step.fate) {
            case Fate::not_plain:
                // The reference names a file: one that could name anything else is left alone.
                out.err("  {} Skipping imageRef {} — not a plain file name\n", warning_mark(), step.prefix);
                continue;
            case Fate::no_url: out.err("  {} No URL for imageRef {}\n", warning_mark(), step.prefix); continue;
            case Fate::cached: ++counts.cached; break;
            case Fate::download:
            case Fate::after_earlier: {
                auto bytes = downloads.next();
                if (!bytes) {
                    out.err("  {} Failed to download {}: {}\n", warning_mark(), step.prefix, bytes.error().message());
                    continue;
                }
                // Written whole or not at all: a file present here counts as cached from now on.
                if (auto saved = data_folder::write_image(asset, *bytes); !saved) return saved;
                ++counts.downloaded;
                break;
            }
        }
        map.entries.push_back({*step.ref, data_folder::asset_entry_path(step.prefix), *step.usages});
    }
    map.extracted_at = clock::now_rfc3339();
    return data_folder::write_image_map(frame.folder, map);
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

    // The images download side by side; each is saved in turn, so the files, lines and
    // failures come as if they were fetched one by one.
    DownloadPlan plan = plan_downloads(figma_dir, *scans, (*addresses)->meta.images);
    figma::ImageDownloads downloads = client.image_downloads();
    size_t queued = queue_downloads(plan, 0, downloads);
    Counts counts;
    for (const FrameSteps& frame : plan.frames) {
        auto saved = save_assets(project.figma_file_key, frame, plan, queued, downloads, counts);
        if (!saved) return saved;
    }

    uint32_t total = counts.cached + counts.downloaded;
    out.out("\n{} Extracted {} image{} ({} cached, {} downloaded)\n", style::Style().green().bold()("Done!"), total,
            plural(total), counts.cached, counts.downloaded);
    return {};
}

}  // namespace fenwix::commands::extract
