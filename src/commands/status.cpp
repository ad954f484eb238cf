/*
 * Reports sign-in, project and sync state for the status command, either as pretty-printed JSON or
 * as styled text lines. gather collects everything before anything is printed: the project found
 * from the working directory, the account resolved for that project root (or for no directory),
 * and a token check through that account's client. Any lookup that fails leaves its part empty.
 * document builds the JSON form, while sign_in_block and sync_block build the text blocks that run
 * prints in order. Only a failed global config load or a failed manifest read ends the command
 * with an error.
 */
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.h"
#include "commands/data_folder.h"
#include "config/global.h"
#include "config/project.h"
#include "figma/client.h"
#include "figma/types.h"
#include "support/json/writer.h"
#include "support/term/output.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::status {
namespace {

namespace stdfs = std::filesystem;
using config::Account;
using config::GlobalConfig;
using json::Value;
using style::Style;

// A project counts only when both its root was found and its config loaded.
struct Project {
    stdfs::path root;
    config::ProjectConfig config;
};

// What the report shows, gathered before anything is printed. Every lookup that
// fails leaves its part empty.
struct State {
    std::optional<Project> project;
    const Account* account = nullptr;            // the account that serves the directory
    std::optional<figma::types::MeResponse> me;  // set when the token check succeeded
};

// Nothing when no root is found or its config fails to load; the load error is dropped, so the
// report just shows no project.
std::optional<Project> find_project() {
    auto root = config::find_project_root();
    if (!root) return std::nullopt;
    auto project = config::ProjectConfig::load(*root);
    if (!project) return std::nullopt;
    return Project{std::move(*root), std::move(*project)};
}

// The project root, if any, is what the account is resolved for. The token check runs only once an
// account has resolved, so `me` is never set without `account`.
State gather(const GlobalConfig& config) {
    State state;
    state.project = find_project();
    std::optional<stdfs::path> directory;
    if (state.project) directory = state.project->root;
    if (auto account = config.resolve_account(directory)) state.account = *account;
    if (state.account) {
        if (auto me = config::client_for(*state.account).me()) state.me = std::move(*me);
    }
    return state;
}

// Decoded with from_utf8_lossy, so a root whose bytes are not valid UTF-8 still yields printable
// text.
std::string path_text(const stdfs::path& path) { return unicode::from_utf8_lossy(path.native()); }

// Matching is by name, so every configured account sharing the default's name counts as default.
bool is_default(const GlobalConfig& config, const Account& account) {
    return config.default_account && *config.default_account == account.name;
}

// `authenticated` needs both a resolved account and a successful token check, while `hasToken`
// only needs the account. `activeAccount`, `email`, `handle` and `project` are added only when
// known, and an account without an email gets a JSON null.
Value document(const GlobalConfig& config, const State& state) {
    json::Array accounts;
    for (const Account& a : config.accounts) {
        accounts.push_back(Value(json::Object({
            {"authType", Value(a.auth_type)},
            {"email", a.user_email ? Value(*a.user_email) : Value()},
            {"isDefault", Value(is_default(config, a))},
            {"name", Value(a.name)},
        })));
    }
    const bool valid = state.me.has_value();
    json::Object out({
        {"accounts", Value(std::move(accounts))},
        {"authenticated", Value(state.account && valid)},
        {"hasToken", Value(state.account != nullptr)},
        {"tokenValid", Value(valid)},
    });
    if (state.account) out.set("activeAccount", Value(state.account->name));
    if (state.me) {
        out.set("email", Value(state.me->email));
        out.set("handle", Value(state.me->handle));
    }
    if (state.project) {
        out.set("project", Value(json::Object({
                               {"figmaFileKey", Value(state.project->config.figma_file_key)},
                               {"root", Value(path_text(state.project->root))},
                           })));
    }
    return Value(std::move(out));
}

std::string run_line(std::string_view command) { return fmt::format("  Run: {}\n", style::cyan(command)); }

// There are three shapes: no accounts, one account, or a list. With a single account, anything
// short of a successful check, including no account resolving, shows the invalid-token line.
std::string sign_in_block(const GlobalConfig& config, const State& state) {
    const auto& accounts = config.accounts;
    if (accounts.empty()) {
        return fmt::format("  {} No accounts configured\n", style::yellow("Auth:")) + run_line("fenwix login --pat");
    }
    if (accounts.size() == 1) {
        if (state.me && state.account) {
            return fmt::format("  {} Logged in as {} ({})\n", style::green("Auth:"),
                               Style().white().bold()(state.me->handle), style::cyan(state.account->name));
        }
        return fmt::format("  {} Token is invalid or expired\n", style::red("Auth:")) + run_line("fenwix login --pat");
    }
    std::string out = fmt::format("  {} {} accounts\n", style::green("Auth:"), accounts.size());
    for (const Account& a : accounts) {
        const bool active = state.account && state.account->name == a.name;
        const bool default_ = is_default(config, a);
        // For example, an account that is both active and the default gets " (active, default)".
        // The leading ">" or space keeps the names in one column, and an unset email prints as
        // empty.
        std::string_view marker = active && default_ ? " (active, default)"
                                  : active           ? " (active)"
                                  : default_         ? " (default)"
                                                     : "";
        out += fmt::format("    {} {}{} — {} [{}]\n", active ? ">" : " ", style::cyan(a.name),
                           marker.empty() ? std::string() : style::dim(marker), a.user_email.value_or(""),
                           style::dim(a.auth_type));
    }
    return out;
}

// The sync line of a project; the manifest's read or parse error, unchanged.
Result<std::string> sync_block(const stdfs::path& root) {
    // The result holds an optional manifest: an error is passed on, an empty optional means
    // nothing has been synced, and otherwise its frame count is shown.
    auto manifest = data_folder::read_manifest_if_synced(data_folder::at(root));
    if (!manifest) return fail(std::move(manifest.error()));
    if (!*manifest) {
        return fmt::format("  {} No frames synced yet\n", style::yellow("Synced:")) + run_line("fenwix sync");
    }
    return fmt::format("  {} {} frames synced\n", style::green("Synced:"), (*manifest)->frames.size());
}

}  // namespace

