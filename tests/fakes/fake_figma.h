// A fake of Figma's REST API on 127.0.0.1 (an ephemeral port), served from its own
// thread: a small in-memory document model plus scripted answers per path, and a
// record of every request it received.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fakes/fake_server.h"

namespace fenwix::testing {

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

    int port() const { return server_.port(); }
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
    // The most requests that were being answered at one moment.
    size_t most_at_once() const { return server_.most_at_once(); }

private:
    Reply model_answer(const RecordedRequest& request);

    mutable std::mutex mutex_;
    FakeDocument document_;
    FakeUser user_;
    std::optional<std::string> required_token_;
    std::map<std::string, std::string> images_;
    // Last, so that it stops before the model it answers from goes.
    ScriptedServer server_;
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

// The JSON of a node with its whole subtree (`depth` levels of children when given).
std::string node_json(const FakeNode& node, std::optional<int> depth = std::nullopt);

}  // namespace fenwix::testing
