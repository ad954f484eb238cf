// Whole-file reads and writes and the few directory operations the commands need.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace fenwix::fs {

// The whole file as bytes; the error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates the file, then writes all bytes; the error is the system's text.
Result<> write_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a new file beside `path` with the given permission bits from creation,
// flushes it to disk and renames it over `path`, so a failure part-way leaves the
// old file whole. A symbolic link at `path` is kept and its target replaced.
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
    // The error is the system's text.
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
