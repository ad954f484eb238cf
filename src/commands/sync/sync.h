// The sync command's pieces: the frame candidates, the selection with its safety
// gate, the frame picker, and the fetching that writes the Figma data folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The node id that a --node value names: the text trimmed; on the Figma web host
// the value of the first "node-id=" piece of its query (the whole text when there
// is none); every "-" then turned into ":".
std::string extract_node_id(std::string_view text);

// True when standard output and standard input are both terminals.
bool is_tty();

// What the safety gate stopped: every frame of the file, or what a --frame or --page
// filter still matched.
enum class GateScope { whole_file, filtered };

// The safety gate's introduction, on standard output, before the picker opens.
void print_gate_intro(size_t count, GateScope scope, std::string_view file_name,
                      term::Output& out = term::console());

// The safety gate's refusal, on standard error; the caller then ends with status 2.
void print_gate_refusal(size_t count, GateScope scope, term::Output& out = term::console());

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
// whose slug an earlier section of the frame already took, "-N" after it with the
// smallest N from 2 that no section of the frame uses.
std::vector<std::string> section_file_stems(const std::vector<SectionInfo>& sections);

// Fetches the frames to fetch in batches, writes their files, removes orphaned
// frame folders, writes manifest.json and runs the image extraction.
Result<> fetch_and_write(Plan plan);

}  // namespace fenwix::commands::sync
