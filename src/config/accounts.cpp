/*
 * Chooses and edits the accounts held in the global configuration record. Directories are compared
 * with bindings by path components of their canonical text, so doubled or trailing slashes and
 * inner "." segments do not make two paths differ. resolve_account tries the bindings first, then
 * the default account, then a lone account, and figma_client turns that choice into a client
 * through client_for. bind_project, upsert_account and remove_account change the record in place
 * and leave saving to the caller.
 */
#include <algorithm>

#include <fmt/format.h>

#include "config/global.h"
#include "support/unicode.h"

namespace fenwix::config {
namespace {

// The directory as binding text: canonical when that works, else as given.
std::string binding_text(const std::filesystem::path& directory) {
    // The error_code overload reports a failure, such as a directory that does not exist, instead
    // of throwing; the text given is then used unchanged.
    std::error_code ec;
    auto canonical = std::filesystem::canonical(directory, ec);
    return unicode::from_utf8_lossy(ec ? directory.native() : canonical.native());
}

// Path components as compared for bindings: "/work//app/" and "/work/app" are one path,
// and "." inside a path is no component.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    // An absolute path gets "/" as its first component, so "/work" and "work" never compare equal.
    if (path.starts_with('/')) out.push_back("/");
    size_t start = 0;
    // Using <= handles the last segment: when no slash is left, slash becomes size(), and start
    // moves past the end, which stops the loop. Tracing "/work//app/" gives "/", "work", "app",
    // because the empty pieces are dropped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        // A "." is dropped unless it is the very first piece of a relative path, so "." alone
        // stays ["."], while "/a/./b" gives "/", "a", "b".
        if (!part.empty() && !(part == "." && !(out.empty() && start == 0))) out.push_back(part);
        start = slash + 1;
    }
    return out;
}

// True when `base` is `path` or one of its ancestors, by whole components. A base
// without components (an empty path, edited by hand) names no directory at all.
bool applies_to(std::string_view base, std::string_view path) {
    auto b = components(base), p = components(path);
    // Whole components matter: a base of "/work" gives ["/","work"], which does not apply to
    // "/workshop" (["/","workshop"]). It does apply to "/work/app".
    return !b.empty() && b.size() <= p.size() && std::equal(b.begin(), b.end(), p.begin());
}

}  // namespace

Result<const Account*> GlobalConfig::resolve_account(const std::optional<std::filesystem::path>& directory) const {
    auto named = [&](std::string_view name) -> const Account* {
        for (const auto& a : accounts) {
            if (a.name == name) return &a;
        }
        return nullptr;
    };
    constexpr const char* no_accounts = "No Figma accounts configured. Run `fenwix login` first.";
    // Bindings are tried in stored order, not by the longest match, so a "/work" binding stored
    // before a "/work/app" binding also decides for "/work/app".
    if (directory) {
        const std::string dir = binding_text(*directory);
        for (const auto& b : project_bindings) {
            if (!applies_to(b.path, dir)) continue;
            // A binding whose account no longer exists ends the binding search and falls through
            // to the default account.
            if (const Account* a = named(b.account)) return a;
            break;  // only the first applicable binding is considered
        }
    }
    // A default that names a missing account is ignored and falls through to the single-account
    // and ambiguity checks below.
    if (default_account) {
        if (accounts.empty()) return fail(no_accounts);
        if (const Account* a = named(*default_account)) return a;
    }
    // One account serves every directory even when no default is set.
    if (accounts.size() == 1) return &accounts.front();
    if (accounts.empty()) return fail(no_accounts);
    return fail(
        "Multiple accounts configured but no default or project binding set.\n"
        "Run `fenwix init` in your project to bind an account, or set a default.");
}

Result<figma::FigmaClient> GlobalConfig::figma_client(const std::optional<std::filesystem::path>& directory) const {
    auto chosen = resolve_account(directory);
    // The resolve error is passed on as it is; on success the pointer into `accounts` is
    // dereferenced for client_for.
    if (!chosen) return fail(std::move(chosen.error()));
    return client_for(**chosen);
}

figma::FigmaClient client_for(const Account& account) {
    // Only the exact text "oauth" selects the bearer form; any other counts as "pat".
    if (account.auth_type == "oauth") return figma::FigmaClient::new_oauth(account.figma_token);
    return figma::FigmaClient::new_(account.figma_token);
}

Result<> GlobalConfig::bind_project(const std::filesystem::path& directory, std::string_view account) {
    std::string dir = binding_text(directory);
    // The account is checked before any binding is touched, so an unknown name leaves the record
    // unchanged.
    bool known = std::any_of(accounts.begin(), accounts.end(), [&](const Account& a) { return a.name == account; });
    if (!known) return fail(fmt::format("Account '{}' not found", account));
    for (auto& b : project_bindings) {
        // Matching uses the exact stored text, so the same directory reached through a path that
        // canonicalises differently gets a second binding.
        if (b.path == dir) {
            b.account = std::string(account);
            return {};
        }
    }
    project_bindings.push_back(ProjectBinding{std::move(dir), std::string(account)});
    return {};
}

std::string GlobalConfig::upsert_account(Account account) {
    std::string stored;
    auto same_name =
        std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) { return a.name == account.name; });
    if (same_name != accounts.end()) {
        // The name is copied before `account` is moved into place, because reading it after the
        // move would see a moved-from string.
        stored = account.name;
        *same_name = std::move(account);
    } else {
        // The e-mail match is only tried when the new account has an e-mail, so accounts without
        // one never merge.
        auto same_email = account.user_email
                              ? std::find_if(accounts.begin(), accounts.end(),
                                             [&](const Account& a) { return a.user_email == account.user_email; })
                              : accounts.end();
        if (same_email != accounts.end()) {
            // The existing entry's name wins over the incoming one, and that name is what the
            // caller gets back.
            account.name = std::move(same_email->name);
            stored = account.name;
            *same_email = std::move(account);
        } else {
            stored = account.name;
            accounts.push_back(std::move(account));
        }
    }
    // When exactly one account remains it becomes the default, replacing any default set before.
    if (accounts.size() == 1) default_account = accounts.front().name;
    return stored;
}

bool GlobalConfig::remove_account(std::string_view name) {
    auto before = accounts.size();
    std::erase_if(accounts, [&](const Account& a) { return a.name == name; });
    if (accounts.size() == before) return false;
    // Bindings to the removed name are dropped, so resolve_account cannot land on them.
    std::erase_if(project_bindings, [&](const ProjectBinding& b) { return b.account == name; });
    if (default_account == name) {
        if (accounts.empty()) {
            default_account.reset();
        } else {
            // The default moves only when it named the removed account, and it goes to the first
            // remaining account in stored order.
            default_account = accounts.front().name;
        }
    }
    return true;
}

std::string account_picker_label(const Account& account, const std::optional<std::string>& default_account) {
    // An unset e-mail prints as empty text, leaving nothing between "— " and " [".
    return fmt::format("{}{} — {} [{}]", account.name, default_account == account.name ? " (default)" : "",
                       account.user_email.value_or(""), account.auth_type);
}

}  // namespace fenwix::config
