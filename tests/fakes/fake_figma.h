// A fake of Figma's REST API on 127.0.0.1 (an ephemeral port), served from its own
// thread: a small in-memory document model plus scripted answers per path, and a
// record of every request it received.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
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
    // When set, the answer declares the whole body's length, sends only this many
    // bytes of it and closes the connection.
    std::optional<size_t> cut_after;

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
    // The answer closes the connection after it is sent.
    Reply&& closing() &&;
};

// A request as the fake received it.
struct RecordedRequest {
    std::string method;
    std::string path;   // raw, before any "?"
    std::string query;  // raw, after the "?"; empty when there is none
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // as received, sorted by name
    int remote_port = -1;  // the client's port: equal ports mean a reused connection
    // When the request arrived and when its answer was ready (after any latency).
    std::chrono::steady_clock::time_point received{};
    std::chrono::steady_clock::time_point answered{};

    // The first header of that name (any case), or nullopt.
    std::optional<std::string> header(std::string_view name) const;
    // The header names, lower-cased, in the order received.
    std::vector<std::string> header_names() const;
};

// The document model: pages with their top-level layers, each layer with its subtree.
struct FakeNode {
    FakeNode() = default;
    FakeNode(std::string id, std::string name, std::string type = "FRAME", std::vector<FakeNode> children = {},
             std::string extra = {})
        : id(std::move(id)),
          name(std::move(name)),
          type(std::move(type)),
          extra(std::move(extra)),
          children(std::move(children)) {}

    std::string id;
    std::string name;
    std::string type = "FRAME";
    // Further members of the node object as raw JSON text, without braces, e.g.
    // R"("absoluteBoundingBox":{"x":0,"y":0,"width":1440,"height":900})".
    std::string extra;
    std::vector<FakeNode> children;
};

struct FakePage {
    std::string id;
    std::string name;
    std::vector<FakeNode> children;
};

struct FakeDocument {
    std::string key = "FILEKEY";
    std::string name = "Test File";
    std::string last_modified = "2024-05-01T10:00:00Z";
    std::string version = "1234567890";
    std::vector<FakePage> pages;
    // Image fills: image reference to the bytes of its source image.
    std::map<std::string, std::string> image_fills;
};

struct FakeUser {
    std::string id = "1234";
    std::string email = "ada@example.com";
    std::string handle = "Ada Lovelace";
};

class FakeFigma {
public:
    // Starts serving at once; answers from the model until something is scripted.
    FakeFigma();
    // Stops the server and waits for its thread.
    ~FakeFigma();
    FakeFigma(const FakeFigma&) = delete;
    FakeFigma& operator=(const FakeFigma&) = delete;

    // Stops serving now: later connections are refused.
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT".
    std::string origin() const;
    // "http://127.0.0.1:PORT/v1", for FigmaClient::set_api_base and Sandbox::set_api_base.
    std::string api_base() const;

    // Scripted answers for `path` (no query): queued ones are used once each, in
    // order; when the queue is empty, the standing one set by set_reply, if any;
    // then the model.
    void enqueue(const std::string& path, Reply reply);
    void set_reply(const std::string& path, Reply reply);
    // Answers `path` with a file of the real Figma answers (relative to fixtures_dir()).
    void serve_fixture(const std::string& path, const std::filesystem::path& fixture);

    void set_document(FakeDocument document);
    void set_user(FakeUser user);
    // When set, API requests (under /v1) must carry this token, in X-Figma-Token or
    // as a bearer token; others get 403.
    void require_token(std::string token);
    // Bytes served at /img/<name>.
    void set_image(const std::string& name, std::string bytes);
    // Every answer waits this long before it is sent (a real network's round trip).
    void set_latency(std::chrono::milliseconds latency);
    // Called on the server's thread as each request arrives, before it is answered
    // (a test looks at the disk between two requests this way).
    void on_request(std::function<void(const RecordedRequest&)> observer);

    // The address of the image served at /img/<name>.
    std::string image_url(const std::string& name) const;
    // The bytes the model serves for a render of `id` at `scale` (as sent in the query).
    static std::string render_bytes(const std::string& id, const std::string& scale);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests_to(std::string_view path) const;

private:
    struct Server;
    Reply answer(const RecordedRequest& request);
    Reply model_answer(const RecordedRequest& request);

    std::unique_ptr<Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<Reply>> queued_;
    std::map<std::string, Reply> standing_;
    std::vector<RecordedRequest> requests_;
    FakeDocument document_;
    FakeUser user_;
    std::optional<std::string> required_token_;
    std::map<std::string, std::string> images_;
    std::chrono::milliseconds latency_{0};
    std::function<void(const RecordedRequest&)> observer_;
};

// The document of a real Figma file answer (GET /v1/files/:key at any depth): its
// pages and layers as model nodes, every other member of a layer kept as raw JSON,
// and bytes of their own for the reference of each image fill.
FakeDocument figma_file_document(const std::string& file_json, std::string key = "FILEKEY");

// The file answer the model gives for the document (GET /v1/files/:key), cut at
// `depth` levels below the document when given; tests script odd answers from it.
std::string file_json(const FakeDocument& document, std::optional<int> depth = std::nullopt);

// One layer tree of a real or crafted answer as a model node (see figma_file_document).
FakeNode figma_node(const std::string& node_json);

// A JSON string literal for `text` (quotes included), for building bodies.
std::string json_quote(std::string_view text);

// The JSON of a node with its whole subtree (`depth` levels of children when given).
std::string node_json(const FakeNode& node, std::optional<int> depth = std::nullopt);

}  // namespace fenwix::testing
