// The global configuration file (~/.fenwix/config.toml): accounts, the default
// account and project bindings, and the choice of the account that serves a project.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figma/client.h"
#include "support/error.h"

namespace fenwix::config {

// One stored sign-in.
struct Account {
    std::string name;
    std::string figma_token;
    std::string auth_type;  // "pat" or "oauth"; only exactly "oauth" selects the bearer form
    std::optional<std::string> session_token;
    std::optional<std::string> figma_refresh_token;
    std::optional<std::string> figma_token_expires_at;
    std::optional<std::string> user_email;
    std::optional<std::string> user_name;

    // A field-by-field copy.
    Account clone() const { return *this; }
    bool operator==(const Account&) const = default;
};

// A client that sends the account's token in the form its sign-in calls for.
figma::FigmaClient client_for(const Account& account);

// A project directory (the text of its canonical absolute path) bound to an account name.
struct ProjectBinding {
    std::string path;
    std::string account;
    bool operator==(const ProjectBinding&) const = default;
};

// The global configuration file in memory. Loads return a new record owned by the
// caller; the account operations change it in place; nothing is saved unless the
// caller calls `save`.
struct GlobalConfig {
    uint32_t config_version = 2;
    std::optional<std::string> default_account;
    std::vector<Account> accounts;
    std::vector<ProjectBinding> project_bindings;
    // The single sign-in of the older layout, kept only to be migrated.
    std::optional<std::string> figma_token;
    std::optional<std::string> session_token;
    std::optional<std::string> figma_refresh_token;
    std::optional<std::string> figma_token_expires_at;
    std::optional<std::string> user_email;
    std::optional<std::string> user_name;
    // A home directory that is a project has one file for both: its project settings
    // are kept through every save, so the project stays bound.
    std::optional<std::string> figma_file_key;
    std::optional<std::string> flavor;

    bool operator==(const GlobalConfig&) const = default;

    // The home directory's ".fenwix/config.toml"; fails with "Cannot determine home directory".
    static Result<std::filesystem::path> path();

    // The file's record, or the empty configuration when there is no file. A file of
    // the older layout is migrated and saved at once (a failed save fails the load).
    // Fails with "Failed to read {path}" or "Failed to parse {path}" over the cause.
    static Result<GlobalConfig> load();

    // Writes the whole record owner-only (0600), through a new file renamed over the
    // old one, so a failure part-way keeps the previous file whole; creates
    // ~/.fenwix (0700) when missing. The error is the system's text.
    Result<> save() const;

    // Turns the legacy fields into an account made the default; nothing happens when
    // the legacy `figma_token` is unset.
    void migrate_legacy();

    // The account that serves the directory: its first applicable binding, else the
    // default account, else the only account. Points into this record.
    Result<const Account*> resolve_account(const std::optional<std::filesystem::path>& directory) const;

    // A new client for the account that serves the directory, holding its own copy of
    // the token: bearer mode when `auth_type` is exactly "oauth", else the
    // X-Figma-Token header. Fails as `resolve_account` does.
    Result<figma::FigmaClient> figma_client(const std::optional<std::filesystem::path>& directory) const;

    // Binds the directory (canonical when possible) to the named account, replacing
    // the account of an existing binding for the same path text. Fails with
    // "Account '{}' not found", leaving the record unchanged.
    Result<> bind_project(const std::filesystem::path& directory, std::string_view account);

    // Stores a sign-in: replaces the account of the same name, else updates the
    // account with the same e-mail (keeping its name), else appends; sets the default
    // when exactly one account is left. Returns the name it is stored under.
    std::string upsert_account(Account account);

    // Removes every account of that name and its bindings and moves the default to
    // the first remaining account; false, with nothing changed, when none had it.
    bool remove_account(std::string_view name);

    // The record as the TOML text `save` writes.
    std::string to_toml() const;

    // The record read from TOML text; the error is the reader's report
    // ("TOML parse error at line {}, column {}" and the message).
    static Result<GlobalConfig> from_toml(std::string_view text);
};

// The text of one account in a single-choice list: "{name}{ (default)} — {e-mail} [{auth type}]".
std::string account_picker_label(const Account& account, const std::optional<std::string>& default_account);

// The user's home directory: HOME when set and not empty, else the password
// database; fails with "Cannot determine home directory".
Result<std::filesystem::path> home_dir();

}  // namespace fenwix::config
