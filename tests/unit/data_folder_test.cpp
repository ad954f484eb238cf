/*
 * Checks that each data folder path helper gives the same path whether called with a plain path
 * for reading or with an fs::Confined folder for writing. at and writable_at both place the folder
 * at .fenwix/figma under the root. Every helper is compared, in both forms, against a spelled-out
 * expected path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/data_folder.h"
#include "e2e/harness.h"

namespace fenwix::commands::data_folder {
namespace {

namespace stdfs = std::filesystem;

// The layout the synced files, the tests' fixtures and people's repositories share:
// the same names whether a path is taken for reading or confined for writing.
TEST(DataFolderLayout, NamesEachEntryTheSameForReadingAndWriting) {
    testing::TempDir dir;
    const stdfs::path data = at(dir.path());
    EXPECT_EQ(data, dir.path() / ".fenwix" / "figma");
    // writable_at can fail, so its result is asserted before use and its message is shown when it
    // does fail.
    auto writable = writable_at(dir.path());
    ASSERT_TRUE(writable) << writable.error().message();
    EXPECT_EQ(writable->path(), data);

    // frame_path is taken in both forms too, and every frame-level helper below starts from one of
    // these two.
    const stdfs::path frame = frame_path(data, "home");
    const fs::Confined confined_frame = frame_path(*writable, "home");
    struct Case {
        stdfs::path read;
        stdfs::path written;
        stdfs::path expected;
    };
    const Case cases[] = {
        {manifest_file(data), manifest_file(*writable).path(), data / "manifest.json"},
        {nodes_file(frame), nodes_file(confined_frame).path(), data / "home" / "nodes.json"},
        {reference_image(frame), reference_image(confined_frame).path(), data / "home" / "reference.png"},
        {image_file(sections_folder(frame), "hero"), image_file(sections_folder(confined_frame), "hero").path(),
         data / "home" / "sections" / "hero.png"},
        {image_file(assets_folder(frame), "0a1b2c3d"), image_file(assets_folder(confined_frame), "0a1b2c3d").path(),
         data / "home" / "assets" / "0a1b2c3d.png"},
        {image_map_file(frame), image_map_file(confined_frame).path(), data / "home" / "image-map.json"},
        {snapshots_folder(frame), snapshots_folder(confined_frame).path(), data / "home" / "snapshots"},
        {snapshots_folder(data), snapshots_folder(*writable).path(), data / "snapshots"},
    };
    // Both forms are checked against the same expected path, so a helper changed in only one form
    // fails here.
    for (const Case& c : cases) {
        EXPECT_EQ(c.read, c.expected);
        EXPECT_EQ(c.written, c.expected);
    }
    // image-map.json names an asset from the frame's folder.
    EXPECT_EQ(asset_entry_path("0a1b2c3d"), "assets/0a1b2c3d.png");
}

}  // namespace
}  // namespace fenwix::commands::data_folder
