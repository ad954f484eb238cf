// The files that login, init and sync leave behind, written straight into a sandbox
// so that the commands that read them can be run on their own.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/global.h"
#include "config/project.h"
#include "e2e/harness.h"
#include "figma/types.h"
#include "support/fs.h"

namespace fenwix::testing {

// Writes the file, creating its folders.
inline void put_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    auto written = fs::write_file(path, text);
    ASSERT_TRUE(written) << path << ": " << written.error().message();
}

// A stored sign-in.
inline config::Account account(std::string name, std::string token, std::string auth_type = "pat",
                               std::optional<std::string> email = std::nullopt) {
    config::Account a;
    a.name = std::move(name);
    a.figma_token = std::move(token);
    a.auth_type = std::move(auth_type);
    a.user_email = std::move(email);
    return a;
}

// ~/.fenwix/config.toml of the sandbox.
inline void put_global_config(const Sandbox& sandbox, const config::GlobalConfig& global) {
    put_file(sandbox.home() / ".fenwix" / "config.toml", global.to_toml());
}

// <root>/.fenwix/config.toml for the Figma file `key`.
inline void put_project_config(const std::filesystem::path& root, std::string key = "FILEKEY") {
    put_file(root / ".fenwix" / "config.toml",
             config::ProjectConfig{.figma_file_key = std::move(key), .flavor = "react-shadcn"}.to_toml());
}

// A manifest entry as sync writes it.
inline figma::types::FrameManifestEntry frame_entry(std::string id, std::string name, std::string slug,
                                                    std::optional<double> width = std::nullopt,
                                                    std::optional<double> height = std::nullopt) {
    return {.id = std::move(id),
            .name = std::move(name),
            .slug = std::move(slug),
            .page_name = "Page 1",
            .node_count = 0,
            .width = width,
            .height = height,
            .synced_at = "2025-01-02T03:04:05+00:00"};
}

// The Figma data folder: manifest.json listing `frames`, and nodes.json for each
// slug given in `layers`.
inline void put_synced(const std::filesystem::path& root, std::vector<figma::types::FrameManifestEntry> frames,
                       const std::map<std::string, std::vector<figma::types::FlatNode>>& layers) {
    const auto data = root / ".fenwix" / "figma";
    figma::types::FigmaManifest manifest{.file_key = "FILEKEY",
                                         .file_name = "Test File",
                                         .last_modified = "2024-05-01T10:00:00Z",
                                         .version = "1234567890",
                                         .synced_at = "2025-01-02T03:04:05+00:00",
                                         .frames = std::move(frames)};
    put_file(data / "manifest.json", figma::types::write_manifest(manifest));
    for (const auto& [slug, nodes] : layers)
        put_file(data / slug / "nodes.json", figma::types::write_flat_nodes(nodes));
}

}  // namespace fenwix::testing
