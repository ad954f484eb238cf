// The browser sign-in of `fenwix login`, run as the real binary against the fake
// sign-in service, with a fake `xdg-open` as the only URL opener on PATH; the waits
// between polls are checked on the same flow run inside the test, where they are
// recorded instead of waited.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "captured_output.h"
#include "commands/login.h"
#include "e2e/harness.h"
#include "e2e/pty.h"
#include "e2e/signin.h"
#include "fakes/fake_figma.h"
#include "fakes/fake_signin.h"
#include "support/error.h"

namespace fenwix::testing {
namespace {

using Strings = std::vector<std::string>;
using Waits = std::vector<std::chrono::seconds>;

// Sets an environment variable for as long as the object lives.
class EnvSetting {
public:
    EnvSetting(const char* name, const std::string& value) : name_(name) {
        // The text behind std::getenv's pointer may change once setenv runs, so it is copied into
        // old_ first; a null result leaves old_ empty, which marks the variable as one that did
        // not exist.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Puts the variable back as the constructor found it, either its earlier value or removed
    // entirely, so later tests see the process environment unchanged.
    ~EnvSetting() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    // Copies are deleted because each copy would restore the variable again when destroyed, and
    // could undo a later setting of the same name.
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    // Holds the caller's pointer, not a copy, so the name must outlive the object; the tests pass
    // string literals.
    const char* name_;
    // Empty when the variable was unset, which keeps "unset" apart from "set to an empty string".
    std::optional<std::string> old_;
};

// What the flow run inside the test did: its result, its lines and every wait.
struct InProcessRun {
    // The flow's own outcome; tests check it as a boolean and print error_report of its error when
    // it failed.
    Result<> result;
    std::string out;
    std::string err;
    // Each wait the flow asked for, in order, pushed by the callback in login_in_process instead
    // of sleeping.
    Waits waits;
};

// Each test builds its own DeviceLogin, so queued replies, recorded requests and the sandbox's
// config file never carry over between cases.
struct DeviceLogin {
    Sandbox sb;
    FakeSignIn service;
    // Built from the status and script given to the DeviceLogin constructor; tests read its
    // calls() to see which addresses it was asked to open.
    FakeOpener opener;

    // The defaults give an opener that succeeds silently; a nonzero status drives the warning
    // path, and a script adds output or delay.
    explicit DeviceLogin(int opener_status = 0, std::string opener_script = "")
        : opener(opener_status, std::move(opener_script)) {}

