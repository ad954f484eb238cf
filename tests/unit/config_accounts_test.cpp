/*
 * Tests GlobalConfig's account rules: resolve_account picking an account for a directory,
 * figma_client choosing its auth header from the account's auth type, bind_project storing a
 * directory binding, and upsert_account and remove_account keeping the default and bindings
 * consistent. The helpers build accounts whose token is "tok-" plus the name, and configs built
 * from names, a default and bindings. Paths under a root that does not exist cannot be made
 * canonical, so most cases compare them as written. Canonical matching is tested separately with
 * real directories and symbolic links under a TempDir.
 */
#include <gtest/gtest.h>

#include "config/global.h"
#include "e2e/harness.h"
#include "fakes/fake_figma.h"

namespace fenwix::config {
namespace {

// These are the exact texts of resolve_account's two errors. The cases compare whole messages, so
// any change to the wording must be made here as well.
const char* const kNoAccounts = "No Figma accounts configured. Run `fenwix login` first.";
const char* const kAmbiguous =
    "Multiple accounts configured but no default or project binding set.\n"
    "Run `fenwix init` in your project to bind an account, or set a default.";

// Account fields are positional: name, token, auth type, then three unset session fields, the
// e-mail, and an unset user name. The token is built from the name so a test can tell which record
// was used: account("a") carries "tok-a".
Account account(std::string name, std::optional<std::string> email = std::nullopt, std::string auth = "pat") {
    std::string token = "tok-" + name;
    return Account{std::move(name), std::move(token), std::move(auth),  std::nullopt,
                   std::nullopt,    std::nullopt,     std::move(email), std::nullopt};
}

// Accounts made here carry only a name and the default "pat" auth type, with no e-mail.
GlobalConfig config_of(std::vector<std::string> names, std::optional<std::string> default_account,
                       std::vector<ProjectBinding> bindings) {
    GlobalConfig c;
    for (auto& n : names) c.accounts.push_back(account(n));
    c.default_account = std::move(default_account);
    c.project_bindings = std::move(bindings);
    return c;
}

std::vector<std::string> names_of(const GlobalConfig& c) {
    std::vector<std::string> out;
    for (const auto& a : c.accounts) out.push_back(a.name);
    return out;
}

// Paths below a root that does not exist are compared as given.
const std::string W = "/no-such-root-for-fenwix/work";

// The cases give the order of the rules. With exactly one account, that account wins whatever the
// bindings or default say. Otherwise the first binding, in stored order, whose path is the
// directory or a whole-component ancestor of it decides. If that binding names a missing account,
// the search stops there and the default is used. Next comes a default that names an existing
// account. Failing all that, the result is the ambiguous error, or the no-accounts error when the
// list is empty.
TEST(ResolveAccount, RulesInOrder) {
    using Dir = std::optional<std::filesystem::path>;
    struct Case {
        const char* what;
        GlobalConfig config;
        Dir directory;
        std::string expected;  // an account name, or the error message
    };
    const Case cases[] = {
        {"only account, no default", config_of({"a"}, std::nullopt, {}), W + "/app", "a"},
        {"only account, no directory", config_of({"a"}, std::nullopt, {}), std::nullopt, "a"},
        {"only account beats a binding to a missing one", config_of({"a"}, std::nullopt, {{W, "gone"}}), W, "a"},
        {"two accounts, nothing to choose by", config_of({"a", "b"}, std::nullopt, {}), W + "/app", kAmbiguous},
        {"binding for the directory itself", config_of({"a", "b"}, std::nullopt, {{W + "/app", "b"}}), W + "/app", "b"},
        {"binding for an ancestor", config_of({"a", "b"}, std::nullopt, {{W, "b"}}), W + "/app/ui", "b"},
        {"first applicable binding wins", config_of({"a", "b"}, std::nullopt, {{W, "a"}, {W + "/app", "b"}}),
         W + "/app", "a"},
        {"in the other order", config_of({"a", "b"}, std::nullopt, {{W + "/app", "b"}, {W, "a"}}), W + "/app", "b"},
        {"whole components only", config_of({"a", "b"}, "a", {{W + "/app", "b"}}), W + "/app2", "a"},
        {"trailing slash and doubled slashes", config_of({"a", "b"}, "a", {{W + "//app/", "b"}}), W + "/app/ui", "b"},
        {"root binding", config_of({"a", "b"}, std::nullopt, {{"/", "b"}}), W, "b"},
        {"a binding with an empty path applies to nothing", config_of({"a", "b", "c"}, "a", {{"", "b"}, {W, "c"}}),
         W + "/app", "c"},
        {"nor to a relative directory", config_of({"a", "b"}, "a", {{"", "b"}}), "no-such-relative-dir", "a"},
        {"binding without directory is not used", config_of({"a", "b"}, "a", {{W, "b"}}), std::nullopt, "a"},
        {"bound account gone: default, and no later binding",
         config_of({"a", "b"}, "a", {{W, "gone"}, {W + "/app", "b"}}), W + "/app", "a"},
        {"default account", config_of({"a", "b"}, "b", {}), W, "b"},
        {"default naming no account, two accounts", config_of({"a", "b"}, "gone", {}), W, kAmbiguous},
        {"default naming no account, one account", config_of({"a"}, "gone", {}), W, "a"},
        {"default set, no accounts", config_of({}, "a", {}), W, kNoAccounts},
        {"no accounts at all", config_of({}, std::nullopt, {{W, "a"}}), W, kNoAccounts},
    };
    for (const auto& c : cases) {
        auto chosen = c.config.resolve_account(c.directory);
        // Success and failure are folded into one string so a single expected column covers both.
        // The result holds a pointer-like handle to the stored account, hence -> after the
        // dereference.
        std::string got = chosen ? (*chosen)->name : chosen.error().message();
        EXPECT_EQ(got, c.expected) << c.what;
        if (!chosen) {
            // A resolve error is a single message with no wrapped cause.
            EXPECT_EQ(chosen.error().chain().size(), 1u) << c.what;
        }
    }
}

// resolve_account makes the directory canonical before matching. A path through a symbolic link,
// or one containing "..", therefore matches the binding stored under the real path.
TEST(ResolveAccount, MatchesTheCanonicalPathOfALinkedDirectory) {
    fenwix::testing::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "real" / "app" / "ui");
    std::filesystem::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    // With default "a", a failed match yields "a" rather than an error, so the name check below
    // shows whether the binding was used.
    auto c = config_of({"a", "b"}, "a", {{(tmp.path() / "real" / "app").string(), "b"}});
    auto chosen = c.resolve_account(tmp.path() / "link" / "app" / "ui");
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)->name, "b");
    chosen = c.resolve_account(tmp.path() / "real" / "app" / ".." / "app");
    ASSERT_TRUE(chosen);
    EXPECT_EQ((*chosen)->name, "b");
}

