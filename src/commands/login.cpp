// `fenwix login`: the choice of flow, and the two flows that check a Figma personal
// access token before storing it.
#include "commands/login.h"

#include <utility>

#include "commands/commands.h"
#include "config/naming.h"
#include "figma/client.h"
#include "support/term/output.h"
#include "support/term/prompt.h"
#include "support/term/style.h"
#include "support/unicode.h"

namespace fenwix::commands::login {
namespace {

// Where personal access tokens are made.
constexpr std::string_view kSettingsPage = "https://www.figma.com/settings";

// Shared by both the prompt's guidance and every failure hint, so both flows point to the same
// page.
std::string settings_page() { return style::Style().cyan().underline()(kSettingsPage); }

// Account names are shown cyan and bold in every line that names the stored account.
std::string account_label(std::string_view name) { return style::Style().cyan().bold()(name); }

// The account of a checked personal access token.
config::Account pat_account(std::string token, const figma::types::MeResponse& me,
                            const std::optional<std::string>& account_name) {
    // An explicit --account name wins; otherwise the name is derived from the email and handle
    // that /v1/me reported.
    config::Account a;
    a.name = account_name ? *account_name : config::derive_account_slug(me.email, me.handle);
    a.figma_token = std::move(token);
    // Marks a token-only account, unlike the "oauth" accounts of run_device_login, which also
    // carry a session token and refresh data.
    a.auth_type = "pat";
    a.user_email = me.email;
    a.user_name = me.handle;
    return a;
}

// The "Failed:" text ends the open "Validating..." line; the caller prints the hint after it.
std::string failed_line(const Error& error) { return style::red(fmt::format("Failed: {}", error.message())); }

// Stores the checked token, saves, and prints the account and saved lines; `gap`
// goes before the saved line.
Result<> store_checked(config::GlobalConfig& config, std::string token, const figma::types::MeResponse& me,
                       const std::optional<std::string>& account_name, std::string_view gap) {
    auto& out = term::console();
    // The printed name is the one upsert_account returns for the stored account.
    std::string name = config.upsert_account(pat_account(std::move(token), me, account_name));
    out.out("  Account: {}\n", account_label(name));
    // The account line is printed before the save, so a failed save leaves that line on screen and
    // returns the save's error.
    if (auto saved = config.save(); !saved) return saved;
    auto path = config::GlobalConfig::path();
    // The file is already written when this fails; only the closing line is lost.
    if (!path) return fail(std::move(path.error()));
    // `gap` is "" for the token flow and "\n" for the prompt flow, which sets its last line apart.
    out.out("{}{} Saved to {}\n", gap, style::Style().green().bold()("Done!"), path->string());
    return {};
}

}  // namespace

// The configuration is loaded before the token is sent anywhere, so a broken configuration file
// fails without a network call.
Result<> run_token_login(std::string token, std::optional<std::string> account_name) {
    auto& out = term::console();
    auto config = config::GlobalConfig::load();
    if (!config) return fail(std::move(config.error()));
    // Trimming lets a pasted token with a stray space or newline pass, and the trimmed form is
    // what gets stored.
    std::string trimmed(unicode::trim(token));

    out.out("Validating Figma token... ");
    // Flushed because the line has no newline yet and the check below may take a while.
    out.flush();
    auto me = figma::FigmaClient::new_(trimmed).me();
    if (!me) {
        out.out("{}\n", failed_line(me.error()));
        out.out("  {} Check scopes and expiry. New token: {}\n", style::yellow("Hint:"), settings_page());
        // Returning here, before store_checked, is what keeps a rejected token out of the
        // configuration.
        return fail(std::move(me.error()));
    }
    out.out("{}\n", style::green(fmt::format("{} ({})", me->handle, me->email)));
    return store_checked(*config, std::move(trimmed), *me, account_name, "");
}

Result<> run_pat_login(std::optional<std::string> account_name) {
    auto& out = term::console();
    auto config = config::GlobalConfig::load();
    if (!config) return fail(std::move(config.error()));

    out.out("{}\n", style::bold("Figma Personal Access Token"));
    out.out("\n");
    out.out("  Generate one at: {}\n", settings_page());
    out.out("  -> Security tab -> Personal access tokens -> Generate new token\n");
    const auto scope = style::Style().white().bold();
    out.out("  Required scopes: {}, {}\n", scope("file_content:read"), scope("file_metadata:read"));
    out.out("\n");

    // The hidden prompt's failure, such as a non-terminal standard error, ends the flow before any
    // check.
    auto entry = term::password("Figma PAT");
    if (!entry) return fail(std::move(entry.error()));
    std::string trimmed(unicode::trim(*entry));

    out.out("Validating... ");
    out.flush();
    auto me = figma::FigmaClient::new_(trimmed).me();
    if (!me) {
        out.out("{}\n", failed_line(me.error()));
        out.out("\n");
        out.out("  {} Check that your token has the required scopes and hasn't expired.\n", style::yellow("Hint:"));
        out.out("  Generate a new one at: {}\n", settings_page());
        return fail(std::move(me.error()));
    }
    out.out("{}\n", style::green(fmt::format("Logged in as {} ({})", me->handle, me->email)));
    return store_checked(*config, std::move(trimmed), *me, account_name, "\n");
}

// --figma-token is tried first, then --pat; the browser flow runs only when neither is given.
Result<> run(cli::Login options) {
    if (options.figma_token) return run_token_login(std::move(*options.figma_token), std::move(options.account_name));
    if (options.pat) return run_pat_login(std::move(options.account_name));
    return run_device_login(std::move(options.account_name), std::move(options.server));
}

}  // namespace fenwix::commands::login
