// A fake of the sign-in service on 127.0.0.1 (an ephemeral port): the device-code
// grant of one user, answered from a small model unless a test scripts the routes,
// and a record of every request it received.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_server.h"

namespace fenwix::testing {

// What the model hands out. Optional members are left out of the answers when unset.
struct SignInGrant {
    std::string user_code = "WDJB-MJHT";
    std::string device_code = "device-code-7f3a";
    std::string verification_uri = "/device";
    std::optional<long long> interval = 0;
    std::string access_token = "session-token-51c2";
    std::string figma_token = "figma-oauth-token-9d0e";
    std::optional<std::string> refresh_token = "figma-refresh-token-44b1";
    std::optional<std::string> expires_at = "2030-01-01T00:00:00Z";
    std::optional<std::string> email = "grace@example.com";
    std::optional<std::string> name = "Grace Hopper";
};

class FakeSignIn {
public:
    static constexpr const char* kCodePath = "/api/auth/device/code";
    static constexpr const char* kTokenPath = "/api/auth/device/token";
    static constexpr const char* kFigmaTokenPath = "/api/device/figma-token";

    // Starts serving at once. The model: the code route hands out the grant's codes;
    // the token route approves a poll that carries the grant's device code (else
    // "invalid_grant", status 400); the Figma-token route answers a request bearing
    // the access token (else 401).
    FakeSignIn();
    FakeSignIn(const FakeSignIn&) = delete;
    FakeSignIn& operator=(const FakeSignIn&) = delete;

    // Stops serving now: later connections are refused.
    void stop() { server_.stop(); }

    // "http://127.0.0.1:PORT": the `login --server` value.
    std::string origin() const { return server_.origin(); }

    void set_grant(SignInGrant grant);
    SignInGrant grant() const;

    // Scripted answers per path, as ScriptedServer takes them.
    void enqueue(const std::string& path, Reply reply) { server_.enqueue(path, std::move(reply)); }
    void set_reply(const std::string& path, Reply reply) { server_.set_reply(path, std::move(reply)); }

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::vector<RecordedRequest> requests_to(std::string_view path) const { return server_.requests_to(path); }

    // The model's answers, for tests that script a sequence ending in them.
    static std::string code_json(const SignInGrant& grant);
    static std::string figma_token_json(const SignInGrant& grant);

private:
    Reply model_answer(const RecordedRequest& request) const;

    mutable std::mutex mutex_;
    SignInGrant grant_;
    ScriptedServer server_;  // last: stops before the model goes
};

}  // namespace fenwix::testing