    // PATH holds nothing but the opener's directory, which is why the warning test sees gio,
    // gnome-open and kde-open as not found.
    RunOptions options() const {
        RunOptions o;
        o.env["PATH"] = opener.path();
        return o;
    }
    // An empty server means the fake service's own origin; tests pass other text to check how
    // addresses are joined and when the login falls back.
    RunResult login(Strings extra = {}, std::string server = "") const {
        Strings args{"login", "--server", server.empty() ? service.origin() : server};
        args.insert(args.end(), extra.begin(), extra.end());
        return sb.run(args, options());
    }
    // The flow of `login --server <service>` run inside this process, as the binary
    // runs it in the sandbox (its HOME, the fake opener alone on PATH).
    InProcessRun login_in_process() const {
        // Both settings are undone when the function returns, so the in-process flow sees the
        // sandbox home and PATH only for this call.
        EnvSetting home("HOME", sb.home().string());
        EnvSetting path("PATH", opener.path());
        CapturedOutput captured;
        InProcessRun run;
        // The callback records each duration instead of sleeping, so a five-second wait costs
        // nothing and tests can compare the exact sequence of waits.
        run.result = commands::login::run_device_login(
            std::nullopt, service.origin(), [&run](std::chrono::seconds s) { run.waits.push_back(s); },
            captured.output);
        // Flushed before the captured text is read, so no buffered output goes missing from out or
        // err.
        captured.output.flush();
        run.out = captured.out;
        run.err = captured.err;
        return run;
    }
    // The service origin joined with the verification path and the user code of the default grant,
    // as printed and as passed to the opener.
    std::string address() const { return service.origin() + "/device?code=WDJB-MJHT"; }
    // The output every run shares once a device code was received, up to where polling starts;
    // tests append the waiting line and whatever follows it.
    std::string head() const {
        return "Authenticating with fenwix.app\n"
               "\n"
               "  Your code: WDJB-MJHT\n"
               "\n"
               "  Opening browser to " +
               address() +
               "\n"
               "  Approve the code in your browser to continue.\n"
               "\n";
    }
    // refresh_token is dereferenced, so this helper is only used with grants that carry one.
    void expect_no_secrets(const RunResult& r) const {
        const SignInGrant g = service.grant();
        expect_no_secret(r.out, r.err, {g.access_token, g.figma_token, *g.refresh_token, g.device_code});
    }
};

// The file after the model's grant was stored as the only account, named `name`.
std::string grace_config(const std::string& name) {
    // The exact file text, including line order and the blank line after the header; the values
    // are those of the default grant the fake service hands out.
    return "config_version = 2\n"
           "default_account = \"" +
           name +
           "\"\n"
           "\n"
           "[[accounts]]\n"
           "name = \"" +
           name +
           "\"\n"
           "figma_token = \"figma-oauth-token-9d0e\"\n"
           "auth_type = \"oauth\"\n"
           "session_token = \"session-token-51c2\"\n"
           "figma_refresh_token = \"figma-refresh-token-44b1\"\n"
           "figma_token_expires_at = \"2030-01-01T00:00:00Z\"\n"
           "user_email = \"grace@example.com\"\n"
           "user_name = \"Grace Hopper\"\n";
}

// The not-yet answer; the first test shows it still counts as pending whatever its status.
Reply pending(int status = 400) { return Reply::json(R"({"error":"authorization_pending"})", status); }

TEST(DeviceLogin, ApprovalAfterUnfinishedPollsStoresTheOauthAccount) {
    DeviceLogin d;
    // Every poll outcome that means "not yet": a pending answer with a failing
    // status, no error at all, a body that is not JSON, a body cut short.
    d.service.enqueue(FakeSignIn::kTokenPath, pending());
    // An empty object carries neither a token nor an error, so polling goes on.
    d.service.enqueue(FakeSignIn::kTokenPath, Reply::json("{}"));
    // A non-JSON 502 does not end polling, unlike a failed code request, which ends the login at
    // once.
    d.service.enqueue(FakeSignIn::kTokenPath, Reply::error(502, "<html>Bad gateway</html>"));
    // The body is cut short, so the token it would carry is never read and the poll repeats.
    d.service.enqueue(FakeSignIn::kTokenPath, Reply::cut_short(200, R"({"accessToken":"session-token-51c2"})", 5));
    // An access token wins over whatever the error says.
    d.service.enqueue(FakeSignIn::kTokenPath,
                      Reply::json(R"({"accessToken":"session-token-51c2","error":"access_denied"})"));
    // Five queued poll answers, the fifth approving, make five token requests; with the code
    // request and the Figma token request that is seven in all.
    RunResult r = d.login();
    EXPECT_EQ(r.status, 0) << r.err;
    // One dot per poll, so five dots come before approved!.
    EXPECT_EQ(r.out, d.head() +
                         "  Waiting for approval..... approved!\n"
                         "  Fetching Figma credentials... done\n"
                         "\n"
                         "  Done! Authenticated as grace@example.com\n"
                         "  Account: grace-example\n"
                         "  Credentials saved to " +
                         config_path_text(d.sb) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_config(d.sb), grace_config("grace-example"));
    // The opener is called once, with the address as its only argument.
    EXPECT_EQ(d.opener.calls(), Strings{"[" + d.address() + "]"});
    d.expect_no_secrets(r);

    auto requests = d.service.requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, FakeSignIn::kCodePath);
    EXPECT_EQ(requests[0].body, R"({"clientId":"fenwix-cli"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The whole set of header names is pinned, so adding any header to a request breaks this test.
    EXPECT_EQ(requests[0].header_names(), (Strings{"content-length", "content-type", "host"}));
    for (size_t i = 1; i <= 5; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].path, FakeSignIn::kTokenPath);
        // The device code sent with each poll is the one from the code answer.
        EXPECT_EQ(requests[i].body, R"({"deviceCode":"device-code-7f3a"})");
        EXPECT_EQ(requests[i].header_names(), (Strings{"content-length", "content-type", "host"}));
    }
    // The Figma token fetch is a GET authorised with the session token from the approving poll.
    EXPECT_EQ(requests[6].method, "GET");
    EXPECT_EQ(requests[6].path, FakeSignIn::kFigmaTokenPath);
    EXPECT_EQ(requests[6].header("Authorization"), "Bearer session-token-51c2");
    EXPECT_EQ(requests[6].header_names(), (Strings{"authorization", "host"}));
}

TEST(DeviceLogin, EndingAnswersStopThePollWithTheirError) {
    struct Case {
        const char* answer;
        const char* error;
    };
    // Known errors have their own message; any other code, even an empty one, becomes "Unexpected
    // error:" plus the code, and error_description is ignored.
    const Case cases[] = {
        {R"({"error":"expired_token"})", "Device code expired. Run `fenwix login` again."},
        {R"({"error":"access_denied"})", "Authorization denied by user."},
        {R"({"error":"invalid_grant","error_description":"no"})", "Unexpected error: invalid_grant"},
        {R"({"error":""})", "Unexpected error: "},
    };
    for (const auto& c : cases) {
        DeviceLogin d;
        // One pending answer first, so the failure comes on the second poll and the waiting line
        // ends in two dots and a newline.
        d.service.enqueue(FakeSignIn::kTokenPath, pending());
        d.service.enqueue(FakeSignIn::kTokenPath, Reply::json(c.answer, 400));
        RunResult r = d.login();
        EXPECT_EQ(r.status, 1) << c.answer;
        EXPECT_EQ(r.out, d.head() + "  Waiting for approval..\n") << c.answer;
        EXPECT_EQ(r.err, std::string("Error: ") + c.error + "\n");
        EXPECT_FALSE(std::filesystem::exists(config_file(d.sb)));
        // The Figma token endpoint is never asked once polling has failed.
        EXPECT_TRUE(d.service.requests_to(FakeSignIn::kFigmaTokenPath).empty());
    }
}

TEST(DeviceLogin, NeverApprovedEndsAfterExactly360PollsWithTheLineLeftOpen) {
    DeviceLogin d;
    // Every poll is answered pending, so the loop runs until it gives up.
    d.service.set_reply(FakeSignIn::kTokenPath, pending());
    RunResult r = d.login();
    EXPECT_EQ(r.status, 1);
    // The timeout leaves the dots line without a newline; the error goes to standard error.
    EXPECT_EQ(r.out, d.head() + "  Waiting for approval" + std::string(360, '.'));
    EXPECT_EQ(r.err, "Error: Timed out waiting for approval\n");
    EXPECT_EQ(d.service.requests_to(FakeSignIn::kTokenPath).size(), 360u);
}

// The run and how long it took.
std::pair<RunResult, std::chrono::steady_clock::duration> timed_login(const DeviceLogin& d) {
    // Wall-clock time of the whole binary run, used to tell a login that waited for the opener
    // from one that waited for it to exit.
    auto start = std::chrono::steady_clock::now();
    RunResult r = d.login();
    return {r, std::chrono::steady_clock::now() - start};
}

TEST(DeviceLogin, SlowDownWaitsFiveSecondsMoreOnceAndKeepsTheInterval) {
    DeviceLogin d;
    // The first poll asks to slow down, two pending polls follow and the fourth, the service's
    // default, approves, which gives four dots.
    d.service.enqueue(FakeSignIn::kTokenPath, Reply::json(R"({"error":"slow_down"})", 400));
    d.service.enqueue(FakeSignIn::kTokenPath, pending());
    d.service.enqueue(FakeSignIn::kTokenPath, pending());
    InProcessRun r = d.login_in_process();
    EXPECT_TRUE(r.result) << error_report(r.result.error());
    EXPECT_NE(r.out.find("  Waiting for approval.... approved!\n"), std::string::npos) << r.out;
    // The model's interval (0) before each of the four polls, and five seconds more
    // once, after the answer that asked for it.
    using std::chrono::seconds;
    // Traced: 0 before poll 1, then 5 right after its slow_down answer, then 0 before each of
    // polls 2, 3 and 4.
    EXPECT_EQ(r.waits, (Waits{seconds(0), seconds(5), seconds(0), seconds(0), seconds(0)}));
}

TEST(DeviceLogin, MissingOrNullIntervalWaitsFiveSecondsBeforeEachPoll) {
    const std::string codes = R"("deviceCode":"device-code-7f3a","userCode":"WDJB-MJHT","verificationUri":"/device")";
    // Two bodies, one with no interval and one with a null interval plus unknown nested fields,
    // which the parser must ignore.
    for (const std::string& body : {"{" + codes + "}", R"({"interval":null,"extra":[1,{"a":null}],)" + codes + "}"}) {
        DeviceLogin d;
        d.service.enqueue(FakeSignIn::kCodePath, Reply::json(body));
        InProcessRun r = d.login_in_process();
        EXPECT_TRUE(r.result) << error_report(r.result.error());
        EXPECT_TRUE(r.out.starts_with(d.head() + "  Waiting for approval. approved!\n")) << r.out;
        // A single approving poll gives a single wait of the default five seconds.
        EXPECT_EQ(r.waits, Waits{std::chrono::seconds(5)}) << body;
    }
}

TEST(DeviceLogin, FigmaTokenAnswerWithoutUserStoresAnAnonymousAccount) {
    DeviceLogin d;
    // With no user in the answer, the account is named account-1, shown as unknown, and the email,
    // name and Figma refresh fields are left out of the file.
    d.service.enqueue(FakeSignIn::kFigmaTokenPath, Reply::json(R"({"figmaAccessToken":"figma-oauth-token-9d0e"})"));
    RunResult r = d.login();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        r.out.ends_with("  Fetching Figma credentials... done\n"
                        "\n"
                        "  Done! Authenticated as unknown\n"
                        "  Account: account-1\n"
                        "  Credentials saved to " +
                        config_path_text(d.sb) + "\n"))
        << r.out;
    EXPECT_EQ(read_config(d.sb),
              "config_version = 2\n"
              "default_account = \"account-1\"\n"
              "\n"
              "[[accounts]]\n"
              "name = \"account-1\"\n"
              "figma_token = \"figma-oauth-token-9d0e\"\n"
              "auth_type = \"oauth\"\n"
              "session_token = \"session-token-51c2\"\n");
}

