#include "commands/data_folder.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "figma/flatten.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::data_folder {
namespace {

namespace stdfs = std::filesystem;
using figma::types::FigmaManifest;
using figma::types::FlatNode;
using figma::types::FlatNodeView;

// What a read of manifest.json makes of a file that does not parse.
enum class Unparsable { fails, is_nothing };

// The manifest when a file is there, nothing when none is. Fails with the read
// error, or with the reader's error (under `parse_context` when not empty) unless
// `unparsable` makes such a file count as none.
Result<std::optional<FigmaManifest>> read_manifest_if_there(const stdfs::path& data, std::string_view parse_context,
                                                            Unparsable unparsable) {
    const stdfs::path file = manifest_file(data);
    if (!fs::exists(file)) return std::nullopt;
    auto text = fs::read_text(file, fs::kDataFileLimit);
    if (!text) return fail(std::move(text.error()));
    auto manifest = figma::types::read_manifest(*text);
    if (!manifest) {
        if (unparsable == Unparsable::is_nothing) return std::nullopt;
        if (parse_context.empty()) return fail(std::move(manifest.error()));
        return fail(std::move(manifest.error()).context(std::string(parse_context)));
    }
    return std::optional(std::move(*manifest));
}

// Big enough that the system sees few writes, small enough to stay in the caches
// and to be the only text of a large frame held at once.
constexpr size_t kFileBuffer = size_t{1} << 20;

// nodes.json written record by record into a new file beside it through one buffer,
// and renamed over the old file by finish(): a failure part-way leaves the old file
// as it was.
class LayerListFile {
public:
    // The error is the system's text.
    static Result<LayerListFile> create(const fs::Confined& frame) {
        auto file = fs::AtomicFile::create(nodes_file(frame));
        if (!file) return fail(std::move(file.error()));
        return LayerListFile(std::move(*file));
    }

    // Appends one record; a write failure is kept for finish().
    void add(const FlatNodeView& node) {
        text_.add(buffer_, node);
        if (buffer_.size() >= kFileBuffer) flush();
    }

    // Ends the array and puts the file in place; the first failure of any step.
    Result<> finish() {
        text_.finish(buffer_);
        flush();
        if (failure_) return fail(std::move(*failure_));
        return file_.commit();
    }

private:
    explicit LayerListFile(fs::AtomicFile file) : file_(std::move(file)) {
        // Room for the largest record past the mark, so the buffer is not regrown.
        buffer_.reserve(kFileBuffer + kFileBuffer / 4);
    }

    void flush() {
        if (!failure_) {
            if (auto written = file_.write(buffer_); !written) failure_ = std::move(written.error());
        }
        buffer_.clear();
    }

    fs::AtomicFile file_;
    std::string buffer_;
    figma::types::FlatNodesWriter text_;
    std::optional<Error> failure_;
};

}  // namespace

stdfs::path at(const stdfs::path& root) { return root / ".fenwix" / "figma"; }

Result<fs::Confined> writable_at(const stdfs::path& root) {
    auto project = fs::Confined::at(root);
    if (!project) return fail(std::move(project.error()));
    return *project / ".fenwix" / "figma";
}

std::string asset_entry_path(std::string_view stem) { return fmt::format("assets/{}.png", stem); }

Result<std::string_view> frame_folder(const figma::types::FrameManifestEntry& entry) {
    std::string_view slug = entry.slug;
    if (!fs::is_plain_name(slug)) {
        return fail(
            fmt::format("manifest.json gives frame \"{}\" the folder name \"{}\", which is not a plain folder "
                        "name. Run `fenwix sync --force` to write the manifest again.",
                        entry.name, slug));
    }
    return slug;
}

bool usable_frame_folder(const figma::types::FrameManifestEntry& entry) {
    // A slug from the file never leads outside the data folder.
    if (fs::is_plain_name(entry.slug)) return true;
    term::console().err("  {} Skipping {} — not a plain folder name\n", style::yellow("!"), entry.slug);
    return false;
}

Result<FigmaManifest> read_synced_manifest(const stdfs::path& data) {
    auto text =
        context(fs::read_text(manifest_file(data), fs::kDataFileLimit), "No synced data. Run `fenwix sync` first.");
    if (!text) return fail(std::move(text.error()));
    return figma::types::read_manifest(*text);
}

