/*
 * Locates, reads and writes the global configuration file. from_toml parses text through tables of
 * Field entries that bind each key to a member, with per-entry readers for [[accounts]] and
 * [[project_bindings]]. to_toml writes the top-level keys first, then one array table per entry.
 * load finds the file under the home directory and, for a file in the older single-sign-in layout,
 * migrates it and saves it at once. save creates the owner-only folder and replaces the file with
 * mode 0600.
 */
#include "config/global.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>

#include <fmt/format.h>

#include "config/naming.h"
#include "config/toml_read.h"
#include "support/fs.h"
#include "support/toml_writer.h"

namespace fenwix::config {
namespace {

using toml_read::Field;
using toml_read::ReadError;

// Each Field binds a key name to a writer into `a`. The three required names must be present and
// the e-mail and session fields may be absent. The table's own start position is handed to
// read_table, while from_toml passes {1, 1} for the whole file.
std::expected<Account, ReadError> read_account(const ::toml::table& table) {
    Account a;
    const Field fields[] = {
        {"name", toml_read::text(a.name)},
        {"figma_token", toml_read::text(a.figma_token)},
        {"auth_type", toml_read::text(a.auth_type)},
        {"session_token", toml_read::optional_text(a.session_token)},
        {"figma_refresh_token", toml_read::optional_text(a.figma_refresh_token)},
        {"figma_token_expires_at", toml_read::optional_text(a.figma_token_expires_at)},
        {"user_email", toml_read::optional_text(a.user_email)},
        {"user_name", toml_read::optional_text(a.user_name)},
    };
    constexpr std::string_view required[] = {"name", "figma_token", "auth_type"};
    // A set error from read_table becomes the unexpected result, and the half-filled account is
    // discarded.
    if (auto error = toml_read::read_table(table, fields, required, table.source().begin)) {
        return std::unexpected(std::move(*error));
    }
    return a;
}

std::expected<ProjectBinding, ReadError> read_binding(const ::toml::table& table) {
    ProjectBinding b;
    const Field fields[] = {
        {"path", toml_read::text(b.path)},
        {"account", toml_read::text(b.account)},
    };
    // Both keys are required, so a binding never lacks a path or an account name.
    constexpr std::string_view required[] = {"path", "account"};
    if (auto error = toml_read::read_table(table, fields, required, table.source().begin)) {
        return std::unexpected(std::move(*error));
    }
    return b;
}

// An unset value writes no key at all, so reading the text back leaves the member unset rather
// than empty.
void write_optional(toml_writer::Writer& w, std::string_view key, const std::optional<std::string>& value) {
    if (value) w.key(key, *value);
}

// Creates ~/.fenwix owner-only when it is missing; its parents get the defaults.
Result<> ensure_config_folder(const std::filesystem::path& folder) {
    // An existing directory is accepted as it is; its permission bits are not changed.
    if (fs::is_directory(folder)) return {};
    if (folder.has_parent_path()) {
        // Only the parents are created with default modes; the folder itself is made below with
        // 0700.
        if (auto r = fs::create_dir_all(folder.parent_path()); !r) return r;
    }
    if (::mkdir(folder.c_str(), 0700) != 0) {
        // If something else created the folder between the check and mkdir, that is accepted as
        // long as it is a directory.
        if (errno == EEXIST && fs::is_directory(folder)) return {};
        return fail(fs::os_error_text(errno));
    }
    // The umask may have narrowed the bits; set them exactly.
    if (::chmod(folder.c_str(), 0700) != 0) return fail(fs::os_error_text(errno));
    return {};
}

}  // namespace

Result<std::filesystem::path> home_dir() {
    // An empty HOME counts as unset and falls through to the password database.
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to report, and 16384 bytes is used in that case.
    std::string buf(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    while (true) {
        int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
        // On ERANGE the buffer doubles up to 1 MiB: from 16384 it grows 32768, 65536, and so on to
        // 1048576, then stops retrying. Any other result ends the loop.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    // No entry, or an empty home directory field, fails rather than yielding an empty path.
    if (found && found->pw_dir && *found->pw_dir) return std::filesystem::path(found->pw_dir);
    return fail("Cannot determine home directory");
}

Result<std::filesystem::path> GlobalConfig::path() {
    auto home = home_dir();
    if (!home) return fail(std::move(home.error()));
    return *home / ".fenwix" / "config.toml";
}

// Every top-level key is written before any [[...]] header, because in TOML keys after a header
// belong to that table.
std::string GlobalConfig::to_toml() const {
    toml_writer::Writer w;
    // The version is widened to int64_t, the integer form the writer is given here.
    w.key("config_version", static_cast<int64_t>(config_version));
    write_optional(w, "default_account", default_account);
    // The legacy fields appear only while set; after migrate_legacy resets them they are left out
    // of the file.
    write_optional(w, "figma_token", figma_token);
    write_optional(w, "session_token", session_token);
    write_optional(w, "figma_refresh_token", figma_refresh_token);
    write_optional(w, "figma_token_expires_at", figma_token_expires_at);
    write_optional(w, "user_email", user_email);
    write_optional(w, "user_name", user_name);
    write_optional(w, "figma_file_key", figma_file_key);
    write_optional(w, "flavor", flavor);
    for (const auto& a : accounts) {
        w.array_table_header("accounts");
        w.key("name", a.name);
        w.key("figma_token", a.figma_token);
        w.key("auth_type", a.auth_type);
        write_optional(w, "session_token", a.session_token);
        write_optional(w, "figma_refresh_token", a.figma_refresh_token);
        write_optional(w, "figma_token_expires_at", a.figma_token_expires_at);
        write_optional(w, "user_email", a.user_email);
        write_optional(w, "user_name", a.user_name);
    }
    for (const auto& b : project_bindings) {
        w.array_table_header("project_bindings");
        w.key("path", b.path);
        w.key("account", b.account);
    }
    return w.text();
}

Result<GlobalConfig> GlobalConfig::from_toml(std::string_view text) {
    auto table = toml_read::parse(text);
    if (!table) return fail(toml_read::report(table.error()));
    GlobalConfig c;
    const Field fields[] = {
        {"config_version", toml_read::u32(c.config_version)},
        {"default_account", toml_read::optional_text(c.default_account)},
        {"accounts", toml_read::list<Account>(c.accounts, "Account", read_account)},
        {"project_bindings", toml_read::list<ProjectBinding>(c.project_bindings, "ProjectBinding", read_binding)},
        {"figma_token", toml_read::optional_text(c.figma_token)},
        {"session_token", toml_read::optional_text(c.session_token)},
        {"figma_refresh_token", toml_read::optional_text(c.figma_refresh_token)},
        {"figma_token_expires_at", toml_read::optional_text(c.figma_token_expires_at)},
        {"user_email", toml_read::optional_text(c.user_email)},
        {"user_name", toml_read::optional_text(c.user_name)},
        {"figma_file_key", toml_read::optional_text(c.figma_file_key)},
        {"flavor", toml_read::optional_text(c.flavor)},
    };
    // No key is required at the top level, so a file with only some of these keys still loads.
    if (auto error = toml_read::read_table(*table, fields, {}, {1, 1})) return fail(toml_read::report(*error));
    return c;
}

void GlobalConfig::migrate_legacy() {
    // Without a legacy token there is nothing to migrate, and the record is left untouched.
    if (!figma_token) return;
    Account a;
    a.figma_token = std::move(*figma_token);
    // The account name comes from the legacy e-mail, else the user name, else "account-1".
    a.name = derive_account_slug(user_email, user_name);
    // "oauth" is chosen only for a present, non-empty session token; an empty one counts as a
    // personal token.
    a.auth_type = session_token && !session_token->empty() ? "oauth" : "pat";
    a.session_token = std::move(session_token);
    a.figma_refresh_token = std::move(figma_refresh_token);
    a.figma_token_expires_at = std::move(figma_token_expires_at);
    a.user_email = std::move(user_email);
    a.user_name = std::move(user_name);
    // A moved-from std::optional stays engaged, so each legacy field is reset explicitly;
    // otherwise to_toml would still write the emptied keys.
    figma_token.reset();
    session_token.reset();
    figma_refresh_token.reset();
    figma_token_expires_at.reset();
    user_email.reset();
    user_name.reset();
    default_account = a.name;
    accounts.push_back(std::move(a));
    // The record is marked as the current layout, and this value is what save writes.
    config_version = 2;
}

Result<GlobalConfig> GlobalConfig::load() {
    auto file = path();
    if (!file) return fail(std::move(file.error()));
    // A missing file gives the default record and writes nothing.
    if (!fs::exists(*file)) return GlobalConfig{};
    auto bytes = toml_read::read_text(*file);
    if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("Failed to read {}", file->string())));
    auto config = from_toml(*bytes);
    if (!config) return fail(std::move(config.error()).context(fmt::format("Failed to parse {}", file->string())));
    // Migration runs only when the legacy token is set and no accounts exist; a file with both
    // keeps its legacy fields as they are.
    if (config->figma_token && config->accounts.empty()) {
        config->migrate_legacy();
        // Saving right away means the migrated layout is what the next load reads, and a failed
        // save fails this load.
        if (auto saved = config->save(); !saved) return fail(std::move(saved.error()));
    }
    return config;
}

Result<> GlobalConfig::save() const {
    auto file = path();
    if (!file) return fail(std::move(file.error()));
    // The folder is made first, because replace_file writes into it.
    if (auto r = ensure_config_folder(file->parent_path()); !r) return r;
    return fs::replace_file(*file, to_toml(), 0600);
}

}  // namespace fenwix::config
