// A sync's frames fetched in batches and written to their folders: the layers, the
// frame's screenshot and its sections' screenshots.
#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "commands/data_folder.h"
#include "commands/sync/sync.h"
#include "support/clock.h"
#include "support/term/output.h"
#include "support/term/progress.h"
#include "support/term/style.h"

namespace fenwix::commands::sync {
namespace {

constexpr size_t kBatchSize = 30;
constexpr double kRenderScale = 2.0;
constexpr double kSectionWidthFactor = 0.5;
constexpr double kSectionFallbackWidth = 500;
constexpr double kSectionMinHeight = 50;

using figma::types::FlatNode;
using figma::types::FrameManifestEntry;

// What the first pass of a batch keeps for one fetched frame.
struct FrameData {
    std::optional<double> width;
    std::optional<double> height;
    size_t node_count = 0;  // the layers themselves are dropped once written
    std::vector<SectionInfo> sections;
};

std::string warning_mark() { return style::yellow("!"); }

// One screenshot to take: where Figma rendered it, where it goes, and the start of
// the warning when its download fails.
struct Shot {
    std::string url;
    fs::Confined path;
    std::string warning_lead;
};

// The screenshots of one written frame, in the order they are saved.
struct FrameShots {
    std::optional<Shot> reference;
    std::optional<fs::Confined> sections_folder;  // made when the frame has sections
    std::vector<Shot> sections;
};

// Takes the next download of the queue and writes it to the shot's file; a failed
// download is a warning through the bar (seen also when the bar is hidden), a failed
// write ends the sync.
Result<> save_download(figma::ImageDownloads& downloads, const Shot& shot, term::ProgressBar& bar) {
    auto bytes = downloads.next();
    if (!bytes) {
        bar.println(term::BarLine::warning, fmt::format("{}{}", shot.warning_lead, bytes.error().message()));
        return {};
    }
    return data_folder::write_image(shot.path, *bytes);
}

const std::string* url_for(const figma::types::ImageResponse& urls, const std::string& id) {
    auto it = urls.images.find(id);
    return it != urls.images.end() && it->second ? &*it->second : nullptr;
}

// The first pass over one frame of a batch: its folder made and its layers written
// to nodes.json as they are flattened. Only the frame and its direct children, all
// that sections are found among, are kept. Nothing when the frame is skipped, with
// a warning through the bar; fails when nodes.json cannot be written.
Result<std::optional<FrameData>> write_layers(const Plan& plan, const SlugFrame& f,
                                              const figma::types::NodesResponse& response, term::ProgressBar& bar) {
    const fs::Confined folder = data_folder::frame_path(plan.figma_dir, f.slug);
    if (auto made = data_folder::make_folder(folder); !made) {
        bar.println(term::BarLine::warning,
                    fmt::format("  {} Skipping {} ({}): {}", warning_mark(), truncate_display(f.frame.name, 30), f.slug,
                                made.error().message()));
        bar.inc();
        return std::nullopt;
    }
    auto found = response.nodes.find(f.frame.id);
    if (found == response.nodes.end() || !found->second) {
        bar.println(term::BarLine::warning,
                    fmt::format("  {} No node data for {}", warning_mark(), truncate_display(f.frame.name, 40)));
        bar.inc();
        return std::nullopt;
    }
    std::vector<FlatNode> top;
    auto keep_top = [&top](const figma::types::FlatNodeView& node) {
        if (node.depth <= 1) top.push_back(figma::types::to_flat_node(node));
    };
    auto written = data_folder::write_layer_list(folder, found->second->document, std::nullopt, 0, keep_top);
    if (!written) return fail(std::move(written.error()));
    FrameData frame;
    if (!top.empty()) {
        frame.width = top.front().width;
        frame.height = top.front().height;
    }
    frame.node_count = *written;
    frame.sections = find_sections(top);
    return std::optional(std::move(frame));
}

// The screenshots of one written frame and of its sections, where Figma rendered them.
FrameShots shots_of(const Plan& plan, const SlugFrame& f, const FrameData& frame,
                    const figma::types::ImageResponse& urls) {
    FrameShots shots;
    const fs::Confined folder = data_folder::frame_path(plan.figma_dir, f.slug);
    if (const std::string* url = url_for(urls, f.frame.id)) {
        shots.reference = Shot{*url, data_folder::reference_image(folder),
                               fmt::format("  {} Failed to download image: ", warning_mark())};
    }
    if (frame.sections.empty()) return shots;
    shots.sections_folder = data_folder::sections_folder(folder);
    std::vector<std::string> stems = section_file_stems(frame.sections);
    for (size_t s = 0; s < frame.sections.size(); ++s) {
        const std::string* url = url_for(urls, frame.sections[s].id);
        if (!url) continue;
        shots.sections.push_back(
            Shot{*url, data_folder::image_file(*shots.sections_folder, stems[s]),
                 fmt::format("  {} Failed to download section {}: ", warning_mark(), frame.sections[s].name)});
    }
    return shots;
}

// Every download of the shots, in the order they are saved.
void queue_downloads(const FrameShots& shots, figma::ImageDownloads& downloads) {
    if (shots.reference) downloads.add(shots.reference->url);
    for (const Shot& shot : shots.sections) downloads.add(shot.url);
}

// The second pass over one written frame: its screenshots saved as their downloads
// come in. A failed download is a warning; fails when a file cannot be written.
Result<> save_screenshots(const FrameShots& shots, figma::ImageDownloads& downloads, term::ProgressBar& bar) {
    if (shots.reference) {
        if (auto saved = save_download(downloads, *shots.reference, bar); !saved) return saved;
    }
    if (!shots.sections_folder) return {};
    if (auto made = data_folder::make_folder(*shots.sections_folder); !made) return made;
    for (const Shot& shot : shots.sections) {
        if (auto saved = save_download(downloads, shot, bar); !saved) return saved;
    }
    return {};
}

// The new manifest entry of a written frame, synced now.
FrameManifestEntry manifest_entry(const SlugFrame& f, const FrameData& frame) {
    return {
        .id = f.frame.id,
        .name = f.frame.name,
        .slug = f.slug,
        .page_name = f.frame.page_name,
        .node_count = static_cast<uint32_t>(frame.node_count),
        .width = frame.width,
        .height = frame.height,
        .synced_at = clock::now_rfc3339(),
    };
}

// Fetches one batch, writes its files and appends an entry per written frame.
Result<> fetch_batch(const Plan& plan, std::span<const SlugFrame> batch, term::ProgressBar& bar,
                     std::vector<FrameManifestEntry>& entries) {
    const std::string& key = plan.project.figma_file_key;
    bar.set_message(fmt::format("fetching {} nodes...", batch.size()));
    std::vector<std::string> ids;
    ids.reserve(batch.size());
    for (const auto& f : batch) ids.push_back(f.frame.id);
    auto response = plan.client.get_nodes(key, ids);
    if (!response) return fail(std::move(response.error()));

    std::vector<std::optional<FrameData>> data(batch.size());
    std::vector<std::string> image_ids;
    for (size_t i = 0; i < batch.size(); ++i) {
        auto written = write_layers(plan, batch[i], *response, bar);
        if (!written) return fail(std::move(written.error()));
        data[i] = std::move(*written);
        if (!data[i]) continue;
        image_ids.push_back(batch[i].frame.id);
        for (const auto& s : data[i]->sections) image_ids.push_back(s.id);
    }
    response->nodes.clear();

    std::optional<figma::types::ImageResponse> urls;
    if (!image_ids.empty()) {
        bar.set_message("fetching images...");
        // A failed image request costs the batch its screenshots, nothing more.
        if (auto got = plan.client.get_images(key, image_ids, kRenderScale)) urls = std::move(*got);
    }

    // Every screenshot of the batch downloads side by side; each is saved in turn, so
    // the files, lines and failures come as if they were fetched one by one.
    std::vector<FrameShots> shots(batch.size());
    figma::ImageDownloads downloads = plan.client.image_downloads();
    if (urls) {
        for (size_t i = 0; i < batch.size(); ++i) {
            if (!data[i]) continue;
            shots[i] = shots_of(plan, batch[i], *data[i], *urls);
            queue_downloads(shots[i], downloads);
        }
    }
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!data[i]) continue;
        const SlugFrame& f = batch[i];
        const FrameData& frame = *data[i];
        if (auto saved = save_screenshots(shots[i], downloads, bar); !saved) return saved;
        entries.push_back(manifest_entry(f, frame));
        bar.println(term::BarLine::progress,
                    fmt::format("  {} {} ({} nodes, {} sections)", style::dim("→"), truncate_display(f.frame.name, 60),
                                frame.node_count, frame.sections.size()));
        bar.inc();
    }
    return {};
}

}  // namespace