TEST(DeviceLogin, UserWithOnlyANameIsShownAndNamedByIt) {
    DeviceLogin d;
    SignInGrant g;
    // Without an email, only the user's name is left to show in the Done line.
    g.email.reset();
    d.service.set_grant(g);
    // --as sets the account name, and a name with a space is stored as given.
    RunResult r = d.login({"--as", "Office Mac"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Done! Authenticated as Grace Hopper\n  Account: Office Mac\n"), std::string::npos) << r.out;
    EXPECT_NE(read_config(d.sb).find("name = \"Office Mac\"\n"), std::string::npos);
}

TEST(DeviceLogin, FigmaTokenFailuresEndTheFlowAndStoreNothing) {
    struct Case {
        Reply reply;
        std::string err;
    };
    // Four failures after approval: an HTTP error with its body, a token paired with an error
    // field, a null token, and a token of the wrong type whose decode error keeps its cause chain.
    const Case cases[] = {
        {Reply::error(500, "boom"), "Error: Failed to get Figma token (500 Internal Server Error): boom\n"},
        {Reply::json(R"({"figmaAccessToken":"figma-oauth-token-9d0e","error":"revoked"})"),
         "Error: Figma token error: revoked\n"},
        {Reply::json(R"({"figmaAccessToken":null,"user":{"email":"a@b.c"}})"),
         "Error: No Figma access token in response\n"},
        {Reply::json(R"({"figmaAccessToken":7})"),
         "Error: Failed to parse Figma token response\n"
         "\n"
         "Caused by:\n"
         "    0: error decoding response body\n"
         "    1: invalid type: integer `7`, expected a string at line 1 column 21\n"},
    };
    for (const auto& c : cases) {
        DeviceLogin d;
        d.service.enqueue(FakeSignIn::kFigmaTokenPath, c.reply);
        RunResult r = d.login();
        EXPECT_EQ(r.status, 1);
        // Output stops right after the Fetching prompt, with no newline, because the failure comes
        // before done is printed.
        EXPECT_EQ(r.out, d.head() + "  Waiting for approval. approved!\n  Fetching Figma credentials... ");
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(config_file(d.sb)));
        d.expect_no_secrets(r);
    }
}

TEST(DeviceLogin, DeviceCodeFailuresEndTheFlowWithoutFallingBack) {
    struct Case {
        Reply reply;
        std::string err;
    };
    const std::string parse =
        "Error: Failed to parse device code response\n\nCaused by:\n    0: error decoding response body\n";
    // The 1,000,000-byte body is cut to its first 1000 bytes plus a count of the rest: 1,000,000 -
    // 1000 = 999000. A negative or fractional interval is refused as not an unsigned integer, and
    // a repeated key is an error.
    const Case cases[] = {
        {Reply::error(404, "no such route"), "Error: Failed to get device code (404 Not Found): no such route\n"},
        {Reply::error(503, std::string(1'000'000, '-')),
         "Error: Failed to get device code (503 Service Unavailable): " + std::string(1000, '-') +
             "… (999000 more bytes)\n"},
        {Reply::json(R"({"deviceCode":"d"})"), parse + "    1: missing field `userCode` at line 1 column 18\n"},
        {Reply::json(R"({"userCode":"U","deviceCode":"d","verificationUri":"/v","interval":-1})"),
         parse + "    1: invalid value: integer `-1`, expected u64 at line 1 column 69\n"},
        {Reply::json(R"({"userCode":"U","deviceCode":"d","verificationUri":"/v","interval":1.5})"),
         parse + "    1: invalid type: floating point `1.5`, expected u64 at line 1 column 70\n"},
        {Reply::json(R"({"userCode":"U","userCode":"V"})"),
         parse + "    1: duplicate field `userCode` at line 1 column 26\n"},
    };
    for (const auto& c : cases) {
        DeviceLogin d;
        d.service.enqueue(FakeSignIn::kCodePath, c.reply);
        RunResult r = d.login();
        EXPECT_EQ(r.status, 1);
        // Only the title is printed, since the code box and the opener come after a successful
        // code request.
        EXPECT_EQ(r.out, "Authenticating with fenwix.app\n\n");
        EXPECT_EQ(r.err, c.err);
        // Exactly one request: no retry, and no fallback to the PAT prompt.
        EXPECT_EQ(d.service.requests().size(), 1u);
        EXPECT_TRUE(d.opener.calls().empty());
    }
}

TEST(DeviceLogin, OpenerFailureWarnsOnStandardErrorAndShowsTheAddress) {
    // The opener exits 1; the login still succeeds and prints the address for manual opening.
    DeviceLogin d(1);
    RunResult r = d.login();
    EXPECT_EQ(r.status, 0) << r.err;
    // The warning lists every opener tried, in order, with why each one failed.
    EXPECT_EQ(r.err,
              "  Warning: Could not open browser: no URL opener took the address (xdg-open exited with status 1, "
              "gio not found, gnome-open not found, kde-open not found)\n");
    EXPECT_TRUE(r.out.starts_with(d.head() + "  Open this URL manually: " + d.address() +
                                  "\n"
                                  "\n"
                                  "  Waiting for approval. approved!\n"))
        << r.out;
    EXPECT_EQ(d.opener.calls(), Strings{"[" + d.address() + "]"});
}

TEST(DeviceLogin, OpenerOutputStaysOffTheTerminalAndASlowOneCountsAsOpened) {
    {
        // Anything the opener prints must stay out of the login's own output streams.
        DeviceLogin d(0, "echo opener-noise; echo opener-noise >&2\n");
        RunResult r = d.login();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("opener-noise"), std::string::npos) << r.out;
    }
    {
        // Still running after the opener's patience: it holds the browser it started.
        DeviceLogin d(0, "exec /bin/sleep 8\n");
        // The opener sleeps 8 seconds; the login stops waiting for it and goes on, with no
        // warning.
        auto [r, took] = timed_login(d);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out.starts_with(d.head() + "  Waiting for approval. approved!\n")) << r.out;
        // The lower bound shows the login did wait for the opener for a while, and the upper bound
        // shows it did not wait for the opener to exit.
        EXPECT_GE(took, std::chrono::seconds(4));
        EXPECT_LT(took, std::chrono::seconds(8));
    }
}

