#include "support/fs.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <fmt/format.h>

#include "support/memory.h"

namespace fenwix::fs {
namespace {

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

}  // namespace

std::string os_error_text(int err) {
    return fmt::format("{} (os error {})", std::strerror(err), err);
}

Result<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
    memory::prefer_huge_pages(out.data(), out.capacity());
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(os_error_text(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

Result<> write_file(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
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
    std::filesystem::path tmp = path;
    tmp += fmt::format(".tmp-{}", ::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) {
        // Left by a process that died part-way and had our process id.
        ::unlink(tmp.c_str());
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_EXCL | O_CLOEXEC, mode);
    }
    if (fd < 0) return fail(os_error_text(errno));
    // The umask may have narrowed the bits given to open; set them exactly.
    auto r = ::fchmod(fd, mode) == 0 ? write_all(fd, bytes) : Result<>(fail(os_error_text(errno)));
    if (r && ::fsync(fd) != 0) r = fail(os_error_text(errno));
    if (::close(fd) != 0 && r) r = fail(os_error_text(errno));
    if (r && ::rename(tmp.c_str(), path.c_str()) != 0) r = fail(os_error_text(errno));
    if (!r) {
        ::unlink(tmp.c_str());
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

Result<> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    auto file = AtomicFile::create(path);
    if (!file) return fail(std::move(file.error()));
    if (auto r = file->write(bytes); !r) return r;
    return file->commit();
}

AtomicFile::AtomicFile(std::filesystem::path path, std::filesystem::path tmp, int fd)
    : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)), fd_(std::exchange(other.fd_, -1)) {}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() noexcept {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(tmp_.c_str());
    fd_ = -1;
}

Result<AtomicFile> AtomicFile::create(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    tmp += fmt::format(".tmp-{}", ::getpid());
    ::unlink(tmp.c_str());  // left by a process that died part-way and had our process id
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    return AtomicFile(path, std::move(tmp), fd);
}

Result<> AtomicFile::write(std::string_view bytes) {
    auto r = write_all(fd_, bytes);
    if (!r) discard();
    return r;
}

Result<> AtomicFile::commit() {
    int fd = std::exchange(fd_, -1);
    Result<> r;
    if (::close(fd) != 0) r = fail(os_error_text(errno));
    if (r && ::rename(tmp_.c_str(), path_.c_str()) != 0) r = fail(os_error_text(errno));
    if (!r) ::unlink(tmp_.c_str());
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
    if (ec && !fs::is_directory(path)) return fail(os_error_text(ec.value()));
    return {};
}

}  // namespace fenwix::fs
