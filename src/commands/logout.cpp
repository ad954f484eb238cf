// `fenwix logout`: forgets stored accounts. Nothing is revoked anywhere; the tokens
// are simply dropped from the global configuration file.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/commands.h"
#include "config/global.h"
#include "support/term/output.h"
#include "support/term/prompt.h"
#include "support/term/style.h"

namespace fenwix::commands::logout {
namespace {

std::string done() { return style::Style().green().bold()("Done!"); }

// The account to remove: the one named, the only one, or the one picked.
Result<std::string> choose(const config::GlobalConfig& config, const std::optional<std::string>& account) {
    // A named account is returned unchecked; run reports a name it cannot remove.
    if (account) return *account;
    // With a single account nothing is asked.
    if (config.accounts.size() == 1) return config.accounts.front().name;
    std::vector<std::string> rows;
    for (const auto& a : config.accounts) rows.push_back(config::account_picker_label(a, config.default_account));
    auto picked = term::select("Which account to remove?", rows);
    if (!picked) return fail(std::move(picked.error()));
    // The picked row's index maps straight back, because the rows were built in account order.
    return config.accounts[*picked].name;
}

}  // namespace

Result<> run(cli::Logout options) {
    auto& out = term::console();
    auto config = config::GlobalConfig::load();
    if (!config) return fail(std::move(config.error()));
    // An empty configuration prints a note and succeeds, with or without --all.
    if (config->accounts.empty()) {
        out.out("No accounts configured.\n");
        return {};
    }

    // --all also drops the project bindings and the default account, so none is left pointing at a
    // removed account.
    if (options.all) {
        const size_t count = config->accounts.size();
        config->accounts.clear();
        config->project_bindings.clear();
        config->default_account.reset();
        if (auto saved = config->save(); !saved) return saved;
        out.out("{} Removed {} account{}\n", done(), count, count == 1 ? "" : "s");
        return {};
    }

    auto name = choose(*config, options.account);
    if (!name) return fail(std::move(name.error()));
    // An unknown name prints the error and the names that exist, yet returns success and saves
    // nothing.
    if (!config->remove_account(*name)) {
        std::string available;
        for (const auto& a : config->accounts) {
            if (!available.empty()) available += ", ";
            available += a.name;
        }
        out.out("{} Account '{}' not found\n", style::Style().red().bold()("Error:"), *name);
        out.out("  Available: {}\n", available);
        return {};
    }
    if (auto saved = config->save(); !saved) return saved;
    out.out("{} Removed account {}\n", done(), style::cyan(*name));
    // Printed only when a default remains after the removal.
    if (config->default_account) out.out("  Default is now: {}\n", style::cyan(*config->default_account));
    return {};
}

}  // namespace fenwix::commands::logout
