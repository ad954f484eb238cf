// `fenwix status` in its states, against the fake Figma API.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/project_files.h"
#include "e2e/pty.h"
#include "fakes/fake_figma.h"

namespace fenwix::testing {
namespace {

class StatusCommand : public ::testing::Test {
protected:
    // Every command run by these tests talks to the fake rather than the real API.
    void SetUp() override { sb.set_api_base(fake.api_base()); }

    // The expected project path is the canonical one, so a symlink in the sandbox's temporary path
    // cannot make the comparisons fail.
    std::string root() const { return std::filesystem::canonical(sb.project()).string(); }

    FakeFigma fake;
    Sandbox sb;
};

// With no accounts and no project, the text report points to login. The JSON has just four keys,
// in alphabetical order. No request is made, and running status creates no ~/.fenwix folder.
TEST_F(StatusCommand, NoConfigurationOutsideAProject) {
    RunResult r = sb.run({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: No accounts configured\n"
              "  Run: fenwix login --pat\n"
              "  Project: Not in a fenwix project\n");
    EXPECT_EQ(r.err, "");

    r = sb.run({"status", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "  \"accounts\": [],\n"
              "  \"authenticated\": false,\n"
              "  \"hasToken\": false,\n"
              "  \"tokenValid\": false\n"
              "}\n");
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(sb.home() / ".fenwix"));
}

// The fake accepts a different token, so the stored one is rejected. hasToken stays true while
// tokenValid is false.
TEST_F(StatusCommand, OneAccountWhoseTokenFigmaRejects) {
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-stale", "pat", "ada@example.com")};
    global.default_account = "ada";
    put_global_config(sb, global);
    fake.require_token("tok-fresh");

    RunResult r = sb.run({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: Token is invalid or expired\n"
              "  Run: fenwix login --pat\n"
              "  Project: Not in a fenwix project\n");

    r = sb.run({"status", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n"
              "  \"accounts\": [\n"
              "    {\n"
              "      \"authType\": \"pat\",\n"
              "      \"email\": \"ada@example.com\",\n"
              "      \"isDefault\": true,\n"
              "      \"name\": \"ada\"\n"
              "    }\n"
              "  ],\n"
              "  \"activeAccount\": \"ada\",\n"
              "  \"authenticated\": false,\n"
              "  \"hasToken\": true,\n"
              "  \"tokenValid\": false\n"
              "}\n");
    // There is one /v1/me check per run: the text run and the JSON run.
    auto me = fake.requests_to("/v1/me");
    ASSERT_EQ(me.size(), 2u);
    EXPECT_EQ(me[0].header("X-Figma-Token"), "tok-stale");

    // Figma out of reach counts the same.
    fake.stop();
    r = sb.run({"status"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("  Auth: Token is invalid or expired\n"), std::string::npos) << r.out;
}

// The lone account is active without being the default, so isDefault is false. The run starts two
// folders below the project, yet the project found and printed is its root.
TEST_F(StatusCommand, OneValidAccountInABoundSyncedProject) {
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-secret", "oauth")};
    global.project_bindings = {{.path = "/somewhere/else", .account = "ada"}};
    put_global_config(sb, global);
    put_project_config(sb.project(), "KEY123");
    put_synced(sb.project(), {frame_entry("1:1", "Home", "home"), frame_entry("1:2", "About", "about")}, {});
    fake.require_token("tok-secret");

    std::filesystem::create_directories(sb.project() / "src" / "deep");
    RunOptions below;
    below.cwd = sb.project() / "src" / "deep";
    RunResult r = sb.run({"status"}, below);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: Logged in as Ada Lovelace (ada)\n"
              "  Project: " +
                  root() +
                  " (KEY123)\n"
                  "  Binding: Bound to account ada\n"
                  "  Synced: 2 frames synced\n");
    // Only an account of type exactly "oauth" gets a Bearer header.
    EXPECT_EQ(fake.requests_to("/v1/me").at(0).header("Authorization"), "Bearer tok-secret");

    r = sb.run({"status", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "handle" and "email" at the top level come from the fake's /v1/me reply. The account entry's
    // email is null because none was stored for it.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"accounts\": [\n"
              "    {\n"
              "      \"authType\": \"oauth\",\n"
              "      \"email\": null,\n"
              "      \"isDefault\": false,\n"
              "      \"name\": \"ada\"\n"
              "    }\n"
              "  ],\n"
              "  \"activeAccount\": \"ada\",\n"
              "  \"authenticated\": true,\n"
              "  \"email\": \"ada@example.com\",\n"
              "  \"handle\": \"Ada Lovelace\",\n"
              "  \"hasToken\": true,\n"
              "  \"project\": {\n"
              "    \"figmaFileKey\": \"KEY123\",\n"
              "    \"root\": \"" +
                  root() +
                  "\"\n"
                  "  },\n"
                  "  \"tokenValid\": true\n"
                  "}\n");
    // The token must not appear anywhere in the report.
    EXPECT_EQ(r.out.find("tok-secret"), std::string::npos);
}

// With two accounts and neither a default nor a binding, no account is active, so no token is
// checked and no request is made. An account without an email leaves nothing between the dash and
// the bracket.
TEST_F(StatusCommand, SeveralAccountsWithoutDefaultOrBindingResolveNone) {
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-a", "pat", "ada@example.com"), account("bob", "tok-b", "oauth")};
    put_global_config(sb, global);
    put_project_config(sb.project());

    RunResult r = sb.run({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: 2 accounts\n"
              "      ada — ada@example.com [pat]\n"
              "      bob —  [oauth]\n"
              "  Project: " +
                  root() +
                  " (FILEKEY)\n"
                  "  Synced: No frames synced yet\n"
                  "  Run: fenwix sync\n");
    r = sb.run({"status", "--json"});
    EXPECT_EQ(r.out.find("activeAccount"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"hasToken\": false"), std::string::npos) << r.out;
    EXPECT_TRUE(fake.requests().empty());
}

// The default account "bob" is active and marked with "> ". Its type is "OAuth", not exactly
// "oauth", so its token goes in the X-Figma-Token header.
TEST_F(StatusCommand, SeveralAccountsMarkTheActiveAndTheDefault) {
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-a"), account("bob", "tok-b", "OAuth", "bob@example.com"),
                       account("cy", "tok-c")};
    global.default_account = "bob";
    put_global_config(sb, global);

    RunResult r = sb.run({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: 3 accounts\n"
              "      ada —  [pat]\n"
              "    > bob (active, default) — bob@example.com [OAuth]\n"
              "      cy —  [pat]\n"
              "  Project: Not in a fenwix project\n");
    // Only exactly "oauth" is sent as a bearer token.
    EXPECT_EQ(fake.requests_to("/v1/me").at(0).header("X-Figma-Token"), "tok-b");

    // A project bound to another account: that one is active, the default stays marked.
    put_project_config(sb.project());
    // The binding is matched against the canonical project path. It makes "cy" active, while "bob"
    // keeps its "(default)" mark.
    global.project_bindings = {{.path = root(), .account = "cy"}};
    put_global_config(sb, global);
    r = sb.run({"status"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("      bob (default) — bob@example.com [OAuth]\n"
                         "    > cy (active) —  [pat]\n"
                         "  Project: " +
                         root() +
                         " (FILEKEY)\n"
                         "  Binding: Bound to account cy\n"),
              std::string::npos)
        << r.out;
}

// A manifest whose file_key is a number stops the text report after the Project line, with status
// 1, and the lines already printed stay. The JSON report still succeeds and includes the root.
TEST_F(StatusCommand, DamagedManifestFailsTheTextReportButNotJson) {
    put_project_config(sb.project());
    put_file(sb.project() / ".fenwix" / "figma" / "manifest.json", "{\"file_key\": 1}");

    RunResult r = sb.run({"status"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "fenwix status\n"
              "\n"
              "  Auth: No accounts configured\n"
              "  Run: fenwix login --pat\n"
              "  Project: " +
                  root() + " (FILEKEY)\n");
    EXPECT_EQ(r.err, "Error: invalid type: integer `1`, expected a string at line 1 column 14\n");

    r = sb.run({"status", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"root\""), std::string::npos) << r.out;

    // An empty list of frames counts zero; a damaged project file is no project.
    put_synced(sb.project(), {}, {});
    r = sb.run({"status"});
    EXPECT_NE(r.out.find("  Synced: 0 frames synced\n"), std::string::npos) << r.out;
    // A project config that cannot be parsed is treated as no project, not as an error.
    put_file(sb.project() / ".fenwix" / "config.toml", "figma_file_key = ");
    r = sb.run({"status"});
    EXPECT_NE(r.out.find("  Project: Not in a fenwix project\n"), std::string::npos) << r.out;
}

// The numbers are palette indexes. The project has no manifest, so the Synced line is yellow and a
// "Run: fenwix sync" hint follows. The first occurrence of "ada)" is the account name inside the
// parentheses.
TEST_F(StatusCommand, OnATerminalStatesAreColoured) {
    config::GlobalConfig global;
    global.accounts = {account("ada", "tok-secret")};
    put_global_config(sb, global);
    put_project_config(sb.project());
    fake.require_token("tok-secret");
    PtySession pty(sb, {"status"});
    ASSERT_EQ(pty.wait_exit(), 0) << pty.screen();
    EXPECT_TRUE(pty.look_of("fenwix status").bold);
    EXPECT_EQ(pty.look_of("Auth:").foreground, 2);  // green
    CellLook handle = pty.look_of("Ada Lovelace");
    EXPECT_EQ(handle.foreground, 7);  // white
    EXPECT_TRUE(handle.bold);
    EXPECT_EQ(pty.look_of("ada)").foreground, 6);  // cyan
    EXPECT_EQ(pty.look_of("Project:").foreground, 2);
    EXPECT_EQ(pty.look_of("Synced:").foreground, 3);  // yellow
    EXPECT_EQ(pty.look_of("fenwix sync").foreground, 6);
}

// A global configuration that cannot be parsed fails with status 1 before anything is printed,
// even in JSON mode.
TEST_F(StatusCommand, UnreadableGlobalConfigurationFailsBeforeAnyOutput) {
    put_file(sb.home() / ".fenwix" / "config.toml", "accounts = 3 = 4");
    RunResult r = sb.run({"status", "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Error: Failed to parse ")) << r.err;
}

}  // namespace
}  // namespace fenwix::testing
