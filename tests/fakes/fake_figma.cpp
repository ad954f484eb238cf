/*
 * Serves a fake Figma REST API. The ScriptedServer calls model_answer for each request that has no
 * scripted reply, and model_answer builds JSON text by hand from document_, user_ and images_
 * while holding mutex_, because setters run on the test thread. figma_file_document and figma_node
 * turn real answers into model nodes, keeping unknown members as raw JSON in extra; file_json and
 * node_json write the model back out. Image lists and renders register bytes in images_ under
 * generated names, and /img/ serves those names. A client therefore has to ask for the list before
 * it can fetch the URLs.
 */
#include "fakes/fake_figma.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace fenwix::testing {
namespace {

// "%" followed by two hex digits becomes that byte; anything else, including a lone or cut-off "%"
// and "+", is copied unchanged. For example, "1%3A2" becomes "1:2".
std::string percent_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The decoded value of a query parameter, or nullopt.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
    // Walks the &-separated pairs and returns the decoded value of the first pair whose undecoded
    // key equals name. A key without "=" yields an empty value. For example, "ids=1%3A2&depth=2"
    // with depth gives "2".
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        if (pair.substr(0, eq) == name) return percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

// Always yields at least one item: "" gives {""} and "a,,b" gives {"a","","b"}. An ids query that
// is missing or empty is therefore answered with one null entry under "".
std::vector<std::string> split_commas(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        out.push_back(s.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// The decoded segments of a path, e.g. "files/K/nodes" -> {"files", "K", "nodes"}.
std::vector<std::string> path_segments(std::string_view path) {
    // The `<=` lets an empty path or a trailing slash yield a final empty segment. A leading slash
    // gives an empty first one.
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        out.push_back(percent_decode(path.substr(start, slash - start)));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Depth-first search, children before later siblings. Returns the first match as a pointer into
// `nodes`, valid while those vectors are left unchanged.
const FakeNode* find_node(const std::vector<FakeNode>& nodes, const std::string& id) {
    for (const auto& n : nodes) {
        if (n.id == id) return &n;
        if (const FakeNode* hit = find_node(n.children, id)) return hit;
    }
    return nullptr;
}

// A page is answered as a CANVAS node with a fixed background colour, carrying a copy of its
// children.
FakeNode page_as_node(const FakePage& page) {
    return FakeNode(page.id, page.name, "CANVAS", page.children, R"("backgroundColor":{"r":1,"g":1,"b":1,"a":1})");
}

// Members without braces, spliced into both the file answer and the nodes answer.
std::string file_metadata(const FakeDocument& doc) {
    return fmt::format(R"("name":{},"lastModified":{},"thumbnailUrl":"https://example.invalid/thumb.png","version":{},)"
                       R"("role":"owner","editorType":"figma","linkAccess":"view")",
                       json_quote(doc.name), json_quote(doc.last_modified), json_quote(doc.version));
}

std::string file_name_for(const std::string& prefix, const std::string& id) {
    std::string name = prefix + id;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '@') c = '-';
    }
    return name + ".png";
}

// A layer of a real answer as a model node; image fill references land in `fills`.
FakeNode node_from_json(const nlohmann::json& node, std::map<std::string, std::string>& fills) {
    FakeNode out;
    // Anything that isn't an object becomes an empty node.
    if (!node.is_object()) return out;
    auto text = [&](const char* key) {
        auto it = node.find(key);
        return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    out.id = text("id");
    out.name = text("name");
    out.type = text("type");
    // nlohmann::json's default object keeps keys sorted, so extra lists members alphabetically. An
    // array children becomes model children, while a children of another kind stays in extra.
    for (const auto& [key, value] : node.items()) {
        if (key == "id" || key == "name" || key == "type") continue;
        if (key == "children" && value.is_array()) {
            for (const auto& child : value) out.children.push_back(node_from_json(child, fills));
            continue;
        }
        // Fills are still copied into extra below; the image references are only collected on the
        // side.
        if (key == "fills" && value.is_array()) {
            for (const auto& fill : value) {
                if (fill.is_object() && fill.value("type", "") == "IMAGE" && fill.contains("imageRef") &&
                    fill["imageRef"].is_string()) {
                    std::string ref = fill["imageRef"].get<std::string>();
                    // emplace keeps the first bytes for a repeated reference, which are the same
                    // anyway since they derive from the reference.
                    fills.emplace(ref, "\x89PNG\r\n\x1a\nsource image " + ref);
                }
            }
        }
        if (!out.extra.empty()) out.extra += ",";
        out.extra += json_quote(key) + ":" + value.dump();
    }
    return out;
}

}  // namespace

// Throws nlohmann's parse error on bad JSON. Only each page's id, name and children are kept, and
// its other members are dropped.
FakeDocument figma_file_document(const std::string& file_json, std::string key) {
    nlohmann::json file = nlohmann::json::parse(file_json);
    FakeDocument doc;
    doc.key = std::move(key);
    doc.name = file.value("name", "");
    doc.last_modified = file.value("lastModified", "");
    doc.version = file.value("version", "");
    for (const auto& page : file["document"]["children"]) {
        FakeNode node = node_from_json(page, doc.image_fills);
        doc.pages.push_back(FakePage{node.id, node.name, std::move(node.children)});
    }
    return doc;
}

// Depth counts levels below the document. For example, depth 1 lists the pages with no "children"
// key on them, since node_json omits the key at depth 0.
std::string file_json(const FakeDocument& doc, std::optional<int> depth) {
    FakeNode root("0:0", "Document", "DOCUMENT");
    for (const auto& page : doc.pages) root.children.push_back(page_as_node(page));
    return fmt::format(R"({{"document":{},"components":{{}},"componentSets":{{}},"schemaVersion":0,)"
                       R"("styles":{{}},{}}})",
                       node_json(root, depth), file_metadata(doc));
}

// Image references found here go into a local map and are dropped.
FakeNode figma_node(const std::string& node_json) {
    std::map<std::string, std::string> fills;
    return node_from_json(nlohmann::json::parse(node_json), fills);
}

// A depth of zero omits "children" entirely, even for a FRAME. Otherwise FRAME, CANVAS and
// DOCUMENT always get a "children" array, possibly empty, and other types get one only when they
// have children. Each level passes depth minus one.
std::string node_json(const FakeNode& node, std::optional<int> depth) {
    std::string out = fmt::format(R"({{"id":{},"name":{},"type":{})", json_quote(node.id), json_quote(node.name),
                                  json_quote(node.type));
    if (!node.extra.empty()) out += "," + node.extra;
    bool show_children = !depth || *depth > 0;
    bool always_has_children = node.type == "FRAME" || node.type == "CANVAS" || node.type == "DOCUMENT";
    if (show_children && (!node.children.empty() || always_has_children)) {
        out += ",\"children\":[";
        for (size_t i = 0; i < node.children.size(); ++i) {
            if (i) out += ",";
            out += node_json(node.children[i], depth ? std::optional<int>(*depth - 1) : std::nullopt);
        }
        out += "]";
    }
    return out + "}";
}

// The server thread calls model_answer on this object for every request that has no scripted
// reply.
FakeFigma::FakeFigma() : server_([this](const RecordedRequest& request) { return model_answer(request); }) {}

FakeFigma::~FakeFigma() { stop(); }

void FakeFigma::stop() { server_.stop(); }

std::string FakeFigma::origin() const { return server_.origin(); }

std::string FakeFigma::api_base() const { return origin() + "/v1"; }

void FakeFigma::enqueue(const std::string& path, Reply reply) { server_.enqueue(path, std::move(reply)); }

void FakeFigma::set_reply(const std::string& path, Reply reply) { server_.set_reply(path, std::move(reply)); }

// A fixture that is empty is treated like one that can't be read.
void FakeFigma::serve_fixture(const std::string& path, const std::filesystem::path& fixture) {
    std::string body = slurp(fixtures_dir() / fixture);
    if (body.empty()) throw std::runtime_error("fake Figma API: cannot read fixture " + fixture.string());
    set_reply(path, Reply::json(std::move(body)));
}

// The setters lock because model_answer reads the same members on the server's thread.
void FakeFigma::set_document(FakeDocument document) {
    std::lock_guard lock(mutex_);
    document_ = std::move(document);
}

void FakeFigma::set_user(FakeUser user) {
    std::lock_guard lock(mutex_);
    user_ = std::move(user);
}

void FakeFigma::require_token(std::string token) {
    std::lock_guard lock(mutex_);
    required_token_ = std::move(token);
}

void FakeFigma::set_image(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    images_[name] = std::move(bytes);
}

void FakeFigma::set_latency(std::chrono::milliseconds latency) { server_.set_latency(latency); }

void FakeFigma::on_request(std::function<void(const RecordedRequest&)> observer) {
    server_.on_request(std::move(observer));
}

std::string FakeFigma::image_url(const std::string& name) const { return origin() + "/img/" + name; }

// Derived from id and scale alone, so a test can rebuild the bytes a client should have saved.
std::string FakeFigma::render_bytes(const std::string& id, const std::string& scale) {
    return fmt::format("\x89PNG\r\n\x1a\nrender of {} at scale {}", id, scale);
}

std::vector<RecordedRequest> FakeFigma::requests() const { return server_.requests(); }

std::vector<RecordedRequest> FakeFigma::requests_to(std::string_view path) const { return server_.requests_to(path); }

Reply FakeFigma::model_answer(const RecordedRequest& request) {
    static const std::string not_found = R"({"status":404,"err":"Not found"})";
    std::lock_guard lock(mutex_);
    // /img/ is handled before the token check, so image downloads need no token.
    if (request.path.starts_with("/img/")) {
        auto it = images_.find(percent_decode(request.path.substr(5)));
        if (it == images_.end()) return Reply::error(404, "<Error><Code>NoSuchKey</Code></Error>");
        return Reply::bytes(it->second);
    }
    if (!request.path.starts_with("/v1/")) return Reply::error(404, not_found);
    if (required_token_) {
        auto pat = request.header("X-Figma-Token");
        auto bearer = request.header("Authorization");
        if (pat != *required_token_ && bearer != "Bearer " + *required_token_) {
            return Reply::error(403, R"({"status":403,"err":"Invalid token"})");
        }
    }

    // substr(4) removes "/v1/", leaving for example {"files","K","nodes"}.
    std::vector<std::string> p = path_segments(std::string_view(request.path).substr(4));
    const FakeDocument& doc = document_;
    if (p.size() == 1 && p[0] == "me") {
        return Reply::json(
            fmt::format(R"({{"id":{},"email":{},"handle":{},"img_url":"https://example.invalid/a.png"}})",
                        json_quote(user_.id), json_quote(user_.email), json_quote(user_.handle)));
    }
    bool files = p.size() >= 2 && p[0] == "files";
    bool images = p.size() == 2 && p[0] == "images";
    // When only one segment is present, files and images are both false, so p[1] is never read.
    if ((!files && !images) || p[1] != doc.key) return Reply::error(404, not_found);

    if (files && p.size() == 2) {
        std::optional<int> depth;
        if (auto d = query_param(request.query, "depth")) depth = std::stoi(*d);
        return Reply::json(file_json(doc, depth));
    }
    // Each requested id is looked up in every page. A page id gives the page as a CANVAS node and
    // takes precedence over a layer found in an earlier page. Otherwise the first layer found
    // wins, and an unknown id gives null. Entries keep the request's order.
    if (files && p.size() == 3 && p[2] == "nodes") {
        std::string nodes;
        for (const auto& id : split_commas(query_param(request.query, "ids").value_or(""))) {
            const FakeNode* hit = nullptr;
            std::optional<FakeNode> page;
            for (const auto& pg : doc.pages) {
                if (pg.id == id)
                    page = page_as_node(pg);
                else if (!hit)
                    hit = find_node(pg.children, id);
            }
            if (page) hit = &*page;
            if (!nodes.empty()) nodes += ",";
            nodes += json_quote(id) + ":";
            nodes += hit ? fmt::format(R"({{"document":{},"components":{{}},"componentSets":{{}},"schemaVersion":0,)"
                                       R"("styles":{{}}}})",
                                       node_json(*hit))
                         : "null";
        }
        return Reply::json(fmt::format(R"({{{},"nodes":{{{}}}}})", file_metadata(doc), nodes));
    }
    // Lists every image fill of the document whatever the query says. Each call registers the
    // bytes again under "fill-<ref>.png".
    if (files && p.size() == 3 && p[2] == "images") {
        std::string entries;
        for (const auto& [ref, bytes] : doc.image_fills) {
            std::string name = file_name_for("fill-", ref);
            images_[name] = bytes;
            if (!entries.empty()) entries += ",";
            entries += json_quote(ref) + ":" + json_quote(image_url(name));
        }
        return Reply::json(
            fmt::format(R"({{"error":false,"status":200,"meta":{{"images":{{{}}}}},"i18n":null}})", entries));
    }
    // Scale defaults to "1". Each known id gets bytes registered under a name built from id and
    // scale, so two scales give two files; unknown ids get null.
    if (images) {
        std::string scale = query_param(request.query, "scale").value_or("1");
        std::string entries;
        for (const auto& id : split_commas(query_param(request.query, "ids").value_or(""))) {
            bool known = false;
            for (const auto& pg : doc.pages) known = known || pg.id == id || find_node(pg.children, id);
            if (!entries.empty()) entries += ",";
            entries += json_quote(id) + ":";
            if (known) {
                std::string name = file_name_for("render-", id + "@" + scale);
                images_[name] = render_bytes(id, scale);
                entries += json_quote(image_url(name));
            } else {
                entries += "null";
            }
        }
        return Reply::json(fmt::format(R"({{"err":null,"images":{{{}}}}})", entries));
    }
    return Reply::error(404, not_found);
}

}  // namespace fenwix::testing
