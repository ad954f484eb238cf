#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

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

}  // namespace
}  // namespace fenwix::fs