std::vector<SectionInfo> find_sections(const std::vector<FlatNode>& nodes) {
    std::vector<SectionInfo> sections;
    if (nodes.empty()) return sections;
    const std::optional<double>& frame_width = nodes.front().width;
    double threshold = frame_width ? *frame_width * kSectionWidthFactor : kSectionFallbackWidth;
    for (const auto& node : nodes) {
        if (node.depth != 1 || node.type != "FRAME") continue;
        if (node.width.value_or(0) > threshold && node.height && *node.height > kSectionMinHeight) {
            sections.push_back(SectionInfo{node.id, node.name});
        }
    }
    return sections;
}

std::vector<std::string> section_file_stems(const std::vector<SectionInfo>& sections) {
    std::vector<std::string> stems;
    stems.reserve(sections.size());
    std::set<std::string> bases;
    for (const auto& s : sections) stems.push_back(figma::types::slugify(s.name));
    for (const auto& stem : stems) bases.insert(stem);
    std::set<std::string> taken;
    // Numbers below a stem's next one are known to be refused, and stay refused.
    std::map<std::string, size_t> next_number;
    for (size_t i = 0; i < stems.size(); ++i) {
        if (taken.insert(stems[i]).second) continue;
        size_t& n = next_number.try_emplace(stems[i], 2).first->second;
        for (;; ++n) {
            std::string candidate = figma::types::numbered_slug(sections[i].name, n);
            if (!bases.contains(candidate) && !taken.contains(candidate)) {
                stems[i] = candidate;
                taken.insert(stems[i]);
                ++n;
                break;
            }
        }
    }
    return stems;
}

Result<std::vector<FrameManifestEntry>> fetch_frames(const Plan& plan) {
    const size_t total = plan.to_fetch.size();
    const size_t batches = (total + kBatchSize - 1) / kBatchSize;
    term::console().out("  Fetching {} frame{} ({} batches)...\n", total, total == 1 ? "" : "s", batches);

    std::vector<FrameManifestEntry> fresh;
    term::ProgressBar bar(total, term::ProgressStyle{"{spinner:.green} [{bar:30}] {pos}/{len} {msg}", "=> "});
    std::span<const SlugFrame> rest(plan.to_fetch);
    while (!rest.empty()) {
        size_t n = std::min(kBatchSize, rest.size());
        if (auto done = fetch_batch(plan, rest.first(n), bar, fresh); !done) return fail(std::move(done.error()));
        rest = rest.subspan(n);
    }
    bar.finish_and_clear();
    return fresh;
}

}  // namespace fenwix::commands::sync
