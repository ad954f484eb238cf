// A small HTTP(S) client over libcurl: GET and JSON POST, bodies read whole,
// redirects followed by hand so that credentials never leave their origin; single
// requests that are waited for, and queues of GETs run side by side on the calling
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace fenwix::http {

// The registered reason phrase of a status (IANA registry), or empty when unregistered.
std::string_view reason_phrase(int status);

// The status as shown to users: "500 Internal Server Error", "599 <unknown status code>".
std::string status_text(int status);

struct Header {
    std::string name;
    std::string value;
    // A credential is sent only to the origin (scheme, host and port) of the first
    // request; a redirect elsewhere drops it for the rest of the chain.
    bool credential = false;
};

// True when the value may be sent in a header: no control character but tab.
bool valid_header_value(std::string_view value);

// Bounds on one request, its redirects included; zero means no bound. A request that
// passes one fails as a whole, even when its status and headers had arrived.
struct Limits {
    // From the start of the request to the last byte of the answer, counting the time
    // a caller waits on the client: a queued transfer stands still while its caller is
    // elsewhere, so what arrived for it then is never late.
    std::chrono::milliseconds deadline{0};
    // Bytes of one answer's body: a larger announced length is refused at once, and
    // a body that grows past it is cut off without keeping more.
    size_t max_body = 0;
};

// `shipped`, or in a build with test hooks its deadline replaced by
// FENWIX_DEADLINE_SECONDS (a decimal number) and its body bound by
// FENWIX_BODY_LIMIT_BYTES, each when set (read once per process).
Limits with_test_hooks(Limits shipped);

// True when a request failed for passing a bound of its Limits, rather than for not
// reaching its server.
bool passed_a_bound(const Error& error);

// How many characters of an answer body a message shows.
inline constexpr size_t kExcerptChars = 1000;

// A body as a message shows it: its first `max_chars` characters (invalid UTF-8
// replaced by U+FFFD), then "… (N more bytes)" when bytes were left out.
std::string excerpt(std::string_view body, size_t max_chars = kExcerptChars);

// An answer whose status line and headers arrived. The body was read whole; when the
// transfer broke after the headers, reading the body gives that failure instead.
class Response {
public:
    Response(int status, std::string url, std::string body, std::optional<Error> body_error);

    int status() const { return status_; }
    bool is_success() const { return status_ >= 200 && status_ <= 299; }
    // The address that gave this answer (after redirects).
    const std::string& url() const { return url_; }

    // The body bytes, or "request or response body error" with the transfer's causes.
    Result<std::string> bytes() const&;
    // The same, the body moved out rather than copied, for an answer read once.
    Result<std::string> bytes() &&;
    // The body as text, invalid UTF-8 replaced by U+FFFD; same failure as bytes().
    Result<std::string> text() const;
    // The body as excerpt() shows it; empty when it could not be read.
    std::string excerpt() const;

private:
    int status_;
    std::string url_;
    std::string body_;
    std::optional<Error> body_error_;
};

// The proxy settings for one request, decided from the environment.
struct ProxyChoice {
    std::string proxy;     // empty: no proxy
    std::string no_proxy;  // hosts that bypass the proxy, in curl's list syntax
};

// Proxies for a request of `scheme` ("http" or "https"): none at all when
// REQUEST_METHOD is set; otherwise HTTP_PROXY or HTTPS_PROXY by scheme, falling back
// to ALL_PROXY, and NO_PROXY, each upper-case name first, then lower-case; empty
// values count as unset. `getenv` returns nullptr for an unset name.
ProxyChoice proxy_for(std::string_view scheme, const std::function<const char*(const char*)>& getenv);

// Where a redirect answered for `from` with the Location `location` leads.
struct RedirectTarget {
    std::string url;
    bool same_origin = false;  // same scheme, host and port as `from`
};

// Resolves a Location against the address that answered it. Fails with a sentence
// when it does not parse, leaves http and https, or goes from https to http while
// `with_credentials` (a token must never travel in clear text).
Result<RedirectTarget> plan_redirect(std::string_view from, std::string_view location, bool with_credentials);

// Ends the HTTP stack when a request started it; no request may follow. Does nothing
// in a process that made no request.
void shutdown();

struct Pool;

// One connection pool: requests made through one Client reuse its connections. Not
// for use from two threads at once. Creating it cannot fail and loads nothing: the
// first request of the process loads and starts the HTTP library, and when that
// fails the process ends with the run time's fatal report (runtime::fail_to_build).
class Client {
public:
    Client();
    ~Client();
    Client(Client&&) noexcept;
    Client& operator=(Client&&) noexcept;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // GET with exactly the given headers (plus Host). Fails with "builder error" when
    // the address or a header cannot be sent (nothing is sent then), with
    // "error sending request for url (…)" when no answer arrived, or with that or
    // "request or response body error" (before or after the headers) over the bound
    // of `limits` that the request passed.
    Result<Response> get(std::string_view url, std::span<const Header> headers = {}, const Limits& limits = {});

    // POST of a JSON document with "Content-Type: application/json"; errors as get().
    Result<Response> post_json(std::string_view url, std::string_view json, std::span<const Header> headers = {},
                               const Limits& limits = {});

private:
    friend class Queue;
    std::unique_ptr<Pool> pool_;
};

// GETs through one Client run side by side on the calling thread, their answers
// taken back in the order the addresses were added. A transfer starts only once it
// is among the `width` oldest not yet taken, so at most that many answers are held;
// each keeps the rules of Client::get: its own bounds from its own start, redirects
// followed by hand. The Client must outlive the queue; transfers still running when
// it goes are stopped.
class Queue {
public:
    // An empty queue of GETs with exactly the given headers (plus Host), each within
    // `limits`, at most `width` (at least one) at a time.
    Queue(Client& client, std::span<const Header> headers, const Limits& limits, size_t width);
    ~Queue();
    Queue(Queue&&) noexcept;
    Queue& operator=(Queue&&) noexcept;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Appends an address; nothing is sent before its turn comes.
    void add(std::string url);
    // How many addresses were added and not yet taken.
    size_t size() const;
    // The answer to the oldest address not yet taken, or the error Client::get gives
    // for it; waits for it while moving the others along. Fails with "no address
    // left in the queue" when none is.
    Result<Response> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fenwix::http
