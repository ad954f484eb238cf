// `fenwix login` with a token on the command line and at the hidden prompt, run as
// the real binary against the fake Figma API.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/pty.h"
#include "e2e/signin.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

// Runs the built program's login command against a fake Figma server inside a sandbox, then checks
// stdout, stderr, the configuration file left on disk and the requests the fake received.
// TokenLogin gives each test a fresh sandbox whose API base points at a fresh fake that accepts
// only kToken, so any other token gets the fake's 403 answer. The token reaches the program either
// through --figma-token or by being typed at the hidden --pat prompt on a pseudo-terminal.
// Expected files are exact TOML text compared byte for byte, so key order and blank lines are part
// of every expectation.
const std::string kToken = "figd_Zq81vTokenText";

// Two accounts, the second one from the browser sign-in.
const char* const kTwoAccounts =
    "config_version = 2\n"
    "default_account = \"first\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"first\"\n"
    "figma_token = \"figd_first_secret\"\n"
    "auth_type = \"pat\"\n"
    "user_email = \"first@example.com\"\n"
    "user_name = \"First\"\n"
    "\n"
    "[[accounts]]\n"
    "name = \"studio\"\n"
    "figma_token = \"figu_oauth_secret\"\n"
    "auth_type = \"oauth\"\n"
    "session_token = \"sess_secret\"\n"
    "figma_refresh_token = \"figr_secret\"\n"
    "figma_token_expires_at = \"2030-01-01T00:00:00Z\"\n"
    "user_email = \"ada@example.com\"\n"
    "user_name = \"Ada L\"\n";

// Builds the whole file a token login writes when it creates the only account, which also becomes
// the default. The e-mail and user name are the fake's default user's, as the expected output of
// the first test shows.
std::string single_pat_account(const std::string& name, const std::string& token) {
    return "config_version = 2\n"
           "default_account = \"" +
           name +
           "\"\n"
           "\n"
           "[[accounts]]\n"
           "name = \"" +
           name +
           "\"\n"
           "figma_token = \"" +
           token +
           "\"\n"
           "auth_type = \"pat\"\n"
           "user_email = \"ada@example.com\"\n"
           "user_name = \"Ada Lovelace\"\n";
}

// Constructing the fixture wires the sandbox to this fake and makes kToken the one accepted token.
// Each test or loop iteration makes its own, so no configuration or recorded request carries over.
struct TokenLogin {
    Sandbox sb;
    FakeFigma figma;
    TokenLogin() {
        sb.set_api_base(figma.api_base());
        figma.require_token(kToken);
    }
    // Takes the vector by value, so putting the subcommand in front never changes the caller's
    // arguments.
    RunResult login(std::vector<std::string> args) {
        args.insert(args.begin(), "login");
        return sb.run(args);
    }
};

