// Whole-file reads and writes and the few directory operations the commands need.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace fenwix::fs {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;
inline constexpr uint64_t kGiB = uint64_t{1} << 30;
// The most the program reads of one file of the Figma data folder (a layer list of a
// very large frame, a manifest): generous, but never a device's endless stream.
inline constexpr uint64_t kDataFileLimit = 4 * kGiB;
// The most bytes Linux takes in one file or folder name.
inline constexpr size_t kMaxNameBytes = 255;

// The whole regular file as bytes, refused unread beyond `max_bytes`. Anything else
// in its place (a FIFO, a device, a socket) is never read, so it cannot block the
// read or feed it without end. Fails with the operating system's text (a directory:
// "Is a directory (os error 21)"), "{path} is not a regular file" or "{path} is
// larger than {max_bytes}" ("64 MiB").
Result<std::string> read_file(const std::filesystem::path& path, uint64_t max_bytes);

// The whole regular file as UTF-8 text: the errors of read_file, or "stream did not
// contain valid UTF-8" when its bytes are not UTF-8.
Result<std::string> read_text(const std::filesystem::path& path, uint64_t max_bytes);

// Errors of the writing and creating functions below are the system's text, except
// that a path too long for the file system fails with "Path too long for the file
// system: {path}" over that text.

// Creates or truncates the file, then writes all bytes; the error is the system's text.
Result<> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a new file beside `path` with the given permission bits from creation,
// flushes it to disk and renames it over `path`, so a failure part-way leaves the
// old file whole. A symbolic link at `path` is kept and its target replaced. The
// new file takes the old one's owner and group where the process may give them.
Result<> replace_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode);

// The most bytes the temporary adds to the target's name: ".tmp-" and a pid, which
// has at most 7 digits (pid_max is at most 4194304).
inline constexpr size_t kTemporarySuffixBytes = 12;

// A new file "<target>.tmp-<pid>" beside its target while it is written: created
// exclusively, locked for as long as it is open (so that remove_stale_temporaries
// never takes it for one a killed run left), and removed when SIGINT, SIGTERM,
// SIGHUP or SIGQUIT end the process meanwhile; the handler for that is installed
// with the first such file, chained to what was there before.
class TemporaryFile {
public:
    // Created with `mode` (less the umask); a stale file of the same name is removed
    // first. The error is the system's text (`shown` named for a path too long).
    static Result<TemporaryFile> create(const std::filesystem::path& target, const std::filesystem::path& shown,
                                        unsigned mode);
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    // The descriptor to write to; -1 once closed.
    int fd() const { return fd_; }
    // Closes the descriptor (late write errors show here); the file stays locked.
    Result<> close();
    // Renames the file over `target`; the error is the system's text (`shown` named
    // for a path too long). Afterwards nothing is left to remove.
    Result<> rename_over(const std::filesystem::path& target, const std::filesystem::path& shown);
    // Removes the file, when it is still there.
    void discard() noexcept;

private:
    TemporaryFile(std::filesystem::path path, int fd, int lock_fd, int slot);
    void release() noexcept;

    std::filesystem::path path_;
    int fd_ = -1;
    int lock_fd_ = -1;  // holds the lock once fd_ is closed
    int slot_ = -1;     // in the list the signal handler removes
};

// A path below a root folder, for the writes, replacements and removals in a tree
// that outside data may have shaped (the links a cloned repository holds included).
// The operations that take it walk from the root down: a symbolic link on the way
// whose target (resolved) lies outside the root's canonical form is never followed,
// and the operation fails with "{link} is a symbolic link leading outside {root}:
// nothing is written through it"; a link that stays inside is followed.
class Confined {
public:
    // The root itself; the error is the system's text when it cannot be resolved.
    static Result<Confined> at(const std::filesystem::path& root);

    // The path `below` further down. Its parts must be plain names (see
    // is_plain_name); a path that is not is refused when an operation uses it.
    Confined operator/(const std::filesystem::path& below) const;

    // The root and the path below it joined as given, links unresolved: for reading
    // and for messages.
    const std::filesystem::path& path() const { return path_; }

    // Where the path leads, every link on the way resolved; creates nothing. Fails
    // as the operations do for a link leading outside, or with the system's text.
    Result<std::filesystem::path> real_path() const;

private:
    friend struct ConfinedWalk;
    Confined(std::filesystem::path root, std::filesystem::path real_root, std::filesystem::path below);

    std::filesystem::path root_;       // as given
    std::filesystem::path real_root_;  // canonical
    std::filesystem::path below_;      // relative to the root
    std::filesystem::path path_;       // root_ / below_
};

// True when `path` is `root` or lies below it, comparing whole components of the
// two paths as written (both absolute and normal, as canonical paths are).
bool is_within(const std::filesystem::path& root, const std::filesystem::path& path);

// Creates the folder and every missing parent, none through a link leading
// outside the root; an existing folder is success.
Result<> create_dir_all(const Confined& dir);

// Writes the bytes to a new file beside `file` (0666 less the umask) and renames it
// over `file`, so that a kill, a crash or a full disk part-way leaves either the old
// file or the new one whole, never a cut-short file. A symbolic link in the file's
// place is replaced, not written through; no folder on the way is created. The new
// file is not flushed to disk first: for data files that are rewritten often.
Result<> write_file_atomic(const Confined& file, std::string_view bytes);

// A file written in pieces, for contents too large to hold whole: a new file beside
// `path` (0666 less the umask) that commit() renames over `path`, with the same
// guarantees as write_file_atomic. Dropped without a successful commit, the new file
// is removed and `path` is left as it was.
class AtomicFile {
public:
    // The error is the system's text (see above for a path too long).
    static Result<AtomicFile> create(const Confined& path);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    // Appends all bytes; the error is the system's text.
    Result<> write(std::string_view bytes);
    // Closes the new file and renames it over `path`; nothing may be written after.
    Result<> commit();

private:
    AtomicFile(std::filesystem::path path, std::filesystem::path shown, TemporaryFile tmp);

    std::filesystem::path path_;   // where the file goes, links on the way resolved
    std::filesystem::path shown_;  // the same, as given, for messages
    TemporaryFile tmp_;
};

// Removes the entry with everything in it; a symbolic link in its place is removed
// itself, never followed. Nothing there is success; the error is the system's text.
Result<> remove_all(const Confined& entry);

// Removes the files named "<name>.tmp-<digits>" that a run killed while writing them
// left in the folder: only regular files that no process holds open for writing (the
// writers keep them locked) and whose number names no running process. Quietly does
// nothing where it cannot.
void remove_stale_temporaries(const Confined& dir);

// True when the text names one entry inside a folder and nothing else: not empty,
// not "." or "..", without "/" and without NUL. Names read from data files must pass
// this before they become part of a path.
bool is_plain_name(std::string_view name);

// True when the path's metadata can be read (following symbolic links).
bool exists(const std::filesystem::path& path);

// True when the path is a directory (following symbolic links).
bool is_directory(const std::filesystem::path& path);

// Creates the directory and every missing parent, following links: for folders that
// lie in no tree of outside data (the global configuration folder). An existing
// directory is success.
Result<> create_dir_all(const std::filesystem::path& path);

// The system's text for an errno value, as the error report shows it:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace fenwix::fs
