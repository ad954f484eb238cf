#include "support/fs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <utility>

#include <fmt/format.h>

#include "support/fs_internal.h"
#include "support/memory.h"
#include "support/unicode.h"

namespace fenwix::fs {
namespace internal {

Result<> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

Error path_error(int err, const std::filesystem::path& path) {
    Error error(os_error_text(err));
    if (err != ENAMETOOLONG) return error;
    return std::move(error).context(fmt::format("Path too long for the file system: {}", path.string()));
}

}  // namespace internal

namespace {

using internal::path_error;
using internal::write_all;

// "64 MiB", "4 GiB", or the bytes when the size is no whole number of either.
std::string size_text(uint64_t bytes) {
    if (bytes >= kGiB && bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
    if (bytes >= kMiB && bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} bytes", bytes);
}

}  // namespace

std::string os_error_text(int err) { return fmt::format("{} (os error {})", std::strerror(err), err); }

Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    auto refuse = [&](std::string message) {
        ::close(fd);
        return fail(std::move(message));
    };
    const auto too_large = [&] { return fmt::format("{} is larger than {}", path.string(), size_text(max_bytes)); };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return refuse(os_error_text(EISDIR));
    if (!S_ISREG(st.st_mode)) return refuse(fmt::format("{} is not a regular file", path.string()));
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return refuse(too_large());
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return refuse(os_error_text(errno));
    // Straight into the string, sized from the file's length (one more byte to meet
    // the end in the same round); files whose length the system does not know grow.
    size_t room = st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 65536;
    std::string out;
    out.reserve(room);
    memory::prefer_huge_pages(out.data(), out.capacity());
    out.resize(room);
    size_t used = 0;
    while (true) {
        if (used == out.size()) out.resize(2 * out.size());
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(os_error_text(errno));
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
        // The file may grow while it is read.
        if (used > max_bytes) return refuse(too_large());
    }
    ::close(fd);
    out.resize(used);
    return out;
}

Result<std::string> read_text(const std::filesystem::path& path, uint64_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (bytes && !unicode::is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
    return bytes;
}

Result<> write_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(path_error(errno, path));
    auto r = write_all(fd, bytes);
    if (::close(fd) != 0 && r) return fail(os_error_text(errno));
    return r;
}

Result<> replace_file(const std::filesystem::path& given, std::string_view bytes, unsigned mode) {
    // Through a symbolic link the link stays and its target is replaced.
    std::filesystem::path path = given;
    std::error_code ec;
    if (std::filesystem::is_symlink(given, ec)) {
        auto target = std::filesystem::canonical(given, ec);
        if (!ec) path = target;
    }
    auto tmp = TemporaryFile::create(path, path, mode);
    if (!tmp) return fail(std::move(tmp.error()));
    const int fd = tmp->fd();
    // Saved by root for a user (sudo keeping HOME), the file must stay the user's.
    // Anyone else may only give a file away to themselves: EPERM leaves it theirs.
    Result<> r;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        !(errno == EPERM && ::geteuid() != 0)) {
        r = fail(os_error_text(errno));
    }
    // The umask may have narrowed the bits given to open; set them exactly.
    if (r && ::fchmod(fd, mode) != 0) r = fail(os_error_text(errno));
    if (r) r = write_all(fd, bytes);
    if (r && ::fsync(fd) != 0) r = fail(os_error_text(errno));
    if (r) r = tmp->close();
    if (r) r = tmp->rename_over(path, path);
    if (!r) {
        tmp->discard();
        return r;
    }
    // Make the rename itself durable; a failure here loses nothing already written.
    std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return r;
}

bool exists(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Result<> create_dir_all(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec && !fs::is_directory(path)) return fail(path_error(ec.value(), path));
    return {};
}

bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace fenwix::fs
