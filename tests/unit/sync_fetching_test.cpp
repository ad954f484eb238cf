#include <gtest/gtest.h>

#include "commands/sync/sync.h"

namespace fenwix::commands::sync {
namespace {

using figma::types::FlatNode;
using Sections = std::vector<SectionInfo>;

FlatNode layer(std::string id, std::string type, uint32_t depth, std::optional<double> width,
               std::optional<double> height) {
    return FlatNode{
        .id = id, .name = "Layer " + id, .type = std::move(type), .depth = depth, .width = width, .height = height};
}

TEST(Sections, LargeDirectChildFramesOnly) {
    std::vector<FlatNode> nodes = {
        layer("0", "FRAME", 0, 1440, 3000),        layer("a", "FRAME", 1, 721, 51),  // a section
        layer("b", "FRAME", 1, 720, 400),                                            // exactly half: not wide enough
        layer("c", "FRAME", 1, 1000, 50),                                            // exactly 50: not tall enough
        layer("d", "GROUP", 1, 1440, 400),                                           // not a frame
        layer("e", "COMPONENT", 1, 1440, 400),                                       // nor this
        layer("f", "FRAME", 2, 1440, 400),                                           // too deep
        layer("g", "frame", 1, 1440, 400),                                           // the type is exact
        layer("h", "FRAME", 1, std::nullopt, 400), layer("i", "FRAME", 1, 1440, std::nullopt),
        layer("j", "FRAME", 1, 1440, 900),  // a section
    };
    EXPECT_EQ(find_sections(nodes), (Sections{{"a", "Layer a"}, {"j", "Layer j"}}));

    // Without a frame width, children wider than 500 qualify.
    nodes[0].width.reset();
    EXPECT_EQ(find_sections(nodes), (Sections{{"a", "Layer a"}, {"b", "Layer b"}, {"j", "Layer j"}}));
    EXPECT_EQ(find_sections({}), Sections{});
}

TEST(Sections, ClashingNamesGetTheSmallestFreeNumber) {
    auto stems = [](std::vector<std::string> names) {
        Sections sections;
        for (auto& n : names) sections.push_back({"id", n});
        return section_file_stems(sections);
    };
    using Stems = std::vector<std::string>;
    EXPECT_EQ(stems({"Hero", "Features", "Footer"}), (Stems{"hero", "features", "footer"}));
    EXPECT_EQ(stems({"Hero", "hero", "HERO!"}), (Stems{"hero", "hero-2", "hero-3"}));
    // A later section's own name is kept free.
    EXPECT_EQ(stems({"Hero", "Hero", "Hero 2"}), (Stems{"hero", "hero-3", "hero-2"}));
    EXPECT_EQ(stems({"***", "", "Unnamed"}), (Stems{"unnamed", "unnamed-2", "unnamed-3"}));
    // A twin of a slug that fills a file name is cut shorter for its number, keeping the tail.
    std::string bold_a;
    for (int i = 0; i < 100; ++i) bold_a += "\U0001D400";
    EXPECT_EQ(stems({bold_a, bold_a, bold_a}),
              (Stems{bold_a.substr(0, 58 * 4) + "-20cb74", bold_a.substr(0, 57 * 4) + "-20cb74-2",
                     bold_a.substr(0, 57 * 4) + "-20cb74-3"}));
}

}  // namespace
}  // namespace fenwix::commands::sync
