// Whole-file reads and writes and the few directory operations the commands need.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace fenwix::fs {

// The whole file as bytes; the error is the operating system's text.
Result<std::string> read_file(const std::filesystem::path& path);

// Errors of the writing and creating functions below are the system's text, except
// that a path too long for the file system fails with "Path too long for the file
// system: {path}" over that text.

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