TEST(DeviceLogin, ServerAddressIsJoinedAsGiven) {
    DeviceLogin d;
    // A trailing slash on the server is kept and each path is appended as it is, which yields
    // double slashes.
    const std::string server = d.service.origin() + "/";
    SignInGrant g;
    // Even an absolute verification URI is appended to the server rather than used on its own.
    g.verification_uri = "https://fenwix.app/device";
    // Replies are queued under the doubled paths, the paths the requests arrive at.
    d.service.enqueue("//api/auth/device/code", Reply::json(FakeSignIn::code_json(g)));
    d.service.enqueue("//api/auth/device/token", Reply::json(R"({"accessToken":"session-token-51c2"})"));
    d.service.enqueue("//api/device/figma-token", Reply::json(FakeSignIn::figma_token_json(g)));
    RunResult r = d.login({}, server);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string address = server + "https://fenwix.app/device?code=WDJB-MJHT";
    EXPECT_NE(r.out.find("  Opening browser to " + address + "\n"), std::string::npos) << r.out;
    EXPECT_EQ(d.opener.calls(), Strings{"[" + address + "]"});
    Strings paths;
    for (const auto& q : d.service.requests()) paths.push_back(q.path);
    EXPECT_EQ(paths, (Strings{"//api/auth/device/code", "//api/auth/device/token", "//api/device/figma-token"}));
}

