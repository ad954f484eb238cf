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

// Writes the bytes to a new file beside `path` (0666 less the umask) and renames it
// over `path`, so that a kill, a crash or a full disk part-way leaves either the old
// file or the new one whole, never a cut-short file. The new file is not flushed to
// disk first: for data files that are rewritten often.
Result<> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// A file written in pieces, for contents too large to hold whole: a new file beside
// `path` (0666 less the umask) that commit() renames over `path`, with the same
// guarantee as write_file_atomic. Dropped without a successful commit, the new file
// is removed and `path` is left as it was.
class AtomicFile {
public:
    // The error is the system's text (see above for a path too long).
    static Result<AtomicFile> create(const std::filesystem::path& path);
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;
    ~AtomicFile();

    // Appends all bytes; the error is the system's text.
    Result<> write(std::string_view bytes);
    // Closes the new file and renames it over `path`; nothing may be written after.
    Result<> commit();

private:
    AtomicFile(std::filesystem::path path, std::filesystem::path tmp, int fd);
    void discard() noexcept;

    std::filesystem::path path_;
    std::filesystem::path tmp_;
    int fd_ = -1;
};

// True when the text names one entry inside a folder and nothing else: not empty,
// not "." or "..", without "/" and without NUL. Names read from data files must pass
// this before they become part of a path.
bool is_plain_name(std::string_view name);

// True when the path's metadata can be read (following symbolic links).
bool exists(const std::filesystem::path& path);

// True when the path is a directory (following symbolic links).
bool is_directory(const std::filesystem::path& path);

// Creates the directory and every missing parent; an existing directory is success.
Result<> create_dir_all(const std::filesystem::path& path);

// The system's text for an errno value, as the error report shows it:
// "No such file or directory (os error 2)".
std::string os_error_text(int err);

}  // namespace fenwix::fs
