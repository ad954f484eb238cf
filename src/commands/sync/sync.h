// The sync command's pieces, one file each, in the order a sync runs them: the frame
// candidates (candidates.cpp), the selection with its safety gate (selection.cpp)
// and the frame picker (picker.cpp), the plan of slugs and unchanged frames
// (plan.cpp), the batches that fetch and write the frames (fetch.cpp), and the end:
// orphaned folders, manifest.json and the closing extraction (finish.cpp). The
// entry point (sync.cpp) runs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "config/project.h"
#include "figma/client.h"
#include "figma/types.h"
#include "support/error.h"
#include "support/fs.h"
#include "support/term/output.h"

namespace fenwix::commands::sync {

// One frame candidate: a direct child of a page with a non-empty id and name.
struct FrameInfo {
    std::string id;
    std::string name;
    std::string page_name;
    std::string tag;
};

// A member's text; empty when the member is missing or not a string.
std::string_view text_member(const json::Value& element, std::string_view key);

// The file's frame candidates in file order (pages in order, each page's direct
// children in order), tagged f00, f01, … across the whole file.
std::vector<FrameInfo> build_frame_list(const std::vector<figma::types::CanvasNode>& pages);

// The text with white space runs collapsed to single spaces and the ends trimmed, cut
// to `max_chars` characters (the last being "…") when longer. `max_chars` >= 1.
std::string truncate_display(std::string_view text, size_t max_chars);

// The full-screen frame picker, drawn on the terminal's alternate screen so that the
// lines before it show again when it ends: the chosen positions in `frames`, in page
// order and within a page in list order; empty when the user quits or chooses
// nothing. The caller has checked that standard input and output are terminals.
Result<std::vector<size_t>> interactive_select(const std::vector<figma::types::CanvasNode>& pages,
                                               const std::vector<FrameInfo>& frames);

// The node id that a --node value names, as figma::node_id_from_address reads it.
std::string extract_node_id(std::string_view text);

// True when standard output and standard input are both terminals.
bool is_tty();

// What the safety gate stopped: every frame of the file, or what a --frame or --page
// filter still matched.
enum class GateScope { whole_file, filtered };

// The safety gate's introduction, on standard output, before the picker opens.
void print_gate_intro(size_t count, GateScope scope, std::string_view file_name, term::Output& out = term::console());

// The safety gate's refusal, on standard error; the caller then ends with status 2.
void print_gate_refusal(size_t count, GateScope scope, term::Output& out = term::console());

// The positions in the frame list that a sync works on, in selection order.
struct Selection {
    std::vector<size_t> frames;
    bool picker_used = false;  // the frame picker chose them
};

// The frames the options choose: the picker's for -i, those of --node, else those
// the --page and --frame filters keep; a selection larger than the safety gate's
// limit (unless --all, --node or -i) goes to the picker on a terminal, and
// elsewhere ends with the gate's refusal and status 2. Fails with the picker's
// error, when -i has no terminal, or when --node names no frame.
Result<Selection> select_frames(const cli::Sync& options, const figma::types::FileResponse& file,
                                const std::vector<FrameInfo>& frames);

// A selected frame with the slug this run gave it.
struct SlugFrame {
    FrameInfo frame;
    std::string slug;
};

// What the selection hands to the fetching: everything it loaded and decided.
struct Plan {
    figma::FigmaClient client;
    config::ProjectConfig project;
    fs::Confined figma_dir;  // <project root>/.fenwix/figma
    figma::types::FileResponse file;
    std::vector<SlugFrame> selected;  // in selection order
    std::vector<SlugFrame> to_fetch;  // the selected frames not unchanged, in selection order
    // Previous entries of the unchanged frames, under this run's slugs, in selection order.
    std::vector<figma::types::FrameManifestEntry> kept;
    std::optional<figma::types::FigmaManifest> previous;
    // True when a filter, a node or the picker chose the frames: nothing is removed
    // and the manifest is merged.
    bool scoped = false;
};

// A large direct child of a fetched frame, which gets a screenshot of its own.
struct SectionInfo {
    std::string id;
    std::string name;

    friend bool operator==(const SectionInfo&, const SectionInfo&) = default;
};

// The sections of a frame's layers (the frame's root layer first): children at depth
// 1 of type "FRAME" wider than half the frame (than 500 when the frame has no width)
// and taller than 50, in layer order.
std::vector<SectionInfo> find_sections(const std::vector<figma::types::FlatNode>& nodes);

// The screenshot file stem of each section: the slug of its name, and for a name
// whose slug an earlier section of the frame already took, its numbered_slug with
// the smallest N from 2 that no section of the frame uses.
std::vector<std::string> section_file_stems(const std::vector<SectionInfo>& sections);

// The plan of a sync over the selection: every frame of the file named at once, the
// selected frames with their slugs, the previous manifest, and which of the selected
// frames are unchanged. Prints the count of frames to sync; fails when the previous
// manifest cannot be read.
Result<Plan> make_plan(figma::FigmaClient client, config::ProjectConfig project, fs::Confined figma_dir,
                       figma::types::FileResponse file, const std::vector<FrameInfo>& frames,
                       const Selection& selection, const cli::Sync& options);

// Fetches the frames to fetch in batches of 30 under a progress bar and writes their
// files: one new manifest entry per frame written, in order. Fails when a request of
// the layers or a write fails.
Result<std::vector<figma::types::FrameManifestEntry>> fetch_frames(const Plan& plan);

// The end of a sync: orphaned frame folders removed (unscoped only), manifest.json
// written, the summary printed and the image extraction run (its failure only a
// warning). Fails when a removal or the manifest's write fails.
Result<> finish(Plan plan, std::vector<figma::types::FrameManifestEntry> fresh);

}  // namespace fenwix::commands::sync