// Only the exact lowercase "oauth" sends the token as an Authorization bearer header. Any other
// value, including "OAuth" and the empty string, sends it in the X-Figma-Token header instead.
TEST(FigmaClientForProject, BearerOnlyForExactlyOauth) {
    fenwix::testing::FakeFigma fake;
    struct Case {
        const char* auth_type;
        std::optional<std::string> bearer, header;
    };
    const Case cases[] = {
        {"oauth", "Bearer tok-a", std::nullopt},
        {"pat", std::nullopt, "tok-a"},
        {"OAuth", std::nullopt, "tok-a"},
        {"", std::nullopt, "tok-a"},
    };
    for (const auto& c : cases) {
        GlobalConfig config;
        config.accounts = {account("a", std::nullopt, c.auth_type)};
        // With one account and no directory, the single-account rule picks it.
        auto client = config.figma_client(std::nullopt);
        ASSERT_TRUE(client) << c.auth_type;
        config.accounts[0].figma_token = "changed";  // the client keeps its own copy
        client->set_api_base(fake.api_base());
        ASSERT_TRUE(client->me()) << c.auth_type;
        // The fake records every request across the loop, so the last one to /v1/me is the one
        // made in this iteration.
        const auto sent = fake.requests_to("/v1/me").back();
        EXPECT_EQ(sent.header("Authorization"), c.bearer) << c.auth_type;
        EXPECT_EQ(sent.header("X-Figma-Token"), c.header) << c.auth_type;
    }

    // figma_client resolves the account by the same rules and passes the resolve error on
    // unwrapped, as a chain of one entry.
    auto ambiguous = config_of({"a", "b"}, std::nullopt, {}).figma_client(W);
    ASSERT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.error().chain(), std::vector<std::string>{kAmbiguous});
    auto bound = config_of({"a", "b"}, std::nullopt, {{W, "b"}}).figma_client(W + "/app");
    EXPECT_TRUE(bound);
}

