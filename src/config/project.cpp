/*
 * Loads, saves and finds the per-project configuration at <root>/.fenwix/config.toml, keeping it
 * apart from the global file, which sits at the same relative place under the home directory.
 * check_target refuses the home directory and any target that resolves to the global file, and
 * save runs it before writing through fs::Confined. find_project_root_from walks up from a start
 * directory, and accepts the home directory's .fenwix only when its file has a string
 * figma_file_key.
 */
#include "config/project.h"

#include <unistd.h>

#include <fmt/format.h>

#include "config/global.h"
#include "config/toml_read.h"
#include "support/fs.h"
#include "support/toml_writer.h"

namespace fenwix::config {
namespace {

constexpr const char* kNotInProject = "Not in a fenwix project. Run `fenwix init` first.";

bool is_home(const std::filesystem::path& dir) {
    auto home = home_dir();
    if (!home) return false;
    std::error_code ec;
    // Any comparison error, such as a path that does not exist, counts as not home.
    return std::filesystem::equivalent(dir, *home, ec) && !ec;
}

// Whether writing `target` would write the global configuration file: the same
// file, links followed, or, where the write would create a file, one in the
// global configuration folder.
bool leads_to_global_file(const std::filesystem::path& target, const std::filesystem::path& global) {
    std::error_code ec;
    // equivalent needs both paths to exist; for a missing target it sets `ec` and returns false,
    // and the link walk below handles that case.
    if (std::filesystem::equivalent(target, global, ec)) return true;
    // A dangling link at the end is followed to where the write would create it.
    std::filesystem::path landing = target;
    // The 40-hop cap ends link cycles. A relative link is resolved against its link's folder,
    // while an absolute one replaces the path entirely through operator/.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(landing, ec); ++hops) {
        auto next = std::filesystem::read_symlink(landing, ec);
        if (ec) break;
        landing = landing.parent_path() / next;
    }
    if (fs::exists(landing)) return false;
    // Where the write would create a file, only its folder can be compared, so a new file in the
    // global folder counts as the global file.
    return std::filesystem::equivalent(landing.parent_path(), global.parent_path(), ec);
}

// Whether the home directory's .fenwix holds a project after all: its config.toml
// has a top-level `figma_file_key` string (the global file never does). A file that
// does not parse cannot tell, and fails as the global file's load would.
Result<bool> home_holds_project(const std::filesystem::path& home) {
    const std::filesystem::path file = home / ".fenwix" / "config.toml";
    auto bytes = toml_read::read_text(file);
    // An unreadable file counts as not a project, and the search goes on upward.
    if (!bytes) return false;
    auto table = toml_read::parse(*bytes);
    if (!table) {
        auto global = GlobalConfig::path();
        // The message names the global file's path, matching what a load of the global
        // configuration would report for the same file.
        return fail(Error(toml_read::report(table.error()))
                        .context(fmt::format("Failed to parse {}", (global ? *global : file).string())));
    }
    // A key of any other type counts as no project.
    return (*table)["figma_file_key"].is_string();
}

}  // namespace

std::string ProjectConfig::to_toml() const {
    toml_writer::Writer w;
    w.key("figma_file_key", figma_file_key);
    w.key("flavor", flavor);
    return w.text();
}

Result<ProjectConfig> ProjectConfig::from_toml(std::string_view text) {
    auto table = toml_read::parse(text);
    if (!table) return fail(toml_read::report(table.error()));
    ProjectConfig p;
    const toml_read::Field fields[] = {
        {"figma_file_key", toml_read::text(p.figma_file_key)},
        {"flavor", toml_read::text(p.flavor)},
    };
    constexpr std::string_view required[] = {"figma_file_key", "flavor"};
    // Both keys are required, so a project file missing either fails to parse.
    if (auto error = toml_read::read_table(*table, fields, required, {1, 1})) return fail(toml_read::report(*error));
    return p;
}

Result<ProjectConfig> ProjectConfig::load(const std::filesystem::path& root) {
    auto bytes = toml_read::read_text(root / ".fenwix" / "config.toml");
    // The read error keeps its cause under a hint to run `fenwix init`.
    if (!bytes) return fail(std::move(bytes.error()).context("No .fenwix/config.toml found. Run `fenwix init` first."));
    auto config = from_toml(*bytes);
    if (!config) return fail(std::move(config.error()).context("Failed to parse .fenwix/config.toml"));
    return config;
}

Result<> ProjectConfig::check_target(const std::filesystem::path& root) {
    const std::filesystem::path target = root / ".fenwix" / "config.toml";
    auto global = GlobalConfig::path();
    if (is_home(root)) {
        return fail(fmt::format("The home directory cannot be a fenwix project: {} is the global configuration file.",
                                global ? global->string() : "~/.fenwix/config.toml"));
    }
    if (global && leads_to_global_file(target, *global)) {
        return fail(
            fmt::format("{} leads to the global configuration file {}: a fenwix project needs a .fenwix "
                        "folder of its own.",
                        target.string(), global->string()));
    }
    return {};
}

Result<> ProjectConfig::save(const std::filesystem::path& root) const {
    // The target checks run before anything is created under `root`.
    if (auto allowed = check_target(root); !allowed) return allowed;
    auto project = fs::Confined::at(root);
    if (!project) return fail(std::move(project.error()));
    return fs::write_file_atomic(*project / ".fenwix" / "config.toml", to_toml());
}

Result<std::filesystem::path> find_project_root_from(const std::filesystem::path& start) {
    // The home directory's file is read at most once per search, even though the loop only ever
    // reaches home once.
    std::optional<bool> home_is_project;  // looked up once, when the search reaches home
    for (std::filesystem::path dir = start;; dir = dir.parent_path()) {
        if (fs::is_directory(dir / ".fenwix")) {
            // The nearest ancestor with a .fenwix directory wins, unless it is home and home's
            // file holds no project; in that case the search continues upward.
            if (!is_home(dir)) return dir;
            if (!home_is_project) {
                auto holds = home_holds_project(dir);
                if (!holds) return fail(std::move(holds.error()));
                home_is_project = *holds;
            }
            if (*home_is_project) return dir;
        }
        // The loop stops after checking the root, where has_relative_path is false, or where a
        // path is its own parent.
        if (!dir.has_relative_path() || dir.parent_path() == dir) break;
    }
    return fail(kNotInProject);
}

Result<std::filesystem::path> find_project_root() {
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    // The system error text from the failed current-directory lookup is returned as the error.
    if (ec) return fail(fs::os_error_text(ec.value()));
    return find_project_root_from(cwd);
}

}  // namespace fenwix::config