TEST(DeviceLogin, SameEmailUpdatesAStoredAccountUnderItsOwnName) {
    DeviceLogin d;
    // A PAT account with the same email is stored under the name grace; the login rewrites it with
    // the OAuth fields but keeps its name, and adds no second account.
    write_config(d.sb,
                 "config_version = 2\n"
                 "default_account = \"grace\"\n"
                 "\n"
                 "[[accounts]]\n"
                 "name = \"grace\"\n"
                 "figma_token = \"figd_old\"\n"
                 "auth_type = \"pat\"\n"
                 "user_email = \"grace@example.com\"\n"
                 "user_name = \"grace\"\n");
    RunResult r = d.login();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  Account: grace\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_config(d.sb), grace_config("grace"));
}

TEST(DeviceLogin, AnswersPastABoundEndTheLoginAndSaveNothing) {
    using namespace std::chrono_literals;
    // Each request, its error, what the login printed after the code was shown (none:
    // only the title) and how many requests the login made in all.
    struct Request {
        std::string path;
        std::string message;
        std::string valid_answer;
        std::string out;
        size_t requests;
    };
    const SignInGrant grant;
    // Each step fails in turn: the code request after 1 request, a poll after 2, the Figma fetch
    // after 3. The valid answers let the earlier steps succeed when a later step is the one under
    // test.
    const std::vector<Request> requests = {
        {FakeSignIn::kCodePath, "Failed to get device code", FakeSignIn::code_json(grant), "", 1},
        {FakeSignIn::kTokenPath, "Failed to poll for approval", R"({"accessToken":"session-token-51c2"})",
         "  Waiting for approval.\n", 2},
        {FakeSignIn::kFigmaTokenPath, "Failed to fetch Figma token", FakeSignIn::figma_token_json(grant),
         "  Waiting for approval. approved!\n  Fetching Figma credentials... ", 3},
    };
    // Each answer, and its causes; "URL" stands for the request's address.
    struct Shape {
        const char* name;
        std::function<Reply(const std::string& valid_answer)> reply;
        std::vector<std::string> causes;
    };
    const std::string body = "request or response body error";
    const std::string late = "no complete answer within 1 second";
    const std::string large = "answer body larger than the limit of 1000 bytes";
    // trickle sends a space every 250ms, so no complete answer arrives within the 1-second
    // deadline; held back sends nothing for 3 seconds; too large and announced both trip the
    // 1000-byte limit.
    const std::vector<Shape> shapes = {
        {"trickle", [](const std::string&) { return Reply::endless(" ", 250ms); }, {body, late}},
        {"held back",
         [](const std::string& a) { return Reply::json(a).delayed(3s); },
         {"error sending request for url (URL)", late}},
        {"too large", [](const std::string& a) { return Reply::json(a + std::string(5000, ' ')); }, {body, large}},
        {"announced", [](const std::string& a) { return Reply::announcing(5000, a); }, {body, large}},
    };
    const std::string stored =
        "config_version = 2\n"
        "default_account = \"work\"\n"
        "\n"
        "[[accounts]]\n"
        "name = \"work\"\n"
        "figma_token = \"figd_kept\"\n"
        "auth_type = \"pat\"\n";
    for (const auto& q : requests) {
        for (const auto& shape : shapes) {
            SCOPED_TRACE(q.path + " " + shape.name);
            DeviceLogin d;
            write_config(d.sb, stored);
            d.service.enqueue(q.path, shape.reply(q.valid_answer));
            RunOptions options = d.options();
            // Both bounds are shrunk through the environment so every shape trips one of them
            // quickly.
            options.env["FENWIX_DEADLINE_SECONDS"] = "1";
            options.env["FENWIX_BODY_LIMIT_BYTES"] = "1000";
            // The harness time-out sits well above the 8-second check below, so a hang fails that
            // check instead of being cut off by the harness.
            options.timeout_seconds = 20;

            const auto start = std::chrono::steady_clock::now();
            RunResult r = d.sb.run({"login", "--server", d.service.origin()}, options);
            const auto took = std::chrono::steady_clock::now() - start;

            // Builds the expected cause chain, with each index right-aligned in five columns to
            // match the "    0:" layout used elsewhere.
            std::string err = "Error: " + q.message + "\n\nCaused by:\n";
            for (size_t i = 0; i < shape.causes.size(); ++i) {
                std::string cause = shape.causes[i];
                // For held back on the token path, URL becomes the service origin followed by the
                // token path.
                if (auto at = cause.find("URL"); at != std::string::npos)
                    cause.replace(at, 3, d.service.origin() + q.path);
                err += fmt::format("{:>5}: {}\n", i, cause);
            }
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, q.out.empty() ? "Authenticating with fenwix.app\n\n" : d.head() + q.out);
            EXPECT_EQ(r.err, err);
            EXPECT_LT(took, 8s);  // ended by the bound, not by the test's time-out
            // The stored PAT account is left byte for byte, so a failed login never rewrites the
            // file.
            EXPECT_EQ(read_config(d.sb), stored);
            EXPECT_EQ(d.service.requests().size(), q.requests);
        }
    }
}