// bind_project makes the directory canonical and replaces the account of an existing binding with
// the same path in place; otherwise it appends a new binding. It refuses an account name that is
// not configured and leaves the bindings untouched.
TEST(BindProject, StoresTheCanonicalPathOnceAndChecksTheAccount) {
    fenwix::testing::TempDir tmp;
    std::filesystem::create_directories(tmp.path() / "real");
    std::filesystem::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
    const std::string real = (tmp.path() / "real").string();

    auto c = config_of({"a", "b"}, "a", {{W, "a"}});
    // Binding through the link stores the real path, appended after the existing W entry.
    ASSERT_TRUE(c.bind_project(tmp.path() / "link", "a"));
    EXPECT_EQ(c.project_bindings, (std::vector<ProjectBinding>{{W, "a"}, {real, "a"}}));
    // Naming the same directory directly finds that entry, and only its account changes.
    ASSERT_TRUE(c.bind_project(tmp.path() / "real", "b"));
    EXPECT_EQ(c.project_bindings, (std::vector<ProjectBinding>{{W, "a"}, {real, "b"}}));

    auto unknown = c.bind_project(tmp.path() / "real", "nobody");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().chain(), std::vector<std::string>{"Account 'nobody' not found"});
    EXPECT_EQ(c.project_bindings, (std::vector<ProjectBinding>{{W, "a"}, {real, "b"}}));

    // A directory that cannot be made canonical is stored as given.
    ASSERT_TRUE(c.bind_project(W + "/missing", "b"));
    EXPECT_EQ(c.project_bindings.back(), (ProjectBinding{W + "/missing", "b"}));
}

// upsert_account first matches by name and replaces the whole record in place. Failing that, it
// matches by e-mail and updates the stored record while keeping its stored name. Otherwise it
// appends the account. Whenever exactly one account remains afterwards, the default is set to that
// account's name.
TEST(UpsertAccount, ByNameThenByEmailThenAppended) {
    GlobalConfig c;
    c.upsert_account(account("studio", "dev@studio.io"));
    EXPECT_EQ(c.default_account, "studio");

    // Same e-mail, other name: the stored account is updated and keeps its name.
    Account work = account("work", "dev@studio.io", "oauth");
    work.user_name = "Dev";
    c.accounts[0].session_token = "old-session";
    // Matched by e-mail, the stored record takes the token, auth type and user name from the new
    // one. Fields the new record leaves unset are cleared.
    c.upsert_account(work);
    ASSERT_EQ(names_of(c), std::vector<std::string>{"studio"});
    EXPECT_EQ(c.accounts[0].figma_token, "tok-work");
    EXPECT_EQ(c.accounts[0].auth_type, "oauth");
    EXPECT_EQ(c.accounts[0].user_name, "Dev");
    EXPECT_EQ(c.accounts[0].session_token, std::nullopt);  // unset in the new account, so unset

    // Without an e-mail it is a new account; the default stays with two accounts.
    c.upsert_account(account("work"));
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"studio", "work"}));
    EXPECT_EQ(c.default_account, "studio");

    // The same name replaces the whole record in its place, e-mail included.
    c.upsert_account(account("studio", "new@studio.io", "oauth"));
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"studio", "work"}));
    EXPECT_EQ(c.accounts[0], account("studio", "new@studio.io", "oauth"));

    // A name match wins over an e-mail match of another account.
    c.upsert_account(account("work", "new@studio.io"));
    EXPECT_EQ(names_of(c), (std::vector<std::string>{"studio", "work"}));
    EXPECT_EQ(c.accounts[1].user_email, "new@studio.io");
    EXPECT_EQ(c.accounts[0].auth_type, "oauth");

    // One account left: the default follows it, whatever it held.
    GlobalConfig single = config_of({"a"}, "gone", {});
    single.upsert_account(account("a"));
    EXPECT_EQ(single.default_account, "a");
}

