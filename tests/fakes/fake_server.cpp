#include "fakes/fake_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>
#include <httplib.h>

namespace fenwix::testing {
namespace {

// Each byte goes through unsigned char because std::tolower on a negative char is undefined, and
// non-ASCII bytes can reach it from header names.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

Reply Reply::json(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::error(int status, std::string body) { return json(std::move(body), status); }

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.content_type = "text/plain";
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::bytes(std::string body, std::string content_type) {
    Reply r;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

Reply Reply::cut_short(int status, std::string body, size_t sent) {
    Reply r = json(std::move(body), status);
    r.cut_after = sent;
    return r;
}

// cut_after equals the body size, so all of body is sent under the declared length; e.g. length
// 100 with a 10-byte body writes 10 bytes and then ends the response.
Reply Reply::announcing(size_t length, std::string body, int status) {
    Reply r = json(std::move(body), status);
    r.cut_after = r.body.size();
    r.announced = length;
    return r;
}

// every is set even when it is zero, and the handler tests only whether it is present, so a zero
// interval still streams, just without sleeping.
Reply Reply::endless(std::string piece, std::chrono::milliseconds every, int status, std::string content_type) {
    Reply r = json(std::move(piece), status);
    r.content_type = std::move(content_type);
    r.every = every;
    return r;
}

// Callable only on an rvalue, so it chains onto a factory result such as
// Reply::json(...).delayed(...). The returned reference must be moved into a Reply before that
// temporary ends.
Reply&& Reply::delayed(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

Reply&& Reply::closing() && {
    headers.emplace_back("Connection", "close");
    return std::move(*this);
}

// Scans in stored order, comparing lower-cased names, so the first of repeated headers wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    std::string want = lower(name);
    for (const auto& [k, v] : headers) {
        if (lower(k) == want) return v;
    }
    return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(lower(h.first));
    return out;
}

std::string json_quote(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20)
            out += fmt::format("\\u{:04x}", c);
        else
            out += ch;
    }
    return out + "\"";
}

// Keeps httplib behind a pointer, so the header does not have to include it.
struct ScriptedServer::Http {
    httplib::Server server;
};

ScriptedServer::ScriptedServer(Fallback fallback) : fallback_(std::move(fallback)), http_(std::make_unique<Http>()) {
    auto& http = http_->server;
    // Connections stay open for up to 1000 requests and one idle second. This is what lets a
    // repeated remote_port show that a client reused a connection.
    http.set_keep_alive_max_count(1000);
    http.set_keep_alive_timeout(1);
    http.set_tcp_nodelay(true);
    // Enough workers for a client's downloads side by side beside its idle connections
    // (each open connection holds one), as a real image host has.
    http.new_task_queue = [] { return new httplib::ThreadPool(64); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.received = std::chrono::steady_clock::now();
        rec.method = req.method;
        size_t q = req.target.find('?');
        rec.path = req.target.substr(0, q);
        rec.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        rec.body = req.body;
        rec.remote_port = req.remote_port;
        for (const auto& [k, v] : req.headers) {
            // httplib puts the socket addresses among the headers; the client never sent them, so
            // they stay out of the record.
            if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
            rec.headers.emplace_back(k, v);
        }
        std::chrono::milliseconds latency;
        std::function<void(const RecordedRequest&)> observer;
        {
            // Latency and observer are copied under the lock, so a test that changes them
            // mid-request cannot race. The observer then runs outside the lock and may call back
            // into the server.
            std::lock_guard lock(mutex_);
            latency = latency_;
            observer = observer_;
            // e.g. three overlapping requests raise at_once_ to 3 and keep most_at_once_ at 3
            // after they end.
            most_at_once_ = std::max(most_at_once_, ++at_once_);
        }
        // The guard lowers at_once_ on every exit, including an exception thrown by the observer
        // or the fallback.
        struct Leaving {
            ScriptedServer& server;
            ~Leaving() {
                std::lock_guard lock(server.mutex_);
                --server.at_once_;
            }
        } leaving{*this};
        if (observer) observer(rec);
        Reply reply = answer(rec);
        size_t index;
        {
            std::lock_guard lock(mutex_);
            // The record is appended before the wait, so requests() shows it with answered unset
            // during the delay. The index stays valid because requests_ only grows.
            index = requests_.size();
            requests_.push_back(std::move(rec));
        }
        // The two waits add: 50 ms of latency and a 20 ms reply delay hold the answer for 70 ms.
        if (auto wait = latency + reply.delay; wait.count() > 0) std::this_thread::sleep_for(wait);
        {
            std::lock_guard lock(mutex_);
            requests_[index].answered = std::chrono::steady_clock::now();
        }
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        // every takes precedence over cut_after. Each body is moved into a shared_ptr because the
        // provider lambda is copied and called after this handler returns.
        if (reply.every) {
            auto piece = std::make_shared<std::string>(std::move(reply.body));
            res.set_chunked_content_provider(reply.content_type,
                                             [this, piece, every = *reply.every](size_t, httplib::DataSink& sink) {
                                                 // Checked before each piece, so stop() ends a stream
                                                 // within one interval; returning false ends the
                                                 // response.
                                                 if (stopping_) return false;
                                                 if (!sink.write(piece->data(), piece->size())) return false;
                                                 if (every.count() > 0) std::this_thread::sleep_for(every);
                                                 return true;
                                             });
        } else if (reply.cut_after) {
            auto body = std::make_shared<std::string>(std::move(reply.body));
            // Clamped to the body, so a cut_after past its end sends the whole body. The single
            // write is followed by false, which ends the response at the bytes sent.
            size_t sent = std::min(*reply.cut_after, body->size());
            res.set_content_provider(reply.announced.value_or(body->size()), reply.content_type,
                                     [body, sent](size_t, size_t, httplib::DataSink& sink) {
                                         if (sent) sink.write(body->data(), sent);
                                         return false;
                                     });
        } else {
            res.set_content(reply.body, reply.content_type);
        }
    };
    // Both patterns match every path, so all GET and POST requests reach the one handler.
    http.Get(".*", handler);
    http.Post(".*", handler);
    // The system picks a free port; a result of zero or less means the bind failed.
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server: cannot bind");
    thread_ = std::thread([this] { http_->server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    while (!http_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptedServer::~ScriptedServer() { stop(); }

// stopping_ is set before server.stop(), so chunked providers that are still streaming end. The
// join then waits for listen_after_bind to return.
void ScriptedServer::stop() {
    stopping_ = true;
    http_->server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string ScriptedServer::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

void ScriptedServer::set_latency(std::chrono::milliseconds latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void ScriptedServer::on_request(std::function<void(const RecordedRequest&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void ScriptedServer::enqueue(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    queued_[path].push_back(std::move(reply));
}

void ScriptedServer::set_reply(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    standing_[path] = std::move(reply);
}

// Returns a copy, so the caller reads it while requests keep arriving.
std::vector<RecordedRequest> ScriptedServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptedServer::most_at_once() const {
    std::lock_guard lock(mutex_);
    return most_at_once_;
}

// Compares the path exactly; the query is not part of it.
std::vector<RecordedRequest> ScriptedServer::requests_to(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedRequest> out;
    for (const auto& r : requests_) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

// A queued reply is taken from the front and removed, while a standing reply is copied so it
// answers again. An emptied queue falls through to the standing reply. The fallback runs outside
// the lock, so it may be slow or lock state of its own.
Reply ScriptedServer::answer(const RecordedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = queued_.find(request.path); it != queued_.end() && !it->second.empty()) {
            Reply r = std::move(it->second.front());
            it->second.pop_front();
            return r;
        }
        if (auto it = standing_.find(request.path); it != standing_.end()) return it->second;
    }
    return fallback_(request);
}

}  // namespace fenwix::testing
