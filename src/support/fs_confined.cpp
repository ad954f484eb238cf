// Writes, replacements and removals that no symbolic link leads out of their root:
// the one place that decides which links on the way to a file are followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <expected>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "support/fs.h"
#include "support/fs_internal.h"

namespace fenwix::fs {

namespace stdfs = std::filesystem;
using internal::path_error;

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// Why a path's real location is not known.
enum class Unresolved {
    // More links than the system follows, or one that cannot be read: ELOOP.
    link_error,
    // A ".." after a part that does not exist yet: where it leads depends on what
    // that part becomes, so nothing may be written there.
    unknown,
};

// Where an absolute path leads: each link resolved against the real folder that
// holds it, ".." taken from the real folder, and the part that does not exist yet
// kept as written.
std::expected<stdfs::path, Unresolved> real_location(const stdfs::path& path, int& links) {
    stdfs::path here = "/";
    bool missing = false;  // `here` ends in parts that do not exist
    for (auto it = path.begin(); it != path.end(); ++it) {
        const stdfs::path& part = *it;
        if (part == "/" || part.empty() || part == ".") continue;
        if (part == "..") {
            if (missing) return std::unexpected(Unresolved::unknown);
            here = here.parent_path();
            continue;
        }
        stdfs::path next = here / part;
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            missing = true;
            here = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode)) {
            here = std::move(next);
            continue;
        }
        if (++links > kMaxLinks) return std::unexpected(Unresolved::link_error);
        std::error_code ec;
        stdfs::path target = stdfs::read_symlink(next, ec);
        if (ec) return std::unexpected(Unresolved::link_error);
        auto resolved = real_location(target.is_absolute() ? target : here / target, links);
        if (!resolved) return resolved;
        here = std::move(*resolved);
        missing = ::lstat(here.c_str(), &st) != 0;
    }
    return here;
}

Error outside_error(const stdfs::path& link, const stdfs::path& root) {
    return Error(fmt::format("{} is a symbolic link leading outside {}: nothing is written through it", link.string(),
                             root.string()));
}

}  // namespace

// The walk from the root down that every confined operation starts with.
struct ConfinedWalk {
    // The real path of the first `count` parts below the root. With `create`,
    // missing folders are made, each inside the real folder before it.
    static Result<stdfs::path> walk(const Confined& c, size_t count, bool create) {
        stdfs::path here = c.real_root_;
        stdfs::path shown = c.root_;
        bool missing = false;
        size_t done = 0;
        for (const stdfs::path& part : c.below_) {
            if (done++ == count) break;
            if (!is_plain_name(part.native())) {
                return fail(fmt::format("{} is not a path below {}", c.path_.string(), c.root_.string()));
            }
            shown /= part;
            stdfs::path next = here / part;
            if (!missing) {
                struct stat st {};
                if (::lstat(next.c_str(), &st) != 0) {
                    if (errno != ENOENT) return fail(path_error(errno, c.path_));
                    missing = true;
                } else if (S_ISLNK(st.st_mode)) {
                    int links = 0;
                    auto target = real_location(next, links);
                    if (!target && target.error() == Unresolved::link_error) {
                        return fail(path_error(ELOOP, c.path_));
                    }
                    if (!target) return fail(outside_error(shown, c.root_));
                    if (!is_within(c.real_root_, *target)) return fail(outside_error(shown, c.root_));
                    next = std::move(*target);
                    if (::stat(next.c_str(), &st) != 0) missing = true;
                }
                if (!missing && create && !S_ISDIR(st.st_mode)) return fail(path_error(ENOTDIR, c.path_));
            }
            if (missing && create && ::mkdir(next.c_str(), 0777) != 0) {
                int err = errno;
                struct stat st {};
                if (err != EEXIST || ::stat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                    return fail(path_error(err == EEXIST ? ENOTDIR : err, c.path_));
                }
            }
            here = std::move(next);
        }
        return here;
    }

    static size_t parts(const Confined& c) {
        return static_cast<size_t>(std::distance(c.below_.begin(), c.below_.end()));
    }

    // The real folder that holds the last part, and that part's name.
    static Result<std::pair<stdfs::path, stdfs::path>> parent(const Confined& c) {
        const size_t n = parts(c);
        if (n == 0 || !is_plain_name(c.below_.filename().native())) {
            return fail(fmt::format("{} is not a path below {}", c.path_.string(), c.root_.string()));
        }
        auto folder = walk(c, n - 1, false);
        if (!folder) return fail(std::move(folder.error()));
        return std::pair{std::move(*folder), c.below_.filename()};
    }
};

Confined::Confined(stdfs::path root, stdfs::path real_root, stdfs::path below)
    : root_(std::move(root)), real_root_(std::move(real_root)), below_(std::move(below)), path_(root_ / below_) {}

Result<Confined> Confined::at(const stdfs::path& root) {
    std::error_code ec;
    stdfs::path real = stdfs::canonical(root, ec);
    if (ec) return fail(path_error(ec.value(), root));
    return Confined(root, std::move(real), {});
}

Confined Confined::operator/(const stdfs::path& below) const { return Confined(root_, real_root_, below_ / below); }

Result<stdfs::path> Confined::real_path() const { return ConfinedWalk::walk(*this, ConfinedWalk::parts(*this), false); }

bool is_within(const stdfs::path& root, const stdfs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

Result<> create_dir_all(const Confined& dir) {
    auto made = ConfinedWalk::walk(dir, ConfinedWalk::parts(dir), true);
    if (!made) return fail(std::move(made.error()));
    return {};
}

Result<> write_file_atomic(const Confined& file, std::string_view bytes) {
    auto out = AtomicFile::create(file);
    if (!out) return fail(std::move(out.error()));
    if (auto r = out->write(bytes); !r) return r;
    return out->commit();
}

AtomicFile::AtomicFile(stdfs::path path, stdfs::path shown, TemporaryFile tmp)
    : path_(std::move(path)), shown_(std::move(shown)), tmp_(std::move(tmp)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), shown_(std::move(other.shown_)), tmp_(std::move(other.tmp_)) {}

AtomicFile::~AtomicFile() = default;

Result<AtomicFile> AtomicFile::create(const Confined& file) {
    auto place = ConfinedWalk::parent(file);
    if (!place) return fail(std::move(place.error()));
    stdfs::path target = place->first / place->second;
    auto tmp = TemporaryFile::create(target, file.path(), 0666);
    if (!tmp) return fail(std::move(tmp.error()));
    return AtomicFile(std::move(target), file.path(), std::move(*tmp));
}

Result<> AtomicFile::write(std::string_view bytes) {
    auto r = internal::write_all(tmp_.fd(), bytes);
    if (!r) tmp_.discard();
    return r;
}

Result<> AtomicFile::commit() {
    // Renamed over the final name, which replaces a link there rather than its target.
    Result<> r = tmp_.close();
    if (r) r = tmp_.rename_over(path_, shown_);
    if (!r) tmp_.discard();
    return r;
}

Result<> remove_all(const Confined& entry) {
    auto place = ConfinedWalk::parent(entry);
    if (!place) return fail(std::move(place.error()));
    // The removal itself follows no link, neither in the entry's place nor inside it.
    std::error_code ec;
    stdfs::remove_all(place->first / place->second, ec);
    if (ec) return fail(os_error_text(ec.value()));
    return {};
}

void remove_stale_temporaries(const Confined& dir) {
    auto real = dir.real_path();
    if (real) internal::remove_stale_temporaries_in(*real);
}

}  // namespace fenwix::fs
