/*
 * Tests two helpers. build_frame_list flattens the children of every page into one list of frames
 * and tags each with f00, f01 and so on. truncate_display collapses runs of white space and cuts
 * text to a maximum number of characters, ending with an ellipsis.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include "commands/sync/sync.h"

#include "support/json/reader.h"

namespace fenwix::commands::sync {
namespace {

// Parses a JSON array and adds each element to the page as a raw child, the same form in which the
// file parser keeps children.
figma::types::CanvasNode page(std::string name, std::string_view children_json) {
    auto children = json::parse(children_json);
    EXPECT_TRUE(children) << children_json;
    figma::types::CanvasNode node;
    node.name = std::move(name);
    for (const auto& child : *children->as_array()) node.children.push_back(child);
    return node;
}

// Three frames are kept. Children that are not objects, have a numeric or empty id, or have no
// name are dropped, while the type is not checked, so GROUP and an untyped child are kept. Tags
// count across pages rather than starting again on each page.
TEST(FrameList, AcceptedChildrenAreTaggedAcrossPages) {
    std::vector<figma::types::CanvasNode> pages = {
        page("Web", R"([{"id":"1:1","name":"Home","type":"FRAME"},
                        {"id":"1:2","type":"FRAME"},
                        {"id":"","name":"No id"},
                        {"id":7,"name":"Numeric id"},
                        "not an object",
                        {"id":"1:3","name":"Group","type":"GROUP"}])"),
        page("Empty", "[]"),
        page("Mobile", R"([{"id":"2:1","name":"Home"}])"),
    };
    auto frames = build_frame_list(pages);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].id, "1:1");
    EXPECT_EQ(frames[0].tag, "f00");
    EXPECT_EQ(frames[1].name, "Group");
    EXPECT_EQ(frames[1].tag, "f01");
    EXPECT_EQ(frames[2].page_name, "Mobile");
    EXPECT_EQ(frames[2].tag, "f02");
    // An empty list of pages gives an empty list of frames.
    EXPECT_TRUE(build_frame_list({}).empty());
}

TEST(FrameList, TagsGrowPastTwoDigits) {
    std::string children = "[";
    // Builds 101 children, adding a comma before every child except the first.
    for (int i = 0; i < 101; ++i) children += fmt::format(R"({}{{"id":"1:{}","name":"F"}})", i ? "," : "", i);
    auto frames = build_frame_list({page("P", children + "]")});
    ASSERT_EQ(frames.size(), 101u);
    EXPECT_EQ(frames[99].tag, "f99");
    // The two-digit padding is a minimum, not a fixed width: the 101st frame gets f100.
    EXPECT_EQ(frames[100].tag, "f100");
}

TEST(TruncateDisplay, CollapsesWhiteSpaceAndCutsByCharacters) {
    struct Case {
        std::string text;
        size_t max;
        std::string shown;
    };
    const std::string thirty = "abcdefghijklmnopqrstuvwxyzABCD";
    // The maximum counts characters, and the ellipsis is one of them. For example, 31 letters with
    // a maximum of 30 leave 29 letters plus "…". A two-byte "é" counts as one character, and a
    // maximum of 1 leaves only the ellipsis.
    const Case cases[] = {
        {thirty, 30, thirty},
        {thirty + "E", 30, "abcdefghijklmnopqrstuvwxyzABC…"},
        {"  Sign\nin  page\t ", 30, "Sign in page"},
        {"ééééé", 4, "ééé…"},
        {"abc", 1, "…"},
        {"", 5, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_display(c.text, c.max), c.shown) << c.text;
}

}  // namespace
}  // namespace fenwix::commands::sync
