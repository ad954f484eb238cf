#include <csignal>
#include <set>
#include <string>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support/fs.h"

namespace fenwix::fs {
namespace {

using testing::slurp;
using testing::TempDir;

std::set<std::string> entries(const std::filesystem::path& dir) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(WriteFileAtomic, ReplacesTheWholeFile) {
    TempDir dir;
    auto path = dir.path() / "manifest.json";
    ASSERT_TRUE(write_file_atomic(path, "a much longer first version"));
    ASSERT_TRUE(write_file_atomic(path, "short"));
    EXPECT_EQ(slurp(path), "short");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"manifest.json"});
}

// A disk that fills up part-way: the file size limit cuts the write after a few bytes.
TEST(WriteFileAtomic, AWriteThatFailsPartWayLeavesTheOldFileWholeAndNoTemporary) {
    TempDir dir;
    auto path = dir.path() / "nodes.json";
    ASSERT_TRUE(write_file_atomic(path, "[old]"));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_file_atomic(path, std::string(4096, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "File too large (os error 27)");
    EXPECT_EQ(slurp(path), "[old]");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"nodes.json"});
}

TEST(WriteFileAtomic, AFolderInTheWayFailsAndLeavesNothingBehind) {
    TempDir dir;
    auto path = dir.path() / "image-map.json";
    std::filesystem::create_directories(path / "inside");
    auto written = write_file_atomic(path, "{}");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Is a directory (os error 21)");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"image-map.json"});
}

TEST(FsErrors, APathTooLongForTheFileSystemIsNamed) {
    TempDir dir;
    auto long_name = dir.path() / (std::string(300, 'a') + ".png");
    for (auto written : {write_file(long_name, "x"), write_file_atomic(long_name, "x")}) {
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), "Path too long for the file system: " + long_name.string());
        EXPECT_EQ(written.error().causes(), std::vector<std::string>{"File name too long (os error 36)"});
    }
    auto folder = dir.path() / std::string(300, 'b') / "sections";
    auto made = create_dir_all(folder);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "Path too long for the file system: " + folder.string());
}

TEST(PlainName, OnlyOneEntryOfAFolderPasses) {
    for (std::string_view name : {"home", "web-home", ".hidden", "a..b", "...", "écran", "a b"}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
    }
    using namespace std::string_view_literals;
    for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "../x"sv, "x/"sv, "a\0b"sv}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
    }
}

}  // namespace
}  // namespace fenwix::fs
