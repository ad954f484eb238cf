// The browser sign-in of `fenwix login`: a device code from the sign-in service,
// the user's approval in the browser, then the Figma token the service holds.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "cli/args.h"
#include "commands/login.h"
#include "config/naming.h"
#include "figma/client.h"
#include "support/browser.h"
#include "support/http.h"
#include "support/json/reader.h"
#include "support/json/writer.h"
#include "support/term/output.h"
#include "support/term/style.h"

namespace fenwix::commands::login {
namespace {

// With the default 5-second interval, 360 turns wait about 30 minutes, plus any slow_down pauses
// and request time.
constexpr int kMaxPolls = 360;
// Used when the device code answer carries no interval.
constexpr uint64_t kDefaultInterval = 5;
// Added once for each slow_down answer; the regular interval itself never grows.
constexpr uint64_t kSlowDownExtra = 5;
// The service's answers are small JSON documents.
constexpr size_t kMaxAnswerBytes = size_t{1} << 20;

// Each request to the service has the time of a Figma API read and the size bound of
// its small answers.
const http::Limits& limits() {
    // Built on the first call and shared by every request this file makes to the service.
    static const http::Limits l = http::with_test_hooks({figma::kRequestDeadline, kMaxAnswerBytes});
    return l;
}

// userCode is shown to the user and put into the browser address, deviceCode is sent with every
// poll, and interval is the wait in seconds between polls.
struct DeviceCodeResponse {
    std::string user_code;
    std::string device_code;
    std::string verification_uri;
    std::optional<uint64_t> interval;
};

// A reply with neither member is treated as still pending.
struct TokenResponse {
    std::optional<std::string> access_token;
    std::optional<std::string> error;
};

struct FigmaTokenUser {
    std::optional<std::string> email;
    std::optional<std::string> name;
};

// Every member is optional here; fetch_figma_token rejects a reply with an error or without
// figmaAccessToken.
struct FigmaTokenResponse {
    std::optional<std::string> figma_access_token;
    std::optional<std::string> figma_refresh_token;
    std::optional<std::string> expires_at;
    std::optional<FigmaTokenUser> user;
    std::optional<std::string> error;
};

// userCode, deviceCode and verificationUri are required, so a reply missing any of them fails to
// decode.
constexpr auto json_record(json::Tag<DeviceCodeResponse>) {
    return json::record<DeviceCodeResponse>("DeviceCodeResponse",
                                            json::required("userCode", &DeviceCodeResponse::user_code),
                                            json::required("deviceCode", &DeviceCodeResponse::device_code),
                                            json::required("verificationUri", &DeviceCodeResponse::verification_uri),
                                            json::optional("interval", &DeviceCodeResponse::interval));
}

constexpr auto json_record(json::Tag<TokenResponse>) {
    return json::record<TokenResponse>("TokenResponse", json::optional("accessToken", &TokenResponse::access_token),
                                       json::optional("error", &TokenResponse::error));
}

constexpr auto json_record(json::Tag<FigmaTokenUser>) {
    return json::record<FigmaTokenUser>("FigmaTokenUser", json::optional("email", &FigmaTokenUser::email),
                                        json::optional("name", &FigmaTokenUser::name));
}

constexpr auto json_record(json::Tag<FigmaTokenResponse>) {
    return json::record<FigmaTokenResponse>(
        "FigmaTokenResponse", json::optional("figmaAccessToken", &FigmaTokenResponse::figma_access_token),
        json::optional("figmaRefreshToken", &FigmaTokenResponse::figma_refresh_token),
        json::optional("expiresAt", &FigmaTokenResponse::expires_at), json::optional("user", &FigmaTokenResponse::user),
        json::optional("error", &FigmaTokenResponse::error));
}

// The answer's body read as T; failures carry `what` as their context.
template <class T>
Result<T> decode(const http::Response& response, std::string_view what) {
    // A body that cannot be read gets only `what` as context; a body that is not the expected JSON
    // also gets "error decoding response body" beneath it.
    auto bytes = response.bytes();
    if (!bytes) return fail(std::move(bytes.error()).context(std::string(what)));
    auto record = json::read<T>(*bytes);
    if (!record) {
        return fail(std::move(record.error()).context("error decoding response body").context(std::string(what)));
    }
    return record;
}

// The error of an unsuccessful answer: "{what} ({status}): {body}", the body cut short.
Error status_error(std::string_view what, const http::Response& response) {
    // The body is shown as response.excerpt(), never in full.
    return Error(fmt::format("{} ({}): {}", what, http::status_text(response.status()), response.excerpt()));
}

// A one-member JSON object, written compact.
std::string json_object(std::string_view key, std::string_view value) {
    // append_string quotes and escapes both parts, so json_object("deviceCode", "abc") gives
    // {"deviceCode":"abc"}.
    std::string out = "{";
    json::append_string(out, key);
    out += ':';
    json::append_string(out, value);
    return out + "}";
}

// The service's number of seconds as a wait, within what a wait can hold.
std::chrono::seconds seconds_of(uint64_t seconds) {
    // Values above the largest int64_t are clamped to it, so the cast below never turns a huge
    // wait into a negative one.
    const auto longest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return std::chrono::seconds(static_cast<int64_t>(std::min(seconds, longest)));
}

// The views point into the caller's strings, which must outlive them.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// Polls until the user approves; the service's access token, or the error that
// ended the wait.
Result<std::string> wait_for_approval(http::Client& client, const std::string& server, const DeviceCodeResponse& code,
                                      const clock::SleepFn& sleep, term::Output& out) {
    // The interval is fixed for the whole wait.
    const auto interval = seconds_of(code.interval.value_or(kDefaultInterval));
    const std::string url = server + "/api/auth/device/token";
    const std::string body = json_object("deviceCode", code.device_code);
    out.out("  Waiting for approval");
    out.flush();
    // The sleep comes first, so the first poll is made one interval after the code was issued.
    for (int turn = 0; turn < kMaxPolls; ++turn) {
        sleep(interval);
        out.out(".");
        out.flush();
        // A poll that fails in any other way than by passing a bound is simply made
        // again on the next turn.
        auto answer = client.post_json(url, body, {}, limits());
        // Passing a bound ends the wait at once, after closing the dot line.
        if (!answer && http::passed_a_bound(answer.error())) {
            out.out("\n");
            return fail(std::move(answer.error()).context("Failed to poll for approval"));
        }
        // A failed request, an unreadable body or a body that is not a TokenResponse each use up a
        // turn and are retried. The status code is not checked, so an error member is read from
        // any answer.
        if (!answer) continue;
        auto bytes = answer->bytes();
        if (!bytes) continue;
        auto reply = json::read<TokenResponse>(*bytes);
        if (!reply) continue;
        if (reply->access_token) {
            out.out(" {}\n", style::green("approved!"));
            return std::move(*reply->access_token);
        }
        // No error member and no token counts as pending, as authorization_pending does.
        if (!reply->error || *reply->error == "authorization_pending") continue;
        if (*reply->error == "slow_down") {
            // With the default interval this gives 5 + 5 = 10 seconds before the next poll.
            sleep(seconds_of(kSlowDownExtra));
            continue;
        }
        // Ends the dot line before the error is reported.
        out.out("\n");
        if (*reply->error == "expired_token") return fail("Device code expired. Run `fenwix login` again.");
        if (*reply->error == "access_denied") return fail("Authorization denied by user.");
        return fail(fmt::format("Unexpected error: {}", *reply->error));
    }
    // Reached after all 360 turns ended pending.
    return fail("Timed out waiting for approval");
}

// The Figma token the service holds for the approved user.
Result<FigmaTokenResponse> fetch_figma_token(http::Client& client, const std::string& server,
                                             const std::string& access_token) {
    const http::Header auth{"Authorization", "Bearer " + access_token, true};
    // The bearer header is the only header sent.
    auto answer = client.get(server + "/api/device/figma-token", {&auth, 1}, limits());
    if (!answer) return fail(std::move(answer.error()).context("Failed to fetch Figma token"));
    // A reachable service that answers with a failure status is reported with its status and body
    // excerpt.
    if (!answer->is_success()) return fail(status_error("Failed to get Figma token", *answer));
    auto reply = decode<FigmaTokenResponse>(*answer, "Failed to parse Figma token response");
    if (!reply) return reply;
    // An error member fails the fetch even when a token is also present.
    if (reply->error) return fail(fmt::format("Figma token error: {}", *reply->error));
    // After this check the caller can dereference figma_access_token.
    if (!reply->figma_access_token) return fail("No Figma access token in response");
    return reply;
}

}  // namespace

Result<> run_device_login(std::optional<std::string> account_name, std::string server, const clock::SleepFn& sleep,
                          term::Output& out) {
    http::Client client;
    auto config = config::GlobalConfig::load();
    if (!config) return fail(std::move(config.error()));

    // Only the greeting goes to `out` before the service is tried.
    out.out("{} {}\n\n", style::bold("Authenticating with"), cli::kSignInDomain);
    auto started =
        client.post_json(server + "/api/auth/device/code", json_object("clientId", "fenwix-cli"), {}, limits());
    // A service that answers past a bound was reached: no fallback then.
    if (!started && http::passed_a_bound(started.error())) {
        return fail(std::move(started.error()).context("Failed to get device code"));
    }
    // The fallback prompt prints to the process console rather than to `out`.
    if (!started) {
        out.out("  {} Could not reach {}\n", style::yellow("Note:"), server);
        out.out("  Falling back to manual Figma PAT entry.\n\n");
        return run_pat_login(std::move(account_name));
    }
    // A service that answered with a failure status was reached, so this fails instead of falling
    // back.
    if (!started->is_success()) return fail(status_error("Failed to get device code", *started));
    auto code = decode<DeviceCodeResponse>(*started, "Failed to parse device code response");
    if (!code) return fail(std::move(code.error()));

    // verificationUri is appended to `server` as is, so for server S, a verificationUri of /device
    // and user code C the address is S/device?code=C.
    const std::string url = fmt::format("{}{}?code={}", server, code->verification_uri, code->user_code);
    out.out("  Your code: {}\n", style::Style().cyan().bold()(code->user_code));
    out.out("\n");
    out.out("  Opening browser to {}\n", style::underline(url));
    out.out("  {}\n", style::dim("Approve the code in your browser to continue."));
    out.out("\n");
    // A browser that fails to open is not fatal: the warning goes to standard error and the
    // address is printed for the user to open.
    if (auto opened = browser::open_url(url); !opened) {
        out.err("  {} Could not open browser: {}\n", style::yellow("Warning:"), opened.error().message());
        out.out("  Open this URL manually: {}\n", url);
        out.out("\n");
    }

    auto access_token = wait_for_approval(client, server, *code, sleep, out);
    if (!access_token) return fail(std::move(access_token.error()));

    out.out("  Fetching Figma credentials... ");
    out.flush();
    auto figma = fetch_figma_token(client, server, *access_token);
    if (!figma) return fail(std::move(figma.error()));
    out.out("{}\n", style::green("done"));

    // A missing user gives empty email and name, which derive_account_slug then receives as
    // absent.
    const FigmaTokenUser user = figma->user.value_or(FigmaTokenUser{});
    config::Account account;
    account.name = account_name ? *account_name : config::derive_account_slug(view(user.email), view(user.name));
    account.figma_token = std::move(*figma->figma_access_token);
    account.auth_type = "oauth";
    // The service's access token is kept as the session token; the refresh token and expiry are
    // stored as the service gave them, absent when it gave none.
    account.session_token = std::move(*access_token);
    account.figma_refresh_token = std::move(figma->figma_refresh_token);
    account.figma_token_expires_at = std::move(figma->expires_at);
    account.user_email = user.email;
    account.user_name = user.name;
    const std::string name = config->upsert_account(std::move(account));
    if (auto saved = config->save(); !saved) return saved;
    auto path = config::GlobalConfig::path();
    if (!path) return fail(std::move(path.error()));

    // Email first, then name, then "unknown".
    const std::string who = user.email ? *user.email : user.name ? *user.name : "unknown";
    out.out("\n");
    out.out("  {} Authenticated as {}\n", style::Style().green().bold()("Done!"), style::Style().white().bold()(who));
    out.out("  Account: {}\n", style::Style().cyan().bold()(name));
    out.out("  Credentials saved to {}\n", path->string());
    return {};
}

}  // namespace fenwix::commands::login