// The note names the server exactly as given on the command line; the PAT instructions that follow
// lead up to the prompt.
std::string fallback_head(const std::string& server) {
    return "Authenticating with fenwix.app\n"
           "\n"
           "  Note: Could not reach " +
           server +
           "\n"
           "  Falling back to manual Figma PAT entry.\n"
           "\n"
           "Figma Personal Access Token\n"
           "\n"
           "  Generate one at: https://www.figma.com/settings\n"
           "  -> Security tab -> Personal access tokens -> Generate new token\n"
           "  Required scopes: file_content:read, file_metadata:read\n"
           "\n";
}

TEST(DeviceLogin, UnreachableServiceFallsBackToTheHiddenPrompt) {
    DeviceLogin d;
    // Stopping the service makes its origin unreachable; the other two servers are not usable
    // addresses, and all three fall back in the same way.
    d.service.stop();
    for (const std::string& server : {d.service.origin(), std::string("not a url"), std::string("fenwix.app")}) {
        RunResult r = d.login({}, server);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, fallback_head(server));
        // With no terminal on standard error the hidden prompt cannot ask, so the run fails after
        // the instructions and no browser is opened.
        EXPECT_EQ(r.err, "Error: The prompt \"Figma PAT\" needs a terminal, but standard error is not one.\n");
        EXPECT_TRUE(d.opener.calls().empty());
    }
}

