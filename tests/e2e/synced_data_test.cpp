// manifest.json as each command that reads it finds it: a file that is not UTF-8
// text is a manifest that cannot be read, as a folder in its place is.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/sync_project.h"

namespace fenwix::testing {
namespace {

TEST(SyncedManifest, NotUtf8TextIsAManifestThatCannotBeRead) {
    const std::string head = "Fetching Figma file...\n  → \"Test File\" (version: 1234567890)\n  1 frames to sync\n\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;           // not checked for status, which prints its other blocks first
        std::string error_format;  // the cause goes in its placeholder
    };
    const Case cases[] = {
        {{"tree", "home"}, "", "Error: No synced data. Run `fenwix sync` first.\n\nCaused by:\n    {}\n"},
        {{"show", "Home"}, "", "Error: No synced data. Run `fenwix sync` first.\n\nCaused by:\n    {}\n"},
        {{"show", "1:1"}, "", "Error: No synced data. Run `fenwix sync` first.\n\nCaused by:\n    {}\n"},
        {{"extract"}, "", "Error: {}\n"},
        {{"sync"}, head, "Error: {}\n"},
        {{"status"}, "", "Error: {}\n"},
    };
    // A frame named "Café" in Latin-1, as another tool might have written it.
    const std::string latin1 =
        "{\"file_key\":\"FILEKEY\",\"file_name\":\"F\",\"last_modified\":\"l\",\"version\":\"v\",\"synced_at\":\"t\","
        "\"frames\":[{\"id\":\"1:1\",\"name\":\"Caf\xe9\",\"slug\":\"home\",\"page_name\":\"P\",\"node_count\":1,"
        "\"synced_at\":\"t\"}]}";
    for (bool folder : {false, true}) {
        SyncProject p(frames_document(1));
        SyncProject::write(p.figma_dir() / "home" / "nodes.json",
                           R"([{"id":"1:1","name":"Home","type":"FRAME","depth":0}])");
        if (folder) {
            std::filesystem::create_directories(p.figma_dir() / "manifest.json");
        } else {
            SyncProject::write(p.figma_dir() / "manifest.json", latin1);
        }
        const std::string cause = folder ? "Is a directory (os error 21)" : "stream did not contain valid UTF-8";
        for (const auto& c : cases) {
            SCOPED_TRACE(fmt::format("{} with {}", c.args[0], cause));
            RunResult r = p.run(c.args);
            EXPECT_EQ(r.status, 1);
            if (c.args[0] != "status") {
                EXPECT_EQ(r.out, c.out);
            }
            EXPECT_EQ(r.err, fmt::format(fmt::runtime(c.error_format), cause));
        }
        // Nothing was fetched or written.
        EXPECT_EQ(p.fake.requests_to("/v1/files/FILEKEY/nodes").size(), 0u);
        EXPECT_EQ(p.tree(),
                  (std::set<std::string>{"home/", "home/nodes.json", folder ? "manifest.json/" : "manifest.json"}));
    }
}

}  // namespace
}  // namespace fenwix::testing
