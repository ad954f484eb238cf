// A home directory that is a project (a cloned repository used as HOME): its
// .fenwix/config.toml is the project file and the global file at once, and every
// command that saves the accounts keeps the project's settings in it.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/global.h"
#include "e2e/harness.h"
#include "e2e/signin.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

// The test later looks for this exact text in the rewritten file, so both lines must survive in
// this order with nothing placed between them.
const std::string kProjectLines = "figma_file_key = \"HOMEKEY\"\nflavor = \"wordpress basecoat\"\n";

// Starts with a line break so that, appended to kProjectLines, the accounts table begins on a line
// of its own after a blank line.
const std::string kOneAccount =
    "\n[[accounts]]\nname = \"ada\"\nfigma_token = \"tok-ada\"\nauth_type = \"pat\"\nuser_email = "
    "\"ada@example.com\"\n";

// The defaulted == compares both fields, so EXPECT_EQ on two vectors of these checks the order,
// the names and the tokens.
struct AccountSeen {
    std::string name, token;
    bool operator==(const AccountSeen&) const = default;
};

// Each case starts from a home file that holds project settings, runs one command that rewrites
// the accounts, then checks that those settings, the expected accounts and the bindings are all
// present. The last case has a bare top-level figma_token, and it expects that token to come back
// as an account named "account-1".
TEST(HomeProject, SavingTheAccountsKeepsTheProjectBound) {
    struct Case {
        const char* what;
        std::string before;  // the home's .fenwix/config.toml
        std::vector<std::string> args;
        const char* below_home;  // the working directory below home, or none
        std::vector<AccountSeen> accounts;
        std::vector<std::string> bound;  // folders below home bound to an account
    };
    const Case cases[] = {
        {"login --figma-token",
         kProjectLines,
         {"login", "--figma-token", "tok-new"},
         nullptr,
         {{"ada-example", "tok-new"}},
         {}},
        {"logout", kProjectLines + kOneAccount, {"logout", "ada"}, nullptr, {}, {}},
        {"init of a second project below home",
         kProjectLines + kOneAccount,
         {"init", "--figma", "FILEKEY"},
         "app",
         {{"ada", "tok-ada"}},
         {"app"}},
        {"a file of the older layout migrated",
         kProjectLines + "figma_token = \"tok-old\"\n",
         {"status"},
         nullptr,
         {{"account-1", "tok-old"}},
         {}},
    };
    // A fresh fake and sandbox per case, so no file or request from one case can reach the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFigma fake;
        fake.set_document(FakeDocument{});
        Sandbox sb;
        sb.set_api_base(fake.api_base());
        write_config(sb, c.before);
        RunOptions in;
        // By default the command runs in the home itself, which is the project here.
        in.cwd = sb.home();
        if (c.below_home) {
            in.cwd = sb.home() / c.below_home;
            std::filesystem::create_directories(*in.cwd);
        }
        const RunResult r = sb.run(c.args, in);
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        const std::string after = read_config(sb);
        EXPECT_NE(after.find(kProjectLines), std::string::npos) << after;
        auto global = config::GlobalConfig::from_toml(after);
        ASSERT_TRUE(global) << global.error().message();
        std::vector<AccountSeen> accounts;
        for (const auto& a : global->accounts) accounts.push_back({a.name, a.figma_token});
        EXPECT_EQ(accounts, c.accounts);
        // Binding paths are made relative to the canonical home, so a binding of home/app reads
        // "app".
        const std::filesystem::path home = std::filesystem::canonical(sb.home());
        std::vector<std::string> bound;
        for (const auto& b : global->project_bindings) {
            bound.push_back(std::filesystem::path(b.path).lexically_relative(home).string());
        }
        EXPECT_EQ(bound, c.bound);

        // A second run from home must still report the home as the project with the key HOMEKEY,
        // whatever the first command rewrote.
        RunOptions at_home;
        at_home.cwd = sb.home();
        const RunResult status = sb.run({"status"}, at_home);
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_NE(status.out.find("  Project: " + home.string() + " (HOMEKEY)\n"), std::string::npos) << status.out;
    }
}

}  // namespace
}  // namespace fenwix::testing
