// What the fake servers share: scripted answers, the record of requests, and a
// cpp-httplib server on 127.0.0.1 (an ephemeral port) served from its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fenwix::testing {

// One scripted answer.
struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the answer declares the whole body's length (or `announced`), sends
    // only this many bytes of it and closes the connection.
    std::optional<size_t> cut_after;
    std::optional<size_t> announced;
    // When set, the body never ends: `body` sent again and again without a declared
    // length, one piece every `every`, until the client goes.
    std::optional<std::chrono::milliseconds> every;
    // The answer is sent only after this wait (a slow network).
    std::chrono::milliseconds delay{0};

    // A JSON body with the given status.
    static Reply json(std::string body, int status = 200);
    // An unsuccessful status with a plain body (JSON content type, as Figma sends).
    static Reply error(int status, std::string body);
    // A redirect to `location`.
    static Reply redirect(std::string location, int status = 302);
    // Raw bytes, e.g. an image.
    static Reply bytes(std::string body, std::string content_type = "image/png");
    // Declares `body` whole but sends only its first `sent` bytes, then closes.
    static Reply cut_short(int status, std::string body, size_t sent);
    // Declares a body of `length` bytes but sends only `body`, then closes.
    static Reply announcing(size_t length, std::string body = {}, int status = 200);
    // A body without end: `piece` again and again, one every `every` (none: at once).
    static Reply endless(std::string piece, std::chrono::milliseconds every = {}, int status = 200,
                         std::string content_type = "application/json");
    // The answer closes the connection after it is sent.
    Reply&& closing() &&;
    // The answer waits this long before it is sent.
    Reply&& delayed(std::chrono::milliseconds wait) &&;
};

// A request as the fake received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // raw, before any "?"
    std::string query;  // raw, after the "?"; empty when there is none
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, sorted by name
    int remote_port = -1;  // the client's port: equal ports mean a reused connection
    // When the request arrived and when its answer was ready (after any latency);
    // `answered` is unset while the answer is still being held back.
    std::chrono::steady_clock::time_point received{};
    std::chrono::steady_clock::time_point answered{};

    // The first header of that name (any case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    // The header names, lower-cased, in the order received.
    std::vector<std::string> header_names() const;
};

// Serves GET and POST on every path: a queued answer for the path (each used once,
// in order), else the standing one, else the fallback. Every request is recorded.
class ScriptedServer {
public:
    using Fallback = std::function<Reply(const RecordedRequest&)>;

    // Starts serving at once. `fallback` answers whatever is not scripted; it runs on
    // the server's thread and must outlive the server.
    explicit ScriptedServer(Fallback fallback);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Stops serving now: later connections are refused.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT".
    std::string origin() const;

    void enqueue(const std::string& path, Reply reply);
    void set_reply(const std::string& path, Reply reply);
    // Every answer waits this long before it is sent (a slow network), on top of
    // the reply's own delay.
    void set_latency(std::chrono::milliseconds latency);
    // Called on the server's thread as each request arrives, before it is answered.
    void on_request(std::function<void(const RecordedRequest&)> observer);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    // The most requests that were being answered at one moment.
    size_t most_at_once() const;

private:
    struct Http;
    Reply answer(const RecordedRequest& request);

    Fallback fallback_;
    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> queued_;
    std::map<std::string, Reply> standing_;
    std::vector<RecordedRequest> requests_;
    std::chrono::milliseconds latency_{0};
    size_t at_once_ = 0;
    size_t most_at_once_ = 0;
    std::function<void(const RecordedRequest&)> observer_;
    std::atomic<bool> stopping_{false};  // ends the endless bodies
    std::unique_ptr<Http> http_;
    std::thread thread_;
    int port_ = 0;
};

// A JSON string literal for `text` (quotes included), for building bodies.
std::string json_quote(std::string_view text);

}  // namespace fenwix::testing
