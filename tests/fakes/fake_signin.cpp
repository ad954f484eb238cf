/*
 * Answers the sign-in routes from a model: the server's fallback is model_answer, which copies the
 * current grant under a lock and answers the code, token and token-exchange routes from it, and
 * any other path with 404. Replies scripted on the server take precedence over the model.
 */
#include "fakes/fake_signin.h"

#include <fmt/format.h>

namespace fenwix::testing {
namespace {

// A comma goes in only when the object already holds a member (size above 1). E.g. an unset email
// and a set name give {"name":...}.
void add_member(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value) return;
    if (out.size() > 1) out += ",";
    out += json_quote(key) + ":" + json_quote(*value);
}

}  // namespace

// server_ is the last member, so it starts serving only after mutex_ and grant_ exist.
FakeSignIn::FakeSignIn() : server_([this](const RecordedRequest& request) { return model_answer(request); }) {}

void FakeSignIn::set_grant(SignInGrant grant) {
    std::lock_guard lock(mutex_);
    grant_ = std::move(grant);
}

SignInGrant FakeSignIn::grant() const {
    std::lock_guard lock(mutex_);
    return grant_;
}

// interval is written only when set, and the default of 0 counts as set.
std::string FakeSignIn::code_json(const SignInGrant& g) {
    std::string out = fmt::format(R"({{"userCode":{},"deviceCode":{},"verificationUri":{},"expiresIn":900)",
                                  json_quote(g.user_code), json_quote(g.device_code), json_quote(g.verification_uri));
    if (g.interval) out += fmt::format(R"(,"interval":{})", *g.interval);
    return out + "}";
}

// The user object is always sent, as {} when both fields are unset, while unset token fields are
// left out.
std::string FakeSignIn::figma_token_json(const SignInGrant& g) {
    std::string user = "{";
    add_member(user, "email", g.email);
    add_member(user, "name", g.name);
    user += "}";
    std::string out = "{";
    add_member(out, "figmaAccessToken", g.figma_token);
    add_member(out, "figmaRefreshToken", g.refresh_token);
    add_member(out, "expiresAt", g.expires_at);
    return out + R"(,"user":)" + user + "}";
}

Reply FakeSignIn::model_answer(const RecordedRequest& request) const {
    SignInGrant g = grant();
    if (request.method == "POST" && request.path == kCodePath) return Reply::json(code_json(g));
    if (request.method == "POST" && request.path == kTokenPath) {
        // Accepts any body that contains the quoted device code anywhere; no field is parsed.
        if (request.body.find(json_quote(g.device_code)) == std::string::npos) {
            return Reply::error(400, R"({"error":"invalid_grant"})");
        }
        return Reply::json(fmt::format(R"({{"accessToken":{},"tokenType":"Bearer"}})", json_quote(g.access_token)));
    }
    if (request.method == "GET" && request.path == kFigmaTokenPath) {
        // A missing header compares unequal and so gets 401.
        if (request.header("Authorization") != "Bearer " + g.access_token) {
            return Reply::error(401, R"({"error":"unauthorized"})");
        }
        return Reply::json(figma_token_json(g));
    }
    return Reply::error(404, R"({"error":"not_found"})");
}

}  // namespace fenwix::testing
