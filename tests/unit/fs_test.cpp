#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "support/fs.h"

namespace fenwix::fs {
namespace {

using fenwix::testing::TempDir;

std::string error_of(const Result<std::string>& r) {
    return r ? "read " + std::to_string(r->size()) : r.error().message();
}

TEST(ReadFile, ReadsARegularFileWholeUpToItsLimit) {
    TempDir dir;
    const auto file = dir.path() / "f";
    std::ofstream(file) << "0123456789abcdef";
    auto read = read_file(file, 16);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, "0123456789abcdef");
    EXPECT_EQ(error_of(read_file(file, 15)), file.string() + " is larger than 15 bytes");
    std::filesystem::resize_file(file, 4 * kGiB + 1);  // sparse: refused before a byte is read
    EXPECT_EQ(error_of(read_file(file, 4 * kGiB)), file.string() + " is larger than 4 GiB");
    // A file whose size says nothing of its content is held to the limit while it is read.
    EXPECT_EQ(error_of(read_file("/proc/self/maps", 16)), "/proc/self/maps is larger than 16 bytes");
}

TEST(ReadFile, RefusesWhatIsNoRegularFileWithoutReadingIt) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer: a read would wait for ever
    EXPECT_EQ(error_of(read_file(dir.path() / "fifo", kMiB)),
              (dir.path() / "fifo").string() + " is not a regular file");
    EXPECT_EQ(error_of(read_file("/dev/zero", kMiB)), "/dev/zero is not a regular file");
    EXPECT_EQ(error_of(read_file(dir.path(), kMiB)), "Is a directory (os error 21)");
    EXPECT_EQ(error_of(read_file(dir.path() / "none", kMiB)), "No such file or directory (os error 2)");
}

TEST(ReadText, TakesOnlyUtf8AndReportsReadErrorsAsReadFileDoes) {
    TempDir dir;
    struct Case {
        std::string bytes;
        std::string result;
    };
    const Case cases[] = {
        {"", "read 0"},
        {"caf\xc3\xa9 \xf0\x9f\x9a\x80", "read 10"},
        {"{\"name\": \"caf\xe9\"}", "stream did not contain valid UTF-8"},
        {"\xc3", "stream did not contain valid UTF-8"},               // cut short
        {"\xed\xa0\x80", "stream did not contain valid UTF-8"},      // a surrogate
        {"\xc0\xaf", "stream did not contain valid UTF-8"},           // an overlong form
    };
    for (const auto& c : cases) {
        const auto file = dir.path() / "t";
        ASSERT_TRUE(write_file(file, c.bytes));
        EXPECT_EQ(error_of(read_text(file, kMiB)), c.result) << c.bytes;
    }
    EXPECT_EQ(error_of(read_text(dir.path(), kMiB)), "Is a directory (os error 21)");
    EXPECT_EQ(error_of(read_text(dir.path() / "t", 1)), (dir.path() / "t").string() + " is larger than 1 bytes");
}

TEST(ReadFile, WholeFilesOfEverySize) {
    TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{9} << 20}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        auto path = dir.path() / ("f" + std::to_string(size));
        ASSERT_TRUE(write_file(path, bytes));
        auto read = read_file(path, kGiB);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST(ReadFile, FilesWithoutAKnownLengthAreReadToTheirEnd) {
    // The system gives /proc files a length of 0.
    auto status = read_file("/proc/self/status", kMiB);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_TRUE(status->ends_with("\n"));

    auto missing = read_file("/nonexistent/file", kMiB);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder = read_file("/", kMiB);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
}

using testing::slurp;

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
