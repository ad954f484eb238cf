#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "support/fs.h"

namespace fenwix::fs {
namespace {

TEST(ReadFile, WholeFilesOfEverySize) {
    testing::TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{9} << 20}) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        auto path = dir.path() / ("f" + std::to_string(size));
        ASSERT_TRUE(write_file(path, bytes));
        auto read = read_file(path);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, bytes) << size;
    }
}

TEST(ReadFile, FilesWithoutAKnownLengthAreReadToTheirEnd) {
    // The system gives /proc files a length of 0.
    auto status = read_file("/proc/self/status");
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_NE(status->find("VmRSS:"), std::string::npos);
    EXPECT_TRUE(status->ends_with("\n"));

    auto missing = read_file("/nonexistent/file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    auto folder = read_file("/");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace fenwix::fs
