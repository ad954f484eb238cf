#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "figma/slug.h"

namespace fenwix::figma::types {
namespace {

std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(Slugify, NamesGiveTheirSlugs) {
    struct Case {
        std::string name;
        std::string slug;
    };
    const Case cases[] = {
        {"Home Page", "home-page"},
        {"  Hero / Banner \u2014 V2 ", "hero-banner-v2"},
        {"***", "unnamed"},
        {"", "unnamed"},
        {"   ", "unnamed"},
        {"Caf\u00e9 Cr\u00e8me 2", "caf\u00e9-cr\u00e8me-2"},
        {"--a__b--", "a-b"},
        {"Frame 12", "frame-12"},
        {"\u00c9CRAN", "\u00e9cran"},
        {"\U0001F680 Launch", "launch"},
        {"\u039F\u0394\u039F\u03A3 \u039C\u039F\u03A5", "\u03bf\u03b4\u03bf\u03c2-\u03bc\u03bf\u03c5"},
        {"Checkout \u2013 Payment details \u2013 Credit card form with saved addresses and promo code (v3)",
         "checkout-payment-details-credit-card-form-with-saved-addresses-and-promo-code-v3"},
        {repeat("x", 80), repeat("x", 80)},
        {repeat("x", 81), repeat("x", 73) + "-629231"},
        {repeat("A", 72) + " " + repeat("B", 20), repeat("a", 72) + "--9e4b48"},
        {repeat("\u8a2d\u8a08", 13) + "\u56f3", repeat("\u8a2d\u8a08", 13) + "\u56f3-efb420"},
    };
    for (const auto& c : cases) EXPECT_EQ(slugify(c.name), c.slug) << c.name;
}

TEST(Slugify, LongNamesDifferingAfterTheCutGetDifferentTails) {
    std::string a = slugify(repeat("x", 80) + "a");
    std::string b = slugify(repeat("x", 80) + "b");
    EXPECT_EQ(a.substr(0, 74), b.substr(0, 74));
    EXPECT_NE(a, b);
    EXPECT_EQ(slugify(repeat("x", 80) + "a"), a);
}

using Frames = std::vector<std::pair<std::string, std::string>>;

// Linux takes 255 bytes per file name. A slug of wide characters is cut further where
// its 73 characters would pass that: as a frame's folder, 255 bytes; as any other
// name, which is a "<slug>.png" written first as "<slug>.png.tmp-<pid>", 239.
TEST(Slugify, ASlugTooLongForAFileNameIsCutAtACharacterKeepingItsTail) {
    const std::string bold_a = repeat("\U0001D400", 100);  // 𝐀, four bytes each
    const std::string tail = "-20cb74";
    struct Case {
        const char* what;
        std::string got;
        std::string slug;
    };
    const Case cases[] = {
        {"a file", slugify(bold_a), repeat("\U0001D400", 58) + tail},
        {"a frame folder", assign_unique_slugs(Frames{{bold_a, "Web"}})[0], repeat("\U0001D400", 62) + tail},
        {"a second file of the slug", numbered_slug(bold_a, 2), repeat("\U0001D400", 57) + tail + "-2"},
        {"a cut between characters of four and three bytes", slugify(repeat("\U0001D400", 50) + repeat("\u8a2d", 50)),
         repeat("\U0001D400", 50) + repeat("\u8a2d", 10) + "-581850"},
        {"a page-prefixed frame folder", assign_unique_slugs(Frames{{bold_a, "Web"}, {bold_a, "Mobile"}})[0],
         "web-" + repeat("\U0001D400", 61) + "-61f6f9"},
        {"its twin on the same page, within 80 bytes", assign_unique_slugs(Frames{{bold_a, "Web"}, {bold_a, "Web"}})[1],
         "web-" + repeat("\U0001D400", 16) + "-61f6f9-2"},
        // A frame folder of 251 bytes fits: it keeps its 73 characters, where a file is cut.
        {"a frame folder that fits",
         assign_unique_slugs(Frames{{repeat("\U0001D400", 57) + repeat("x", 30), "Web"}})[0],
         repeat("\U0001D400", 57) + repeat("x", 16) + "-f337b5"},
        {"a file of the same name", slugify(repeat("\U0001D400", 57) + repeat("x", 30)),
         repeat("\U0001D400", 57) + repeat("x", 4) + "-f337b5"},
        // What fits stays as the rule makes it: 73 characters of three bytes and the tail.
        {"three-byte characters", slugify(repeat("\u8a2d", 100)), repeat("\u8a2d", 73) + "-2c28ed"},
        {"three-byte characters as a frame folder", assign_unique_slugs(Frames{{repeat("\u8a2d", 100), "Web"}})[0],
         repeat("\u8a2d", 73) + "-2c28ed"},
        {"three-byte characters numbered", numbered_slug(repeat("\u8a2d", 100), 2), repeat("\u8a2d", 73) + "-2c28ed-2"},
        {"ASCII numbered", numbered_slug("Hero", 12), "hero-12"},
        {"a shortened ASCII slug numbered", numbered_slug(repeat("x", 81), 2), repeat("x", 73) + "-629231-2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.slug) << c.what;
        EXPECT_LE(c.got.size(), 255u) << c.what;
    }
    EXPECT_EQ(slugify(repeat("\u8a2d", 100)).size(), 226u);
    EXPECT_EQ(slugify(bold_a).size(), 239u);
    EXPECT_EQ(assign_unique_slugs(Frames{{bold_a, "Web"}})[0].size(), 255u);

    // The same name gives the same slug; names that differ after the cut differ in the tail.
    const std::string a = slugify(bold_a + "a"), b = slugify(bold_a + "b");
    EXPECT_EQ(a, slugify(bold_a + "a"));
    EXPECT_EQ(a.substr(0, 232), b.substr(0, 232));
    EXPECT_NE(a, b);
    auto twins = assign_unique_slugs(Frames{{bold_a + "a", "Web"}, {bold_a + "b", "Web"}});
    EXPECT_NE(twins[0], twins[1]);
    EXPECT_EQ(twins[0].substr(0, 248), twins[1].substr(0, 248));
}

TEST(AssignUniqueSlugs, SharedSlugsTakeThePagePrefix) {
    struct Case {
        Frames frames;
        std::vector<std::string> slugs;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"Home", "Desktop"}, {"Home", "Mobile"}, {"About", "Desktop"}}, {"desktop-home", "mobile-home", "about"}},
        {{{"Onboarding step three \u2013 choose a plan",
           "Mobile app flows \u2014 onboarding and sign-up screens (final)"},
          {"Onboarding step three \u2013 choose a plan", "Desktop"}},
         {"mobile-app-flows-onboarding-and-sign-up-screens-final-onboarding-step-thr-14149f",
          "desktop-onboarding-step-three-choose-a-plan"}},
        {{{"Home", "***"}, {"Home", "Mobile"}}, {"unnamed-home", "mobile-home"}},
        {{{"Home", "Desktop"}, {"Pricing", "Mobile"}, {"Home", "Tablet"}}, {"desktop-home", "pricing", "tablet-home"}},
    };
    for (const auto& c : cases) EXPECT_EQ(assign_unique_slugs(c.frames), c.slugs);
}