TEST(TokenLogin, TrimsTheTokenChecksItAndStoresAPatAccount) {
    TokenLogin t;
    // The fake accepts only the exact kToken, so this passes only if the leading spaces and
    // trailing newline are trimmed before the token is checked and stored.
    RunResult r = t.login({"--figma-token", "  " + kToken + "\n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Validating Figma token... Ada Lovelace (ada@example.com)\n"
              "  Account: ada-example\n"
              "Done! Saved to " +
                  config_path_text(t.sb) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_config(t.sb), single_pat_account("ada-example", kToken));
    // Masking with perms::all keeps only the permission bits, which must be owner read and write
    // alone (0600).
    EXPECT_EQ(std::filesystem::status(config_file(t.sb)).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The token must appear in neither stream, even though it was given on the command line.
    expect_no_secret(r.out, r.err, {kToken});

    // Exactly one identity request, sending the trimmed token and no headers besides host and the
    // token, compared as lowercase names in this order.
    auto me = t.figma.requests_to("/v1/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me[0].header("X-Figma-Token"), kToken);
    EXPECT_EQ(me[0].header_names(), (std::vector<std::string>{"host", "x-figma-token"}));
}

TEST(TokenLogin, AccountNameIsTheAsValueElseDerivedFromTheUser) {
    struct Case {
        std::vector<std::string> as;
        FakeUser user;
        std::string name;
    };
    // An --as value is used verbatim, even with a trailing space or empty. Without it the name
    // comes from the e-mail: J.Smith@Studio-42.com is lowercased, loses ".com", and its dot and @
    // become hyphens, giving j-smith-studio-42. An empty e-mail, or one with two @, falls back to
    // the handle, lowercased with the space hyphenated. An empty FakeUser leaves handle and e-mail
    // empty, so those fields are empty in the output and in the file.
    const Case cases[] = {
        {{"--as", "Work Account "}, {}, "Work Account "},
        {{"--as", ""}, {}, ""},
        {{}, {"1", "J.Smith@Studio-42.com", "jsmith"}, "j-smith-studio-42"},
        {{}, {"1", "", "Ada Lovelace"}, "ada-lovelace"},
        {{}, {"1", "a@b@c", "Ada Lovelace"}, "ada-lovelace"},
    };
    for (const auto& c : cases) {
        TokenLogin t;
        t.figma.set_user(c.user);
        std::vector<std::string> args{"--figma-token", kToken};
        args.insert(args.end(), c.as.begin(), c.as.end());
        RunResult r = t.login(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Validating Figma token... " + c.user.handle + " (" + c.user.email +
                             ")\n"
                             "  Account: " +
                             c.name +
                             "\n"
                             "Done! Saved to " +
                             config_path_text(t.sb) + "\n");
        EXPECT_EQ(read_config(t.sb),
                  "config_version = 2\n"
                  "default_account = \"" +
                      c.name +
                      "\"\n"
                      "\n"
                      "[[accounts]]\n"
                      "name = \"" +
                      c.name +
                      "\"\n"
                      "figma_token = \"" +
                      kToken +
                      "\"\n"
                      "auth_type = \"pat\"\n"
                      "user_email = \"" +
                      c.user.email +
                      "\"\n"
                      "user_name = \"" +
                      c.user.handle + "\"\n")
            << c.name;
    }
}

TEST(TokenLogin, RejectedTokenPrintsTheFailureAndHintAndLeavesTheFileAlone) {
    // A wrong token, an empty one and one of only spaces all fail the same way, with the fake's
    // 403 answer.
    for (const std::string& token : std::vector<std::string>{"figd_wrong_secret", "", "   "}) {
        TokenLogin t;
        // Two accounts already exist, so a failed login must leave their file byte for byte as it
        // was.
        write_config(t.sb, kTwoAccounts);
        RunResult r = t.login({"--figma-token", token});
        EXPECT_EQ(r.status, 1);
        // The Failed line and the Hint go to stdout; the Error report and the response body go to
        // stderr. The hint comes only in the output.
        EXPECT_EQ(r.out,
                  "Validating Figma token... Failed: /v1/me: token is invalid, expired, or lacks required scope\n"
                  "  Response: {\"status\":403,\"err\":\"Invalid token\"}\n"
                  "  Hint: Check scopes and expiry. New token: https://www.figma.com/settings\n");
        EXPECT_EQ(r.err,
                  "Error: /v1/me: token is invalid, expired, or lacks required scope\n"
                  "  Response: {\"status\":403,\"err\":\"Invalid token\"}\n");
        EXPECT_EQ(read_config(t.sb), kTwoAccounts);
        auto me = t.figma.requests_to("/v1/me");
        ASSERT_EQ(me.size(), 1u);
        // Checked as trimmed: a token of spaces goes out empty (which the fake cannot
        // tell from no header at all).
        EXPECT_EQ(me[0].header("X-Figma-Token").value_or(""), token == "   " ? "" : token);
        // An empty or blank token is skipped, since searching for it would match any output.
        if (!token.empty() && token != "   ") expect_no_secret(r.out, r.err, {token});
    }
}

TEST(TokenLogin, UnreachableFigmaIsAFailureWithTheCauseInTheReport) {
    TokenLogin t;
    // Stopping the fake makes the connection fail, which tests the transport error instead of a
    // rejected token.
    t.figma.stop();
    RunResult r = t.login({"--figma-token", kToken});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Validating Figma token... Failed: Failed to reach Figma API\n"
              "  Hint: Check scopes and expiry. New token: https://www.figma.com/settings\n");
    // Only the start is fixed; the cause chain after "Caused by:" depends on the system's
    // connection error.
    EXPECT_TRUE(r.err.starts_with("Error: Failed to reach Figma API\n\nCaused by:\n")) << r.err;
    // No file is created when validation fails and there was none before.
    EXPECT_FALSE(std::filesystem::exists(config_file(t.sb)));
}

TEST(TokenLogin, SameEmailUpdatesTheBrowserAccountInPlaceAndDropsItsSessionFields) {
    TokenLogin t;
    write_config(t.sb, kTwoAccounts);
    // The fake user's e-mail matches the stored browser account "studio", so that account is
    // updated and "--as work" does not rename it.
    RunResult r = t.login({"--figma-token", kToken, "--as", "work"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The account keeps its stored name, and that is the name shown.
    EXPECT_EQ(r.out,
              "Validating Figma token... Ada Lovelace (ada@example.com)\n"
              "  Account: studio\n"
              "Done! Saved to " +
                  config_path_text(t.sb) + "\n");
    // The OAuth-only keys (session, refresh token, expiry) are gone and auth_type is now pat. The
    // first account and default_account stay unchanged.
    EXPECT_EQ(read_config(t.sb),
              "config_version = 2\n"
              "default_account = \"first\"\n"
              "\n"
              "[[accounts]]\n"
              "name = \"first\"\n"
              "figma_token = \"figd_first_secret\"\n"
              "auth_type = \"pat\"\n"
              "user_email = \"first@example.com\"\n"
              "user_name = \"First\"\n"
              "\n"
              "[[accounts]]\n"
              "name = \"studio\"\n"
              "figma_token = \"" +
                  kToken +
                  "\"\n"
                  "auth_type = \"pat\"\n"
                  "user_email = \"ada@example.com\"\n"
                  "user_name = \"Ada Lovelace\"\n");
    // Neither the new token nor secrets already stored in the file may be printed.
    expect_no_secret(r.out, r.err, {kToken, "figd_first_secret", "sess_secret"});
}

TEST(TokenLogin, SameNameReplacesTheAccountWhole) {
    TokenLogin t;
    write_config(t.sb, kTwoAccounts);
    // --as names the existing PAT account "first", whose e-mail differs from the fake user's, so
    // the name decides which account is replaced.
    RunResult r = t.login({"--figma-token", kToken, "--as", "first"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Account: first\n"), std::string::npos) << r.out;
    std::string text = read_config(t.sb);
    // All of its fields, the e-mail included, now come from the new token and user.
    EXPECT_NE(text.find("[[accounts]]\n"
                        "name = \"first\"\n"
                        "figma_token = \"" +
                        kToken +
                        "\"\n"
                        "auth_type = \"pat\"\n"
                        "user_email = \"ada@example.com\"\n"
                        "user_name = \"Ada Lovelace\"\n"),
              std::string::npos)
        << text;
    // The browser account of the same e-mail is left as it was.
    EXPECT_NE(text.find("session_token = \"sess_secret\"\n"), std::string::npos) << text;
}

TEST(TokenLogin, TokenOptionWinsOverPatAndIgnoresTheServer) {
    TokenLogin t;
    // With --figma-token no prompt is shown, though stdin is no terminal here. The unreachable
    // --server is never contacted, since the run succeeds with an empty stderr.
    RunResult r = t.login({"--pat", "--figma-token", kToken, "--server", "http://127.0.0.1:1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Validating Figma token... Ada Lovelace (ada@example.com)\n")) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(TokenLogin, UnreadableConfigurationFailsBeforeAnythingIsPrinted) {
    TokenLogin t;
    // Malformed TOML: the program must fail before printing anything and before any request
    // reaches the fake.
    write_config(t.sb, "config_version = [\n");
    RunResult r = t.login({"--figma-token", kToken});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Failed to parse " + config_path_text(t.sb) + "\n")) << r.err;
    EXPECT_TRUE(t.figma.requests().empty());
}

TEST(TokenLogin, ForcedStylingMarksSuccessFailureHintAndTheSettingsAddress) {
    TokenLogin t;
    PtyOptions options;
    // Only stdout and stderr are on the pseudo-terminal. CLICOLOR=0 would turn styling off, and
    // CLICOLOR_FORCE=1 must win over it.
    options.stdin_on_pty = false;
    options.run.env["CLICOLOR"] = "0";
    options.run.env["CLICOLOR_FORCE"] = "1";
    {
        PtySession pty(t.sb, {"login", "--figma-token", kToken}, options);
        EXPECT_EQ(pty.wait_exit(), 0);
        auto success = pty.find("Ada Lovelace (ada@example.com)");
        ASSERT_TRUE(success) << pty.screen();
        // Colour numbers are the standard ANSI indices: 1 red, 2 green, 3 yellow, 6 cyan.
        EXPECT_EQ(pty.look_at(success->first, success->second).foreground, 2);
        auto account = pty.find("ada-example");
        ASSERT_TRUE(account) << pty.screen();
        EXPECT_EQ(pty.look_at(account->first, account->second).foreground, 6);
        EXPECT_TRUE(pty.look_at(account->first, account->second).bold);
        auto done = pty.find("Done!");
        ASSERT_TRUE(done) << pty.screen();
        EXPECT_EQ(pty.look_at(done->first, done->second).foreground, 2);
        EXPECT_TRUE(pty.look_at(done->first, done->second).bold);
        auto saved = pty.find("Saved to");
        ASSERT_TRUE(saved);
        // No foreground means the plain "Saved to" text is not coloured.
        EXPECT_FALSE(pty.look_at(saved->first, saved->second).foreground);
    }
    {
        // The same forced styling on the failure path, in a second session on the same sandbox.
        PtySession pty(t.sb, {"login", "--figma-token", "figd_wrong"}, options);
        EXPECT_EQ(pty.wait_exit(), 1);
        auto failed = pty.find("Failed: /v1/me");
        ASSERT_TRUE(failed) << pty.screen();
        EXPECT_EQ(pty.look_at(failed->first, failed->second).foreground, 1);
        auto hint = pty.find("Hint:");
        ASSERT_TRUE(hint) << pty.screen();
        EXPECT_EQ(pty.look_at(hint->first, hint->second).foreground, 3);
        // Offset 6 skips "Hint: ", so only the label is yellow and the hint's text is plain.
        EXPECT_FALSE(pty.look_at(hint->first, hint->second + 6).foreground);  // "Check scopes"
        auto page = pty.find("https://www.figma.com/settings");
        ASSERT_TRUE(page) << pty.screen();
        // The settings address is 30 characters long, so offsets 0 and 29 are its first and last
        // characters; both must be cyan and underlined.
        for (int i : {0, 29}) {
            CellLook look = pty.look_at(page->first, page->second + i);
            EXPECT_EQ(look.foreground, 6);
            EXPECT_TRUE(look.underline);
        }
        // The error report is never styled.
        auto report = pty.find("Error: /v1/me");
        ASSERT_TRUE(report) << pty.screen();
        EXPECT_FALSE(pty.look_at(report->first, report->second).foreground);
    }
}

// The hidden prompt, on a pseudo-terminal.

std::string pat_instructions() {
    // The banner the --pat prompt prints before asking, compared whole with the screen and the
    // captured stdout.
    return "Figma Personal Access Token\n"
           "\n"
           "  Generate one at: https://www.figma.com/settings\n"
           "  -> Security tab -> Personal access tokens -> Generate new token\n"
           "  Required scopes: file_content:read, file_metadata:read\n"
           "\n";
}

TEST(PatLogin, TypedTokenIsNotShownAndIsStoredTrimmed) {
    TokenLogin t;
    PtySession pty(t.sb, {"login", "--pat"});
    ASSERT_TRUE(pty.wait_for("Figma PAT:")) << pty.screen();
    // Enter on an empty line must ask again rather than check an empty token.
    pty.type("\r");  // an empty entry asks again
    pty.type(" " + kToken + " \r");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    // The screen text has no final newline, so one is added. The prompt line shows no typed
    // characters, and the prompt path prints "Validating... Logged in as" and a blank line before
    // Done.
    EXPECT_EQ(pty.screen() + "\n", pat_instructions() +
                                       "Figma PAT:\n"
                                       "Validating... Logged in as Ada Lovelace (ada@example.com)\n"
                                       "  Account: ada-example\n"
                                       "\n"
                                       "Done! Saved to " +
                                       config_path_text(t.sb) + "\n");
    EXPECT_EQ(read_config(t.sb), single_pat_account("ada-example", kToken));
    // After the hidden input the terminal must be back in its normal mode.
    EXPECT_TRUE(pty.terminal_sane());

    auto title = pty.find("Figma Personal Access Token");
    ASSERT_TRUE(title);
    EXPECT_TRUE(pty.look_at(title->first, title->second).bold);
    auto scope = pty.find("file_metadata:read");
    ASSERT_TRUE(scope);
    EXPECT_TRUE(pty.look_at(scope->first, scope->second).bold);
    // 7 is the ANSI index for white: the scope names are bold white, while the prompt itself is
    // not bold.
    EXPECT_EQ(pty.look_at(scope->first, scope->second).foreground, 7);
    auto prompt = pty.find("Figma PAT:");
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(pty.look_at(prompt->first, prompt->second).bold);
}

TEST(PatLogin, RejectedTokenShowsTheFailureAndBothHintLines) {
    TokenLogin t;
    write_config(t.sb, kTwoAccounts);
    PtySession pty(t.sb, {"login", "--pat"});
    ASSERT_TRUE(pty.wait_for("Figma PAT:")) << pty.screen();
    pty.type("figd_wrong_secret\r");
    EXPECT_EQ(pty.wait_exit(), 1) << pty.screen();
    // On a pseudo-terminal both streams share the screen, so the stderr report follows the output.
    // The prompt path's hint takes two lines, where the --figma-token hint takes one.
    EXPECT_EQ(pty.screen() + "\n",
              pat_instructions() +
                  "Figma PAT:\n"
                  "Validating... Failed: /v1/me: token is invalid, expired, or lacks required scope\n"
                  "  Response: {\"status\":403,\"err\":\"Invalid token\"}\n"
                  "\n"
                  "  Hint: Check that your token has the required scopes and hasn't expired.\n"
                  "  Generate a new one at: https://www.figma.com/settings\n"
                  "Error: /v1/me: token is invalid, expired, or lacks required scope\n"
                  "  Response: {\"status\":403,\"err\":\"Invalid token\"}\n");
    // The rejected token leaves the existing accounts untouched.
    EXPECT_EQ(read_config(t.sb), kTwoAccounts);
}

TEST(PatLogin, WithoutATerminalOnStandardErrorFailsAfterTheInstructions) {
    TokenLogin t;
    // Without a pseudo-terminal the instructions reach stdout before the prompt finds that stderr
    // is not a terminal.
    RunResult r = t.login({"--pat"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, pat_instructions());
    EXPECT_EQ(r.err, "Error: The prompt \"Figma PAT\" needs a terminal, but standard error is not one.\n");
    EXPECT_FALSE(std::filesystem::exists(config_file(t.sb)));
    // Failing at the prompt means no file is written and no request is sent.
    EXPECT_TRUE(t.figma.requests().empty());
}

}  // namespace
}  // namespace fenwix::testing
