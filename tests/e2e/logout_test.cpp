// `fenwix logout`, run as the real binary on a sandboxed global configuration.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/pty.h"
#include "e2e/signin.h"

namespace fenwix::testing {
namespace {

// Runs the built program's logout command in a sandbox on configuration files written as exact
// TOML text and compares the file afterwards byte for byte. account_toml and binding_toml build
// one block each, with a leading blank line, and three_accounts joins them into a file of three
// accounts with a default and two project bindings. Every token ends in "_secret", so one search
// shows that no token was printed. The tests cover removal by name, the only account, --all,
// unknown names, configurations without accounts, and the interactive picker, which needs a
// pseudo-terminal on stderr.
std::string account_toml(const std::string& name, const std::string& email, const std::string& type) {
    return "\n"
           "[[accounts]]\n"
           "name = \"" +
           name +
           "\"\n"
           "figma_token = \"figd_" +
           name +
           "_secret\"\n"
           "auth_type = \"" +
           type + "\"\n" + (email.empty() ? "" : "user_email = \"" + email + "\"\n");
}

// One project binding block, with the blank line before it, as the program writes it.
std::string binding_toml(const std::string& path, const std::string& account) {
    return "\n"
           "[[project_bindings]]\n"
           "path = \"" +
           path +
           "\"\n"
           "account = \"" +
           account + "\"\n";
}

// alpha, beta (the default) and gamma, with a project bound to each of beta and gamma.
std::string three_accounts(const std::string& default_account = "beta") {
    // The default account can be chosen, and the same call gives the exact text a file left
    // unchanged must still have.
    return "config_version = 2\n"
           "default_account = \"" +
           default_account + "\"\n" + account_toml("alpha", "alpha@example.com", "pat") +
           account_toml("beta", "beta@example.com", "oauth") + account_toml("gamma", "", "pat") +
           binding_toml("/work/app", "beta") + binding_toml("/work/site", "gamma");
}

TEST(Logout, NamedAccountIsRemovedWithItsBindingsAndTheDefaultMoves) {
    struct Case {
        std::string name;
        std::string out;
        std::string file;
    };
    // Removing the default beta moves the default to alpha, the first account left; removing gamma
    // keeps beta as default. Either way the removed account's binding goes and the other binding
    // stays.
    const Case cases[] = {
        {"beta", "Done! Removed account beta\n  Default is now: alpha\n",
         "config_version = 2\n"
         "default_account = \"alpha\"\n" +
             account_toml("alpha", "alpha@example.com", "pat") + account_toml("gamma", "", "pat") +
             binding_toml("/work/site", "gamma")},
        {"gamma", "Done! Removed account gamma\n  Default is now: beta\n",
         "config_version = 2\n"
         "default_account = \"beta\"\n" +
             account_toml("alpha", "alpha@example.com", "pat") + account_toml("beta", "beta@example.com", "oauth") +
             binding_toml("/work/app", "beta")},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        write_config(sb, three_accounts());
        RunResult r = sb.run({"logout", c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_config(sb), c.file) << c.name;
        // "_secret" is part of every token, so this one search covers all three.
        expect_no_secret(r.out, r.err, {"_secret"});
    }
}

TEST(Logout, OnlyAccountIsRemovedWithoutAQuestion) {
    Sandbox sb;
    write_config(sb, "config_version = 2\ndefault_account = \"solo\"\n" + account_toml("solo", "", "pat") +
                         binding_toml("/work/app", "solo"));
    // A single account needs no picker and no name. Removing it also drops default_account and its
    // binding, leaving only config_version.
    RunResult r = sb.run({"logout"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Done! Removed account solo\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_config(sb), "config_version = 2\n");
}

TEST(Logout, AllRemovesEveryAccountBindingAndTheDefault) {
    struct Case {
        std::string file;
        std::string out;
    };
    const Case cases[] = {
        {three_accounts(), "Done! Removed 3 accounts\n"},
        {"config_version = 2\n" + account_toml("solo", "", "pat"), "Done! Removed 1 account\n"},
    };
    for (const auto& c : cases) {
        Sandbox sb;
        write_config(sb, c.file);
        // --all wins over a name.
        RunResult r = sb.run({"logout", "--all", "alpha"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(read_config(sb), "config_version = 2\n");
    }
}

TEST(Logout, UnknownNameIsReportedInPlaceAndChangesNothing) {
    Sandbox sb;
    write_config(sb, three_accounts());
    // Names match case-sensitively, so "Beta" is not found. This is reported on stdout with status
    // 0 and lists the names that exist.
    RunResult r = sb.run({"logout", "Beta"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Error: Account 'Beta' not found\n  Available: alpha, beta, gamma\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_config(sb), three_accounts());
}

TEST(Logout, NoAccountsIsSaidWhateverWasAsked) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"logout"}, {"logout", "--all"}, {"logout", "alpha"}}) {
        Sandbox sb;
        // With no file at all, each form of logout says the same and does not create one.
        RunResult r = sb.run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "No accounts configured.\n");
        EXPECT_FALSE(std::filesystem::exists(config_file(sb)));

        // A default naming an account that does not exist still counts as no accounts, and the
        // file is left as written.
        write_config(sb, "config_version = 2\ndefault_account = \"gone\"\n");
        r = sb.run(args);
        EXPECT_EQ(r.out, "No accounts configured.\n");
        EXPECT_EQ(read_config(sb), "config_version = 2\ndefault_account = \"gone\"\n");
    }
}

TEST(Logout, PickerListsTheAccountsAndRemovesTheChosenOne) {
    Sandbox sb;
    write_config(sb, three_accounts());
    PtySession pty(sb, {"logout"});
    ASSERT_TRUE(pty.wait_for("> alpha")) << pty.screen();
    // The screen ends without a newline. An empty e-mail leaves two spaces between the dash and
    // the type.
    EXPECT_EQ(pty.screen(),
              "Which account to remove?:\n"
              "> alpha — alpha@example.com [pat]\n"
              "  beta (default) — beta@example.com [oauth]\n"
              "  gamma —  [pat]");
    // Escape and q do not close the picker; j moves the marker to the next entry.
    pty.type("\x1b");  // no way out without a choice
    pty.type("q");
    pty.type("j");
    ASSERT_TRUE(pty.wait_for("> beta")) << pty.screen();
    pty.type("\r");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    // After the choice the picker shrinks to a single line holding the answer.
    EXPECT_EQ(pty.screen(),
              "Which account to remove?: beta (default) — beta@example.com [oauth]\n"
              "Done! Removed account beta\n"
              "  Default is now: alpha");
    EXPECT_TRUE(pty.terminal_sane());
    EXPECT_EQ(read_config(sb),
              "config_version = 2\n"
              "default_account = \"alpha\"\n" +
                  account_toml("alpha", "alpha@example.com", "pat") + account_toml("gamma", "", "pat") +
                  binding_toml("/work/site", "gamma"));

    auto done = pty.find("Done!");
    ASSERT_TRUE(done);
    EXPECT_EQ(pty.look_at(done->first, done->second).foreground, 2);
    EXPECT_TRUE(pty.look_at(done->first, done->second).bold);
    auto removed = pty.find("account beta");
    ASSERT_TRUE(removed);
    // Offset 8 skips "account ", so the removed name is cyan but not bold.
    EXPECT_EQ(pty.look_at(removed->first, removed->second + 8).foreground, 6);
    EXPECT_FALSE(pty.look_at(removed->first, removed->second + 8).bold);
}

TEST(Logout, PickerWithoutATerminalFailsAndChangesNothing) {
    Sandbox sb;
    write_config(sb, three_accounts());
    // The picker prompts on stderr, so without a terminal there it fails before changing or
    // printing anything on stdout.
    RunResult r = sb.run({"logout"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Error: The prompt \"Which account to remove?\" needs a terminal, but standard error is not one.\n");
    EXPECT_EQ(read_config(sb), three_accounts());
}

TEST(Logout, NotFoundStylesTheErrorRedAndBold) {
    Sandbox sb;
    write_config(sb, three_accounts());
    PtyOptions options;
    // Only the output streams are on the terminal, so colour is chosen by stdout being a terminal.
    options.stdin_on_pty = false;
    PtySession pty(sb, {"logout", "delta"}, options);
    EXPECT_EQ(pty.wait_exit(), 0);
    auto error = pty.find("Error:");
    ASSERT_TRUE(error) << pty.screen();
    EXPECT_EQ(pty.look_at(error->first, error->second).foreground, 1);
    EXPECT_TRUE(pty.look_at(error->first, error->second).bold);
    auto name = pty.find("delta");
    ASSERT_TRUE(name);
    // Only the "Error:" label is styled; the unknown name is printed plain.
    EXPECT_FALSE(pty.look_at(name->first, name->second).foreground);
}

}  // namespace
}  // namespace fenwix::testing