Result<FigmaManifest> read_manifest_to_extract(const stdfs::path& data) {
    auto manifest = read_manifest_if_there(data, "Failed to parse manifest.json", Unparsable::fails);
    if (!manifest) return fail(std::move(manifest.error()));
    if (!*manifest) return fail("No manifest.json found — run `fenwix sync` first");
    return std::move(**manifest);
}

Result<std::optional<FigmaManifest>> read_manifest_if_synced(const stdfs::path& data) {
    return read_manifest_if_there(data, {}, Unparsable::fails);
}

Result<std::optional<FigmaManifest>> read_previous_manifest(const stdfs::path& data) {
    return read_manifest_if_there(data, {}, Unparsable::is_nothing);
}

bool has_layer_list(const stdfs::path& data, std::string_view slug) {
    return fs::exists(nodes_file(frame_path(data, slug)));
}

Result<std::vector<FlatNode>> read_layer_list(const stdfs::path& data, const figma::types::FrameManifestEntry& frame,
                                              LayerListErrors errors, const Trim& trim) {
    auto text = fs::read_file(nodes_file(frame_path(data, frame.slug)), fs::kDataFileLimit);
    if (!text) {
        if (errors != LayerListErrors::unsynced) return fail(std::move(text.error()));
        return fail(std::move(text.error())
                        .context(fmt::format("No nodes.json for frame \"{}\". Run `fenwix sync`.", frame.name)));
    }
    const std::string file = frame.slug + "/nodes.json";
    const std::string parse_context = errors == LayerListErrors::parse_named ? "Failed to parse " + file : "";
    return figma::types::read_flat_nodes(*text, {.file = file, .parse_context = parse_context}, trim);
}

Result<std::vector<std::string>> section_images(const stdfs::path& frame) {
    const stdfs::path folder = sections_folder(frame);
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return fail(fs::os_error_text(ec.value()));
    for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        const stdfs::path& path = it->path();
        if (path.extension() == ".png") names.push_back(unicode::from_utf8_lossy(path.filename().native()));
    }
    return names;
}

Result<> make_folder(const fs::Confined& dir) {
    if (auto made = fs::create_dir_all(dir); !made) return made;
    fs::remove_stale_temporaries(dir);
    return {};
}

Result<> write_manifest(const fs::Confined& data, const FigmaManifest& manifest) {
    return fs::write_file_atomic(manifest_file(data), figma::types::write_manifest(manifest));
}

Result<> write_image_map(const fs::Confined& frame, const figma::types::ImageMap& map) {
    return fs::write_file_atomic(image_map_file(frame), figma::types::write_image_map(map));
}

Result<> write_image(const fs::Confined& file, std::string_view bytes) { return fs::write_file_atomic(file, bytes); }

Result<uint32_t> write_layer_list(const fs::Confined& frame, const json::Value& tree,
                                  const std::optional<std::string>& parent_id, uint32_t depth,
                                  const std::function<void(const FlatNodeView&)>& visit) {
    auto file = LayerListFile::create(frame);
    if (!file) return fail(std::move(file.error()));
    uint32_t count = 0;
    figma::client::visit_flattened_layers(tree, parent_id, depth, [&](const FlatNodeView& view) {
        file->add(view);
        ++count;
        if (visit) visit(view);
    });
    if (auto finished = file->finish(); !finished) return fail(std::move(finished.error()));
    return count;
}

Result<> write_layer_list(const fs::Confined& frame, std::span<const FlatNode> nodes) {
    auto file = LayerListFile::create(frame);
    if (!file) return fail(std::move(file.error()));
    for (const FlatNode& n : nodes) file->add(figma::types::view_of(n));
    return file->finish();
}

Result<bool> remove_frame_folder(const fs::Confined& data, std::string_view slug) {
    if (!fs::is_plain_name(slug) || slug == figma::types::kSnapshotsFolder) return false;
    const fs::Confined folder = frame_path(data, slug);
    if (!fs::is_directory(folder.path())) return false;
    if (auto removed = fs::remove_all(folder); !removed) return fail(std::move(removed.error()));
    return true;
}

}  // namespace fenwix::commands::data_folder