TEST(AssignUniqueSlugs, FramesStillSharingASlugGetTheSmallestFreeSuffix) {
    struct Case {
        Frames frames;
        std::vector<std::string> slugs;
    };
    const Case cases[] = {
        {{{"Frame 1", "Page"}, {"Frame 1", "Page"}, {"Frame 1", "Page"}},
         {"page-frame-1", "page-frame-1-2", "page-frame-1-3"}},
        {{{"Home 2", "Desktop"}, {"Home", "Desktop"}, {"Home", "Desktop"}},
         {"home-2", "desktop-home", "desktop-home-2"}},
        {{{"Desktop Home", "Web"}, {"Home", "Desktop"}, {"Home", "Mobile"}},
         {"desktop-home", "desktop-home-2", "mobile-home"}},
        // A suffix never takes a slug that another frame already has by the rule.
        {{{"Home", "Desktop"}, {"Home", "Desktop"}, {"Desktop Home 2", "Web"}},
         {"desktop-home", "desktop-home-3", "desktop-home-2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(assign_unique_slugs(c.frames), c.slugs);
}

// A shared library can hold thousands of frames of one name; each gets its number
// without trying every smaller one again.
TEST(AssignUniqueSlugs, NoFrameTakesTheSnapshotsFolder) {
    struct Case {
        Frames frames;
        std::vector<std::string> slugs;
    };
    const Case cases[] = {
        {{{"Snapshots", "Page"}}, {"snapshots-2"}},
        {{{"SNAPSHOTS!", "Page"}, {"Home", "Page"}}, {"snapshots-2", "home"}},
        // A frame that has "snapshots-2" by its own name keeps it.
        {{{"Snapshots", "Page"}, {"Snapshots 2", "Page"}}, {"snapshots-3", "snapshots-2"}},
        {{{"Snapshots 2", "Page"}, {"Snapshots", "Page"}}, {"snapshots-2", "snapshots-3"}},
        // The page prefix never leaves the plain name.
        {{{"Snapshots", "Web"}, {"Snapshots", "Mobile"}}, {"web-snapshots", "mobile-snapshots"}},
        {{{"Snapshots", "Web"}, {"Snapshots", "Web"}}, {"web-snapshots", "web-snapshots-2"}},
        {{{"Home", "Snapshots"}, {"Home", "Snapshots"}}, {"snapshots-home", "snapshots-home-2"}},
    };
    for (const auto& c : cases) EXPECT_EQ(assign_unique_slugs(c.frames), c.slugs);
}

TEST(AssignUniqueSlugs, ThousandsOfFramesOfOneNameGetTheirNumbersInOrder) {
    auto slugs = assign_unique_slugs(Frames(20000, {"Frame 1", "Page 1"}));
    EXPECT_EQ(slugs[0], "page-1-frame-1");
    EXPECT_EQ(slugs[1], "page-1-frame-1-2");
    EXPECT_EQ(slugs[19999], "page-1-frame-1-20000");
    EXPECT_EQ(std::set<std::string>(slugs.begin(), slugs.end()).size(), slugs.size());
}

TEST(AssignUniqueSlugs, ASuffixKeepsTheSlugWithinEightyBytes) {
    // The page prefix makes an 85-byte candidate, shortened to 80 bytes; its twin is
    // cut two characters earlier for "-2", under the same hash.
    auto twins = assign_unique_slugs(Frames{{repeat("x", 81), "Page"}, {repeat("x", 81), "Page"}});
    ASSERT_EQ(twins[0].size(), 80u);
    EXPECT_EQ(twins[1], twins[0].substr(0, 71) + twins[0].substr(73) + "-2");

    struct Case {
        const char* what;
        std::string name;
        size_t copies;
    };
    const Case cases[] = {
        {"shortened slugs, suffixes up to -12", repeat("x", 81), 12},
        {"a 79-byte slug", repeat("y", 76), 3},
        {"a 78-byte slug, whose -2 just fits", repeat("z", 75), 2},
        {"characters of three bytes", repeat("\u8a2d\u8a08", 13) + "\u56f3", 3},
    };
    for (const auto& c : cases) {
        auto slugs = assign_unique_slugs(Frames(c.copies, {c.name, "Pg"}));
        std::set<std::string> distinct(slugs.begin(), slugs.end());
        EXPECT_EQ(distinct.size(), c.copies) << c.what;
        // The first keeps the slug the rule gives, which may pass 80 bytes only by the
        // rule's own cut counting characters.
        EXPECT_EQ(slugs[0], slugify("Pg-" + slugify(c.name))) << c.what;
        for (size_t i = 1; i < slugs.size(); ++i) {
            EXPECT_LE(slugs[i].size(), 80u) << c.what << ": " << slugs[i];
            EXPECT_TRUE(slugs[i].ends_with(fmt::format("-{}", i + 1))) << c.what << ": " << slugs[i];
        }
    }
    EXPECT_EQ(assign_unique_slugs(Frames(2, {repeat("z", 75), "Pg"}))[1], "pg-" + repeat("z", 75) + "-2");
}

}  // namespace
}  // namespace fenwix::figma::types