TEST(DeviceLogin, FallbackPromptStoresTheTokenUnderTheAsName) {
    DeviceLogin d;
    d.service.stop();
    FakeFigma figma;
    // The fake API accepts only this token, so the typed text must reach validation unchanged.
    figma.require_token("figd_typed_secret");
    d.sb.set_api_base(figma.api_base());
    PtyOptions options;
    options.run = d.options();
    PtySession pty(d.sb, {"login", "--server", d.service.origin(), "--as", "laptop"}, options);
    ASSERT_TRUE(pty.wait_for("Figma PAT:")) << pty.screen();
    // A carriage return ends the input, as Enter does on a terminal.
    pty.type("figd_typed_secret\r");
    EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    // A newline is added to screen() to match the expected text's final line break; the prompt
    // line shows nothing after the colon because the token is not echoed.
    EXPECT_EQ(pty.screen() + "\n", fallback_head(d.service.origin()) +
                                       "Figma PAT:\n"
                                       "Validating... Logged in as Ada Lovelace (ada@example.com)\n"
                                       "  Account: laptop\n"
                                       "\n"
                                       "Done! Saved to " +
                                       config_path_text(d.sb) + "\n");
    EXPECT_NE(read_config(d.sb).find("name = \"laptop\"\nfigma_token = \"figd_typed_secret\"\nauth_type = \"pat\"\n"),
              std::string::npos);
}

