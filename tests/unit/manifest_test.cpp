/*
 * Checks the JSON text of the sync manifest and the image map: writing must give one exact
 * two-space-indented text with keys in field order, and reading that text must give back an equal
 * value. two_frame_manifest and kTwoFrameManifestText are one fixture used both ways, so a change
 * to either needs the same change to the other.
 */
#include <gtest/gtest.h>

#include "figma/flatten.h"
#include "figma/manifest.h"

namespace fenwix::figma::types {
namespace {

// The second frame has no size, so the fixture shows how absent values are written.
FigmaManifest two_frame_manifest() {
    return {"KEY1",
            "Design \"v2\"",
            "2024-05-08T10:00:00Z",
            "442862168",
            "2026-01-02T03:04:05+00:00",
            {{"1:3", "Frame 1", "frame-1", "Page 1", 7, 1440.0, 900.5, "2026-01-02T03:04:05+00:00"},
             {"2:9", "Loose", "loose", "Page 2", 1, std::nullopt, std::nullopt, "2026-01-02T03:04:06+00:00"}}};
}

// The escaped quotes in file_name and the ".0" on 1440.0 show that strings are JSON-escaped and
// whole-number doubles keep a decimal point; null stands for std::nullopt.
constexpr const char* kTwoFrameManifestText = R"({
  "file_key": "KEY1",
  "file_name": "Design \"v2\"",
  "last_modified": "2024-05-08T10:00:00Z",
  "version": "442862168",
  "synced_at": "2026-01-02T03:04:05+00:00",
  "frames": [
    {
      "id": "1:3",
      "name": "Frame 1",
      "slug": "frame-1",
      "page_name": "Page 1",
      "node_count": 7,
      "width": 1440.0,
      "height": 900.5,
      "synced_at": "2026-01-02T03:04:05+00:00"
    },
    {
      "id": "2:9",
      "name": "Loose",
      "slug": "loose",
      "page_name": "Page 2",
      "node_count": 1,
      "width": null,
      "height": null,
      "synced_at": "2026-01-02T03:04:06+00:00"
    }
  ]
})";

TEST(Manifest, WrittenInTableOrderWithAbsentSizesAsNull) {
    // Compared as one string, so any change in spacing, key order or number format fails here.
    EXPECT_EQ(write_manifest(two_frame_manifest()), kTwoFrameManifestText);
}

TEST(Manifest, ReadsBackWhatWasWritten) {
    auto read = read_manifest(kTwoFrameManifestText);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, two_frame_manifest());
}

// An omitted size and an explicit null both read as std::nullopt, the integer height 2 reads as
// the double 2.0, and the unknown keys flavor and tag are skipped.
TEST(Manifest, MissingOrNullSizesReadAsAbsentAndUnknownKeysAreIgnored) {
    auto read = read_manifest(R"({"file_key": "K", "file_name": "F", "last_modified": "L", "version": "V",
        "synced_at": "S", "flavor": "x", "frames": [
        {"id": "1", "name": "A", "slug": "a", "page_name": "P", "node_count": 3, "synced_at": "T", "tag": 1},
        {"id": "2", "name": "B", "slug": "b", "page_name": "P", "node_count": 4, "width": null, "height": 2,
         "synced_at": "T"}]})");
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, (FigmaManifest{"K",
                                    "F",
                                    "L",
                                    "V",
                                    "S",
                                    {{"1", "A", "a", "P", 3, std::nullopt, std::nullopt, "T"},
                                     {"2", "B", "b", "P", 4, std::nullopt, 2.0, "T"}}}));
}

TEST(Manifest, ReadFailuresNameTheFieldAndPosition) {
    struct Case {
        std::string text;
        std::string message;
    };
    // head is 68 characters, so in the first case `"frames":[]}` ends at column 80, the closing
    // brace where the missing version is noticed.
    const std::string head = R"({"file_key":"K","file_name":"F","last_modified":"L","synced_at":"S",)";
    const std::string entry = R"({"id":"1","name":"A","slug":"a","page_name":"P","synced_at":"T")";
    // Each column is where reading stopped: the closing brace for a missing field, the last
    // character of a bad value or repeated key (column 79 is the 4), and the first extra character
    // for trailing text. 4294967296 is one past the u32 maximum.
    const Case cases[] = {
        {head + R"("frames":[]})", "missing field `version` at line 1 column 80"},
        {head + R"("version":"V"})", "missing field `frames` at line 1 column 82"},
        {head + R"("version":"V","frames":[)" + entry + "}]}", "missing field `node_count` at line 1 column 156"},
        {head + R"("version":"V","frames":[)" + entry + R"(,"node_count":1.5}]})",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 172"},
        {head + R"("version":"V","frames":[)" + entry + R"(,"node_count":-3}]})",
         "invalid value: integer `-3`, expected u32 at line 1 column 171"},
        {head + R"("version":"V","frames":[)" + entry + R"(,"node_count":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 179"},
        {head + R"("version":4,"frames":[]})", "invalid type: integer `4`, expected a string at line 1 column 79"},
        {head + R"("version":"V","version":"W","frames":[]})", "duplicate field `version` at line 1 column 91"},
        {head + R"("version":"V","frames":[]} {})", "trailing characters at line 1 column 96"},
        {"[]", "invalid type: sequence, expected struct FigmaManifest at line 1 column 0"},
    };
    for (const auto& c : cases) {
        auto read = read_manifest(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error().message(), c.message) << c.text;
    }
}

// An empty frames list is written inline as [].
TEST(Manifest, WithoutFramesWritesAnEmptyArray) {
    FigmaManifest m{"K", "F", "L", "V", "S", {}};
    EXPECT_EQ(write_manifest(m), R"({
  "file_key": "K",
  "file_name": "F",
  "last_modified": "L",
  "version": "V",
  "synced_at": "S",
  "frames": []
})");
}

// local_path is written exactly as given, and a missing node size becomes null.
TEST(ImageMap, WrittenInTableOrderWithAbsentSizesAsNull) {
    ImageMap map{
        "KEY1",
        "2026-01-02T03:04:05+00:00",
        {{"abc123def", "assets/abc123de.png", {{"1:4", "Hero", 1440.0, std::nullopt}, {"1:9", "Logo", 32.0, 32.0}}},
         {"ff00", "assets/ff00.png", {}}}};
    EXPECT_EQ(write_image_map(map), R"({
  "file_key": "KEY1",
  "extracted_at": "2026-01-02T03:04:05+00:00",
  "entries": [
    {
      "image_ref": "abc123def",
      "local_path": "assets/abc123de.png",
      "nodes": [
        {
          "node_id": "1:4",
          "node_name": "Hero",
          "width": 1440.0,
          "height": null
        },
        {
          "node_id": "1:9",
          "node_name": "Logo",
          "width": 32.0,
          "height": 32.0
        }
      ]
    },
    {
      "image_ref": "ff00",
      "local_path": "assets/ff00.png",
      "nodes": []
    }
  ]
})");
    // With no entries the list is inline too, and the text ends at the closing brace with no
    // newline.
    EXPECT_EQ(write_image_map({"K", "T", {}}),
              "{\n  \"file_key\": \"K\",\n  \"extracted_at\": \"T\",\n  \"entries\": []\n}");
}

}  // namespace
}  // namespace fenwix::figma::types