// Order matters: the config must load before gather can resolve anything. In JSON mode nothing
// else is printed, and outside a project the text report stops after the project line without an
// error.
Result<> run(cli::Status options) {
    auto config = GlobalConfig::load();
    if (!config) return fail(std::move(config.error()));
    const State state = gather(*config);
    term::Output& console = term::console();

    if (options.json) {
        // Kept alive until return, so the JSON goes out as verbatim content rather than styled
        // text.
        term::Output::Document json_document(console, term::Output::Content::verbatim);
        console.out(json::to_pretty(document(*config, state)) + "\n");
        return {};
    }

    console.out("{}\n\n", style::bold("fenwix status"));
    console.out(sign_in_block(*config, state));
    if (!state.project) {
        console.out("  {} Not in a fenwix project\n", style::dim("Project:"));
        return {};
    }
    const Project& project = *state.project;
    console.out("  {} {} ({})\n", style::green("Project:"), path_text(project.root),
                style::dim(project.config.figma_file_key));
    if (state.account) {
        const auto& bindings = config->project_bindings;
        // The binding line appears when any project binding names the active account.
        bool bound = std::any_of(bindings.begin(), bindings.end(),
                                 [&](const config::ProjectBinding& b) { return b.account == state.account->name; });
        if (bound)
            console.out("  {} Bound to account {}\n", style::green("Binding:"), style::cyan(state.account->name));
    }
    // A manifest read error fails the command even though the earlier lines are already printed.
    auto synced = sync_block(project.root);
    if (!synced) return fail(std::move(synced.error()));
    console.out(*synced);
    return {};
}

}  // namespace fenwix::commands::status
