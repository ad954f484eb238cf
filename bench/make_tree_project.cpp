// Makes the project that bench/tree.sh runs `fenwix tree` in: one synced frame of
// exactly N layers (100,000 unless given), flattened and written as sync writes it
// from a frame grafted together out of the real Figma files.
//
//     make_tree_project <project folder> [layers] [fixtures folder]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figma/flatten.h"
#include "figma/types.h"
#include "support/fs.h"

#include "grafted_frame.h"

// Builds a project folder for the tree benchmark from a frame grafted out of the real fixtures,
// holding at least the requested number of layers. The frame is flattened into records, and the
// list is cut to exactly that count. It then writes the project config, a manifest with one frame
// entry drawn from the first record, that frame's nodes.json and three empty section images. The
// first failed filesystem step ends the program through die. It prints the layer count and the
// size of nodes.json.
int main(int argc, char** argv) {
    if (argc < 2) bench::die("usage: make_tree_project <project folder> [layers] [fixtures folder]");
    const bench::stdfs::path project = argv[1];
    // With no second argument the count is 100000; the argument is read as base ten.
    const size_t layers = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
    const bench::stdfs::path fixtures = argc > 3 ? bench::stdfs::path(argv[3]) : bench::default_fixtures();

    // grafted_frame keeps adding whole real frames until the count is reached, so it usually
    // overshoots and the resize below trims the surplus.
    auto records = fenwix::figma::client::flatten_node_tree(bench::grafted_frame(fixtures, layers, "Benchmark frame"),
                                                            std::nullopt, 0);
    // A pre-order list cut short is still a tree: every parent comes before its children.
    records.resize(layers);

    const std::string slug = "benchmark-frame";
    const auto data = project / ".fenwix" / "figma";
    // The one frame entry takes its id, name and size from the first record, the root, and its
    // node_count matches the trimmed list.
    fenwix::figma::types::FigmaManifest manifest{.file_key = "BENCH",
                                                 .file_name = "Benchmark",
                                                 .last_modified = "2025-03-05T21:22:13Z",
                                                 .version = "1",
                                                 .synced_at = "2025-03-05T21:22:13+00:00",
                                                 .frames = {{.id = records.front().id,
                                                             .name = records.front().name,
                                                             .slug = slug,
                                                             .page_name = "Page 1",
                                                             .node_count = static_cast<uint32_t>(records.size()),
                                                             .width = records.front().width,
                                                             .height = records.front().height,
                                                             .synced_at = "2025-03-05T21:22:13+00:00"}}};
    // Any failed step prints its error message and exits with status 1.
    auto check = [](const fenwix::Result<>& done) {
        if (!done) bench::die(done.error().message());
    };
    // One call makes the data folder, the frame's slug folder and its sections folder, so every
    // later write finds its folder in place.
    check(fenwix::fs::create_dir_all(data / slug / "sections"));
    check(fenwix::fs::write_file(project / ".fenwix" / "config.toml",
                                 "figma_file_key = \"BENCH\"\nflavor = \"react-shadcn\"\n"));
    check(fenwix::fs::write_file(data / "manifest.json", fenwix::figma::types::write_manifest(manifest)));
    // The text is kept after writing so that its size can be printed at the end.
    const std::string text = fenwix::figma::types::write_flat_nodes(records);
    check(fenwix::fs::write_file(data / slug / "nodes.json", text));
    // Only the names of these images matter here, so each file is written empty.
    for (const char* name : {"hero.png", "features.png", "footer.png"})
        check(fenwix::fs::write_file(data / slug / "sections" / name, ""));
    std::printf("%s: %zu layers, nodes.json %.1f MB\n", project.c_str(), records.size(),
                static_cast<double>(text.size()) / 1e6);
    return 0;
}
