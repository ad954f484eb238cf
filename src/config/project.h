// The project configuration file (<root>/.fenwix/config.toml) and the search for
// the project root.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/error.h"

namespace fenwix::config {

// The project configuration file in memory.
struct ProjectConfig {
    std::string figma_file_key;
    std::string flavor;

    bool operator==(const ProjectConfig&) const = default;

    // Reads <root>/.fenwix/config.toml. Fails with "No .fenwix/config.toml found.
    // Run `fenwix init` first." over the reading error, or "Failed to parse
    // .fenwix/config.toml" over the reader's report.
    static Result<ProjectConfig> load(const std::filesystem::path& root);

    // Writes <root>/.fenwix/config.toml to a new file renamed over the old one (a
    // link in its place is replaced, not written through; no link on the way that
    // leads out of the root is followed); creates no folder; the error is the
    // system's text. Refuses first what check_target refuses.
    Result<> save(const std::filesystem::path& root) const;

    // Fails when <root>/.fenwix/config.toml would be the global configuration file,
    // which holds the accounts: in the home directory, or reached through a link.
    // Writes nothing, so a caller can refuse before it creates anything.
    static Result<> check_target(const std::filesystem::path& root);

    // The two lines `save` writes.
    std::string to_toml() const;

    // The record read from TOML text; the error is the reader's report.
    static Result<ProjectConfig> from_toml(std::string_view text);
};

// The nearest directory, from the working directory upward, holding a `.fenwix`
// directory. The home directory is passed over unless its .fenwix/config.toml
// holds a `figma_file_key` string: there .fenwix is the global configuration
// folder. Fails with "Not in a fenwix project. Run `fenwix init` first.", or with
// "Failed to parse {}" over the reader's report when the search reaches a home
// whose .fenwix/config.toml does not parse.
Result<std::filesystem::path> find_project_root();

// The same search starting at `start` in place of the working directory.
Result<std::filesystem::path> find_project_root_from(const std::filesystem::path& start);

}  // namespace fenwix::config