TEST(DeviceLogin, StylesOfTheCodeAddressAndApproval) {
    DeviceLogin d;
    PtyOptions options;
    options.run = d.options();
    // Only the output goes through the terminal; standard input stays off it.
    options.stdin_on_pty = false;
    // Wide enough that long lines such as the address do not wrap, so find() can match them whole.
    options.columns = 120;
    PtySession pty(d.sb, {"login", "--server", d.service.origin()}, options);
    EXPECT_EQ(pty.wait_exit(), 0) << pty.screen();
    // Returns the style at the first match; a missing text fails the check and yields a default
    // CellLook, so the assertions after it fail instead of crashing.
    auto look = [&](std::string_view text) {
        auto at = pty.find(text);
        EXPECT_TRUE(at) << text << "\n" << pty.screen();
        return at ? pty.look_at(at->first, at->second) : CellLook{};
    };
    EXPECT_TRUE(look("Authenticating with").bold);
    EXPECT_EQ(look("WDJB-MJHT").foreground, 6);
    EXPECT_TRUE(look("WDJB-MJHT").bold);
    EXPECT_TRUE(look(d.address()).underline);
    EXPECT_EQ(look("approved!").foreground, 2);
    EXPECT_EQ(look("done").foreground, 2);
    EXPECT_EQ(look("Done!").foreground, 2);
    EXPECT_EQ(look("grace@example.com").foreground, 7);
    EXPECT_EQ(look("grace-example").foreground, 6);
    // foreground is read as a boolean here: the saved line has no colour set.
    EXPECT_FALSE(look("Credentials saved").foreground);
}

}  // namespace
}  // namespace fenwix::testing