// remove_account deletes every account of the given name and every binding to it. A default naming
// it moves to the first remaining account, or is unset when none remain. An unknown name returns
// false and changes nothing.
TEST(RemoveAccount, KeepsDefaultAndBindingsInStep) {
    struct Case {
        const char* what;
        GlobalConfig config;
        const char* name;
        bool removed;
        std::vector<std::string> names;
        std::optional<std::string> default_account;
        std::vector<ProjectBinding> bindings;
    };
    // Two bindings to B show that all of them are removed, not only the first.
    const std::vector<ProjectBinding> bindings = {{"/a", "A"}, {"/b", "B"}, {"/b2", "B"}, {"/c", "C"}};
    const Case cases[] = {
        {"the default moves to the first left",
         config_of({"A", "B", "C"}, "B", bindings),
         "B",
         true,
         {"A", "C"},
         "A",
         {{"/a", "A"}, {"/c", "C"}}},
        {"another default stays",
         config_of({"A", "B", "C"}, "B", bindings),
         "C",
         true,
         {"A", "B"},
         "B",
         {{"/a", "A"}, {"/b", "B"}, {"/b2", "B"}}},
        {"unknown name changes nothing",
         config_of({"A", "B", "C"}, "B", bindings),
         "D",
         false,
         {"A", "B", "C"},
         "B",
         bindings},
        {"the last account unsets the default", config_of({"A"}, "A", {{"/a", "A"}}), "A", true, {}, std::nullopt, {}},
        {"every account of that name goes", config_of({"A", "B", "A"}, "A", {}), "A", true, {"B"}, "B", {}},
    };
    for (const auto& c : cases) {
        // The config is copied because cases is const and remove_account changes the config.
        GlobalConfig config = c.config;
        EXPECT_EQ(config.remove_account(c.name), c.removed) << c.what;
        EXPECT_EQ(names_of(config), c.names) << c.what;
        EXPECT_EQ(config.default_account, c.default_account) << c.what;
        EXPECT_EQ(config.project_bindings, c.bindings) << c.what;
    }
}

// The label is the name, " (default)" when it equals the default, an em dash, the e-mail, and the
// auth type in brackets. A missing e-mail leaves two spaces between the dash and the bracket.
TEST(AccountPickerLabel, NameDefaultEmailAndType) {
    const std::optional<std::string> studio = "studio";
    EXPECT_EQ(account_picker_label(account("studio", "dev@studio.io"), studio),
              "studio (default) — dev@studio.io [pat]");
    EXPECT_EQ(account_picker_label(account("studio", std::nullopt, "oauth"), studio), "studio (default) —  [oauth]");
    EXPECT_EQ(account_picker_label(account("work", "w@x.io"), studio), "work — w@x.io [pat]");
    EXPECT_EQ(account_picker_label(account("work", "w@x.io"), std::nullopt), "work — w@x.io [pat]");
}

}  // namespace
}  // namespace fenwix::config
