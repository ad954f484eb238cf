#include "support/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <utility>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/runtime.h"
#include "support/shared_library.h"
#include "support/unicode.h"

namespace fenwix::http {
namespace {

constexpr int kMaxRedirects = 10;
constexpr long kConnectTimeoutSeconds = 30;
// A transfer that moves no byte for this long is given up: a hung peer must not
// hang the command for ever.
constexpr long kStallSeconds = 120;

struct Phrase {
    int status;
    const char* text;
};

// The IANA HTTP status code registry; "(Unused)" entries (306, 418) have no phrase.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// libcurl's functions, opened at the first request rather than linked: loading the
// library and its thirty dependencies costs more than the rest of a command that
// stays offline.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_global_cleanup) global_cleanup = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) url_cleanup = nullptr;
    decltype(&curl_url_get) url_get = nullptr;
    decltype(&curl_url_set) url_set = nullptr;
    decltype(&curl_url_strerror) url_strerror = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_strerror) multi_strerror = nullptr;
};

std::string curl_library_name() {
#if FENWIX_TEST_HOOKS
    // Lets tests see what a missing or broken library does to a request.
    if (const char* name = std::getenv("FENWIX_CURL_LIBRARY")) return name;
#endif
    return FENWIX_CURL_SONAME;
}

Result<Curl> open_curl() {
    auto library = shared_library::open(curl_library_name());
    if (!library) return fail(std::move(library.error()));
    Curl c;
    using shared_library::bind;
    void* l = *library;
    for (Result<> bound : {bind(l, "curl_global_init", c.global_init),
                           bind(l, "curl_global_cleanup", c.global_cleanup),
                           bind(l, "curl_easy_init", c.easy_init),
                           bind(l, "curl_easy_setopt", c.easy_setopt),
                           bind(l, "curl_easy_cleanup", c.easy_cleanup),
                           bind(l, "curl_easy_strerror", c.easy_strerror),
                           bind(l, "curl_slist_append", c.slist_append),
                           bind(l, "curl_slist_free_all", c.slist_free_all),
                           bind(l, "curl_url", c.url),
                           bind(l, "curl_url_cleanup", c.url_cleanup),
                           bind(l, "curl_url_get", c.url_get),
                           bind(l, "curl_url_set", c.url_set),
                           bind(l, "curl_url_strerror", c.url_strerror),
                           bind(l, "curl_free", c.free),
                           bind(l, "curl_multi_init", c.multi_init),
                           bind(l, "curl_multi_cleanup", c.multi_cleanup),
                           bind(l, "curl_multi_add_handle", c.multi_add_handle),
                           bind(l, "curl_multi_remove_handle", c.multi_remove_handle),
                           bind(l, "curl_multi_perform", c.multi_perform),
                           bind(l, "curl_multi_poll", c.multi_poll),
                           bind(l, "curl_multi_info_read", c.multi_info_read),
                           bind(l, "curl_multi_strerror", c.multi_strerror)}) {
        if (!bound) return fail(std::move(bound.error()));
    }
    return c;
}

bool g_started = false;

// The HTTP stack, loaded and started by the first request of the process. Without
// it no request can be made at all, so a failure here is the run time's fatal one.
const Curl& curl() {
    static const Curl c = [] {
        auto opened = open_curl();
        if (!opened) runtime::fail_to_build(fmt::format("cannot load the HTTP library: {}", opened.error().message()));
        if (CURLcode rc = opened->global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
            runtime::fail_to_build(fmt::format("{} (code {})", opened->easy_strerror(rc), static_cast<int>(rc)));
        }
        g_started = true;
        return *opened;
    }();
    return c;
}

bool is_token_char(unsigned char c) { return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr; }

bool valid_header_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c != '\0' && is_token_char(static_cast<unsigned char>(c));
    });
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// An error of the given first level over libcurl's own texts.
Error curl_error(std::string first_level, CURLcode code, const char* detail) {
    std::string text = curl().easy_strerror(code);
    if (detail && *detail && text != detail) {
        std::string d = detail;
        while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
        return Error(std::move(d)).context(std::move(text)).context(std::move(first_level));
    }
    return Error(std::move(text)).context(std::move(first_level));
}

Error send_error(const std::string& url, Error cause) {
    return std::move(cause).context(fmt::format("error sending request for url ({})", url));
}

Error builder_error(std::string cause) { return Error(std::move(cause)).context("builder error"); }

std::string seconds_text(std::chrono::milliseconds d) {
    const double s = static_cast<double>(d.count()) / 1000.0;
    return fmt::format("{} second{}", s, s == 1.0 ? "" : "s");
}

std::string size_text(size_t bytes) {
    constexpr size_t kMiB = size_t{1} << 20, kGiB = size_t{1} << 30;
    if (bytes % kGiB == 0) return fmt::format("{} GiB", bytes / kGiB);
    if (bytes % kMiB == 0) return fmt::format("{} MiB", bytes / kMiB);
    return fmt::format("{} byte{}", bytes, bytes == 1 ? "" : "s");
}

// The causes of a request that passed a bound; passed_a_bound() knows them by these.
constexpr std::string_view kLate = "no complete answer within ";
constexpr std::string_view kTooLarge = "answer body larger than the limit of ";

std::string deadline_passed(const Limits& limits) { return fmt::format("{}{}", kLate, seconds_text(limits.deadline)); }

std::string body_too_large(const Limits& limits) { return fmt::format("{}{}", kTooLarge, size_text(limits.max_body)); }

// The first level says whether the answer had begun: a status line and headers.
Error limit_error(const std::string& url, bool headers_done, std::string cause) {
    Error e(std::move(cause));
    if (headers_done) return std::move(e).context("request or response body error");
    return send_error(url, std::move(e));
}

// Percent-encodes what an address may not carry as it is, the way browsers do:
// controls, space, quotes and angle brackets, and every byte beyond ASCII. Tabs and
// line breaks are removed and surrounding spaces trimmed; the fragment is dropped,
// as it never goes on the wire.
std::string encode_address(std::string_view text) {
    auto is_c0_or_space = [](unsigned char c) { return c <= 0x20; };
    while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string out;
    bool in_query = false;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '#') break;
        if (c == '?') in_query = true;
        bool encode = c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '<' || c == '>';
        if (in_query)
            encode = encode || c == '\'';
        else
            encode = encode || c == '`' || c == '{' || c == '}';
        if (encode)
            out += fmt::format("%{:02X}", c);
        else
            out += ch;
    }
    return out;
}

struct UrlHandle {
    CURLU* h = curl().url();
    ~UrlHandle() { curl().url_cleanup(h); }
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    std::string get(CURLUPart part, unsigned flags = 0) const {
        char* s = nullptr;
        if (curl().url_get(h, part, &s, flags) != CURLUE_OK || !s) return {};
        std::string out = s;
        curl().free(s);
        return out;
    }
};

struct ParsedUrl {
    std::string url;  // normalised text, as sent and as shown in errors
    std::string scheme;
    std::string host;
    std::string port;  // the effective port, default ports included
};

// Parses an absolute http or https address, or a reference resolved against `base`.
Result<ParsedUrl> parse_url(std::string_view text, const std::string* base = nullptr) {
    UrlHandle u;
    if (!u.h) return fail("out of memory");
    if (base && curl().url_set(u.h, CURLUPART_URL, base->c_str(), 0) != CURLUE_OK) return fail("invalid base URL");
    std::string encoded = encode_address(text);
    if (CURLUcode rc = curl().url_set(u.h, CURLUPART_URL, encoded.c_str(), 0); rc != CURLUE_OK) {
        return fail(fmt::format("invalid URL: {}", curl().url_strerror(rc)));
    }
    ParsedUrl p;
    p.scheme = u.get(CURLUPART_SCHEME);
    if (p.scheme != "http" && p.scheme != "https") {
        return fail(fmt::format("URL scheme is not allowed ({})", u.get(CURLUPART_URL)));
    }
    p.host = u.get(CURLUPART_HOST);
    std::transform(p.host.begin(), p.host.end(), p.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (p.host.empty()) return fail("invalid URL: empty host");
    curl().url_set(u.h, CURLUPART_HOST, p.host.c_str(), 0);
    p.port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    p.url = u.get(CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    return p;
}

const char* env_or_null(const std::function<const char*(const char*)>& getenv, const char* name) {
    const char* v = getenv(name);
    return v && *v ? v : nullptr;
}

// Upper-case name first, then lower-case.
const char* env_pair(const std::function<const char*(const char*)>& getenv, const char* upper, const char* lower) {
    const char* v = env_or_null(getenv, upper);
    return v ? v : env_or_null(getenv, lower);
}

}  // namespace

std::string_view reason_phrase(int status) {
    for (const auto& p : kPhrases) {
        if (p.status == status) return p.text;
    }
    return {};
}

std::string status_text(int status) {
    std::string_view phrase = reason_phrase(status);
    return fmt::format("{} {}", status, phrase.empty() ? std::string_view("<unknown status code>") : phrase);
}

bool valid_header_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char ch) {
        auto c = static_cast<unsigned char>(ch);
        return (c < 0x20 && c != '\t') || c == 0x7F;
    });
}

Response::Response(int status, std::string url, std::string body, std::optional<Error> body_error)
    : status_(status), url_(std::move(url)), body_(std::move(body)), body_error_(std::move(body_error)) {}

Result<std::string> Response::bytes() const& {
    if (body_error_) return fail(*body_error_);
    return body_;
}

Result<std::string> Response::bytes() && {
    if (body_error_) return fail(*body_error_);
    return std::move(body_);
}

Result<std::string> Response::text() const {
    if (body_error_) return fail(*body_error_);
    return unicode::from_utf8_lossy(body_);
}

Limits with_test_hooks(Limits shipped) {
#if FENWIX_TEST_HOOKS
    static const std::optional<std::chrono::milliseconds> deadline = []() -> std::optional<std::chrono::milliseconds> {
        const char* v = std::getenv("FENWIX_DEADLINE_SECONDS");
        if (!v) return std::nullopt;
        return std::chrono::milliseconds(static_cast<long long>(std::strtod(v, nullptr) * 1000.0));
    }();
    static const std::optional<size_t> max_body = []() -> std::optional<size_t> {
        const char* v = std::getenv("FENWIX_BODY_LIMIT_BYTES");
        if (!v) return std::nullopt;
        return static_cast<size_t>(std::strtoull(v, nullptr, 10));
    }();
    if (deadline) shipped.deadline = *deadline;
    if (max_body) shipped.max_body = *max_body;
#endif
    return shipped;
}

bool passed_a_bound(const Error& error) {
    const std::string& cause = error.chain().back();
    return cause.starts_with(kLate) || cause.starts_with(kTooLarge);
}

std::string Response::excerpt() const { return body_error_ ? std::string() : http::excerpt(body_); }

std::string excerpt(std::string_view body, size_t max_chars) {
    size_t end = 0;
    char32_t c;
    for (size_t n = 0; n < max_chars && unicode::next_char(body, end, c); ++n) {}
    std::string out = unicode::from_utf8_lossy(body.substr(0, end));
    if (const size_t left = body.size() - end; left != 0) {
        out += fmt::format("… ({} more byte{})", left, left == 1 ? "" : "s");
    }
    return out;
}

ProxyChoice proxy_for(std::string_view scheme, const std::function<const char*(const char*)>& getenv) {
    ProxyChoice choice;
    if (getenv("REQUEST_METHOD")) return choice;
    const char* proxy = scheme == "https" ? env_pair(getenv, "HTTPS_PROXY", "https_proxy")
                                          : env_pair(getenv, "HTTP_PROXY", "http_proxy");
    if (!proxy) proxy = env_pair(getenv, "ALL_PROXY", "all_proxy");
    if (!proxy) return choice;
    choice.proxy = proxy;
    if (const char* no_proxy = env_pair(getenv, "NO_PROXY", "no_proxy")) choice.no_proxy = no_proxy;
    return choice;
}

Result<RedirectTarget> plan_redirect(std::string_view from, std::string_view location, bool with_credentials) {
    std::string base(from);
    auto origin = parse_url(base);
    if (!origin) return fail(std::move(origin.error()));
    auto next = parse_url(location, &base);
    if (!next) return fail(fmt::format("cannot follow redirect: {}", next.error().message()));
    if (with_credentials && origin->scheme == "https" && next->scheme == "http") {
        return fail(fmt::format("refused to follow a redirect from https to http with credentials ({})", next->url));
    }
    RedirectTarget target;
    target.same_origin = next->scheme == origin->scheme && next->host == origin->host && next->port == origin->port;
    target.url = std::move(next->url);
    return target;
}

namespace {

// What one hop of a request gathered: the answer's status, headers and body.
struct Gathered {
    size_t max_body = 0;  // 0: no bound
    int status = 0;
    bool headers_done = false;
    bool too_large = false;  // the body passed max_body, or announced it would
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Gathered*>(user);
    if (t->max_body && size * n > t->max_body - t->body.size()) {
        t->too_large = true;
        return 0;  // ends the transfer
    }
    t->body.append(data, size * n);
    return size * n;
}

// True when the headers announce a body longer than the bound.
bool announces_too_much(const Gathered& t) {
    if (!t.max_body) return false;
    for (const auto& [name, value] : t.headers) {
        if (!iequals(name, "Content-Length")) continue;
        uint64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc::result_out_of_range) return true;
        if (ec == std::errc() && length > t.max_body) return true;
    }
    return false;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Gathered*>(user);
    std::string_view line(data, size * n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new answer (after an interim 1xx one): start over.
        t->headers.clear();
        t->headers_done = false;
        size_t sp = line.find(' ');
        t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    } else if (line.empty()) {
        if (t->status >= 200) {
            t->headers_done = true;
            if (announces_too_much(*t)) {
                t->too_large = true;
                return 0;  // ends the transfer before any of the body
            }
        }
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        t->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * n;
}

// One easy handle with the settings every transfer shares; kept for the next
// transfer once its own is over.
struct Easy {
    CURL* handle = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};

    Easy() {
        const Curl& api = curl();
        handle = api.easy_init();
        if (!handle) return;
        api.easy_setopt(handle, CURLOPT_ERRORBUFFER, errbuf);
        api.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        api.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        api.easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        api.easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        api.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        api.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        api.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        api.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        api.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
        api.easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
    }
    ~Easy() {
        if (handle) curl().easy_cleanup(handle);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;
};

using Clock = std::chrono::steady_clock;

// A request with its redirects, from its start to its outcome.
struct Request {
    ParsedUrl url;
    bool post = false;
    std::string_view body;  // the caller's, alive until the outcome
    std::vector<Header> headers;
    Limits limits;
    // Set when it starts, and moved on by the time no caller waited on it.
    std::optional<Clock::time_point> deadline;
    int hop = 0;
    // While a hop is in flight:
    std::unique_ptr<Easy> easy;
    curl_slist* list = nullptr;
    Gathered gathered;
    std::optional<Result<Response>> outcome;
};

}  // namespace

// One multi handle: its connections, and the requests in flight through it, all
// moved along by whichever caller is waiting for one of them. Their deadlines are
// judged here rather than by curl, which judges a late return to a transfer before
// it reads what had arrived for it.
struct Pool {
    CURLM* multi = nullptr;
    bool opened = false;
    std::vector<std::unique_ptr<Easy>> idle;
    std::vector<Request*> active;
    // Since when no caller waits: the requests in flight stand still till the next.
    Clock::time_point away_since = Clock::now();

    ~Pool() {
        while (!active.empty()) stop(*active.back());
        idle.clear();
        if (multi) curl().multi_cleanup(multi);
    }

    // The multi handle is made by the first request, which also starts the HTTP stack.
    void open() {
        if (opened) return;
        opened = true;
        multi = curl().multi_init();
    }

    // The request checked and made ready; fails with "builder error" when it cannot be sent.
    static Result<std::unique_ptr<Request>> prepare(std::string_view address, bool post, std::string_view body,
                                                    std::span<const Header> given, const Limits& limits) {
        auto r = std::make_unique<Request>();
        r->post = post;
        r->body = body;
        r->limits = limits;
        r->headers.assign(given.begin(), given.end());
        if (post) r->headers.push_back({"Content-Type", "application/json", false});
        for (const auto& h : r->headers) {
            if (!valid_header_name(h.name))
                return fail(builder_error(fmt::format("invalid HTTP header name `{}`", h.name)));
            // The value is never shown: it may be a token.
            if (!valid_header_value(h.value)) {
                return fail(builder_error(fmt::format("invalid HTTP header value for `{}`", h.name)));
            }
        }
        auto url = parse_url(address);
        if (!url) return fail(builder_error(url.error().message()));
        r->url = std::move(*url);
        return r;
    }

    // The time since a caller last waited is added to the deadlines in flight.
    void catch_up() {
        const auto now = Clock::now();
        for (Request* a : active) {
            if (a->deadline) *a->deadline += now - away_since;
        }
        away_since = now;
    }

    // Starts the request's time bound and its first hop.
    void start(Request& r) {
        catch_up();
        if (r.limits.deadline.count() > 0) r.deadline = Clock::now() + r.limits.deadline;
        start_hop(r);
    }

    // One request to the request's current address, without following redirects;
    // its outcome is set at once when it cannot start.
    void start_hop(Request& r) {
        open();
        const Curl& api = curl();
        if (!idle.empty()) {
            r.easy = std::move(idle.back());
            idle.pop_back();
        } else if (multi) {
            r.easy = std::make_unique<Easy>();
        }
        if (!r.easy || !r.easy->handle) {
            r.easy.reset();
            r.outcome = fail(send_error(r.url.url, Error("failed to initialise the HTTP library")));
            return;
        }
        CURL* handle = r.easy->handle;
        r.gathered = Gathered{};
        r.gathered.max_body = r.limits.max_body;
        if (r.deadline && *r.deadline <= Clock::now()) {
            release(r);
            r.outcome = fail(send_error(r.url.url, Error(deadline_passed(r.limits))));
            return;
        }
        r.easy->errbuf[0] = '\0';
        api.easy_setopt(handle, CURLOPT_URL, r.url.url.c_str());
        if (r.post) {
            api.easy_setopt(handle, CURLOPT_POST, 1L);
            api.easy_setopt(handle, CURLOPT_POSTFIELDS, r.body.data());
            api.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        } else {
            api.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        }
        // Only our own headers go out: drop curl's default Accept and Expect.
        r.list = api.slist_append(nullptr, "Accept:");
        r.list = api.slist_append(r.list, "Expect:");
        for (const auto& h : r.headers) {
            // "Name;" is curl's way to send a header with an empty value.
            std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
            r.list = api.slist_append(r.list, line.c_str());
        }
        api.easy_setopt(handle, CURLOPT_HTTPHEADER, r.list);
        // Set both always, so curl's own reading of the environment never applies.
        ProxyChoice proxy = proxy_for(r.url.scheme, [](const char* name) { return std::getenv(name); });
        api.easy_setopt(handle, CURLOPT_PROXY, proxy.proxy.c_str());
        api.easy_setopt(handle, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
        api.easy_setopt(handle, CURLOPT_WRITEDATA, &r.gathered);
        api.easy_setopt(handle, CURLOPT_HEADERDATA, &r.gathered);
        if (CURLMcode rc = api.multi_add_handle(multi, handle); rc != CURLM_OK) {
            release(r);
            r.outcome = fail(send_error(r.url.url, Error(api.multi_strerror(rc))));
            return;
        }
        active.push_back(&r);
    }

    // The hop's handle back to the idle ones, its settings of this request undone.
    void release(Request& r) {
        const Curl& api = curl();
        if (r.easy) {
            api.easy_setopt(r.easy->handle, CURLOPT_HTTPHEADER, nullptr);
            if (r.post) api.easy_setopt(r.easy->handle, CURLOPT_POSTFIELDS, nullptr);
            idle.push_back(std::move(r.easy));
        }
        if (r.list) api.slist_free_all(r.list);
        r.list = nullptr;
    }

    // Takes the request's hop out of the multi handle, ending it where it is.
    void stop(Request& r) {
        auto at = std::find(active.begin(), active.end(), &r);
        if (at == active.end()) return;
        active.erase(at);
        curl().multi_remove_handle(multi, r.easy->handle);
        release(r);
    }

    // The outcome of a hop that ended with `rc`: the answer, the next hop of a
    // redirect, or the failure.
    void finish_hop(Request& r, CURLcode rc) {
        const std::string detail = r.easy->errbuf;
        stop(r);
        Gathered& t = r.gathered;
        const std::string& url = r.url.url;
        if (t.too_large) {
            r.outcome = fail(limit_error(url, t.headers_done, body_too_large(r.limits)));
            return;
        }
        std::optional<Error> body_error;
        if (rc != CURLE_OK) {
            if (!t.headers_done) {
                r.outcome =
                    fail(curl_error(fmt::format("error sending request for url ({})", url), rc, detail.c_str()));
                return;
            }
            body_error = curl_error("request or response body error", rc, detail.c_str());
        }
        bool redirect = t.status == 301 || t.status == 302 || t.status == 303 || t.status == 307 || t.status == 308;
        auto location = std::find_if(t.headers.begin(), t.headers.end(),
                                     [](const auto& h) { return iequals(h.first, "Location"); });
        if (!redirect || location == t.headers.end()) {
            r.outcome = Response(t.status, url, std::move(t.body), std::move(body_error));
            return;
        }
        if (r.hop == kMaxRedirects) {
            r.outcome = fail(send_error(url, Error("too many redirects")));
            return;
        }
        ++r.hop;
        bool with_credentials =
            std::any_of(r.headers.begin(), r.headers.end(), [](const Header& h) { return h.credential; });
        auto target = plan_redirect(url, location->second, with_credentials);
        if (!target) {
            r.outcome = fail(send_error(url, std::move(target.error())));
            return;
        }
        if (!target->same_origin) {
            std::erase_if(r.headers, [](const Header& h) { return h.credential; });
        }
        // As browsers do: a POST answered by 301, 302 or 303 goes on as a GET without body.
        if (r.post && (t.status == 301 || t.status == 302 || t.status == 303)) {
            r.post = false;
            r.body = {};
            std::erase_if(r.headers, [](const Header& h) { return iequals(h.name, "Content-Type"); });
        }
        auto next = parse_url(target->url);
        if (!next) {
            r.outcome = fail(send_error(url, std::move(next.error())));
            return;
        }
        r.url = std::move(*next);
        start_hop(r);
    }

    // Ends each request whose deadline has come; returns how long until the next one
    // comes, at most `longest`.
    std::chrono::milliseconds end_late(std::chrono::milliseconds longest) {
        const auto now = Clock::now();
        std::vector<Request*> late;
        for (Request* a : active) {
            if (!a->deadline) continue;
            if (*a->deadline <= now) {
                late.push_back(a);
            } else {
                longest = std::min(longest, std::chrono::ceil<std::chrono::milliseconds>(*a->deadline - now));
            }
        }
        for (Request* a : late) {
            const bool headers_done = a->gathered.headers_done;
            stop(*a);
            a->outcome = fail(limit_error(a->url.url, headers_done, deadline_passed(a->limits)));
        }
        return longest;
    }

    // Moves every request in flight along until `r` has its outcome. A deadline is
    // judged only after the transfers have read what had arrived for them.
    void wait(Request& r) {
        const Curl& api = curl();
        catch_up();
        while (!r.outcome) {
            int running = 0;
            CURLMcode rc = api.multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* msg = api.multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto done = std::find_if(active.begin(), active.end(),
                                         [&](const Request* a) { return a->easy->handle == msg->easy_handle; });
                if (done != active.end()) finish_hop(**done, msg->data.result);
            }
            const auto next_deadline = end_late(std::chrono::milliseconds(1000));
            if (rc == CURLM_OK && !r.outcome) {
                rc = api.multi_poll(multi, nullptr, 0, static_cast<int>(next_deadline.count()), nullptr);
            }
            if (rc != CURLM_OK) abandon(api.multi_strerror(rc));
        }
        away_since = Clock::now();
    }

    // Every request in flight ends with the multi handle's failure.
    void abandon(const char* cause) {
        while (!active.empty()) {
            Request& r = *active.front();
            stop(r);
            r.outcome = fail(send_error(r.url.url, Error(cause)));
        }
    }

    // One request, waited for.
    Result<Response> send(std::string_view address, bool post, std::string_view body, std::span<const Header> given,
                          const Limits& limits) {
        auto r = prepare(address, post, body, given, limits);
        if (!r) return fail(std::move(r.error()));
        start(**r);
        wait(**r);
        return std::move(*(*r)->outcome);
    }
};

void shutdown() {
    if (g_started) curl().global_cleanup();
}

Client::Client() : pool_(std::make_unique<Pool>()) {}
Client::~Client() = default;
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;

Result<Response> Client::get(std::string_view url, std::span<const Header> headers, const Limits& limits) {
    return pool_->send(url, false, {}, headers, limits);
}

Result<Response> Client::post_json(std::string_view url, std::string_view json, std::span<const Header> headers,
                                   const Limits& limits) {
    return pool_->send(url, true, json, headers, limits);
}

// An address added to a queue, with its request once started.
struct Queue::State {
    Pool* pool;
    std::vector<Header> headers;
    Limits limits;
    size_t width;
    struct Slot {
        std::string url;
        std::unique_ptr<Request> request;  // null until started
        std::optional<Error> unsendable;   // the builder error of an address that cannot be sent
    };
    std::deque<Slot> slots;  // the oldest not yet taken first

    ~State() {
        for (auto& slot : slots) {
            if (slot.request) pool->stop(*slot.request);
        }
    }
};

Queue::Queue(Client& client, std::span<const Header> headers, const Limits& limits, size_t width)
    : state_(new State{client.pool_.get(), {headers.begin(), headers.end()}, limits, std::max<size_t>(width, 1), {}}) {}
Queue::~Queue() = default;
Queue::Queue(Queue&&) noexcept = default;
Queue& Queue::operator=(Queue&&) noexcept = default;

void Queue::add(std::string url) { state_->slots.push_back({std::move(url), nullptr, std::nullopt}); }

size_t Queue::size() const { return state_->slots.size(); }

Result<Response> Queue::next() {
    State& s = *state_;
    if (s.slots.empty()) return fail("no address left in the queue");
    for (size_t i = 0; i < std::min(s.width, s.slots.size()); ++i) {
        State::Slot& slot = s.slots[i];
        if (slot.request || slot.unsendable) continue;
        auto prepared = Pool::prepare(slot.url, false, {}, s.headers, s.limits);
        if (!prepared) {
            slot.unsendable = std::move(prepared.error());
            continue;
        }
        slot.request = std::move(*prepared);
        s.pool->start(*slot.request);
    }
    State::Slot oldest = std::move(s.slots.front());
    s.slots.pop_front();
    if (oldest.unsendable) return fail(std::move(*oldest.unsendable));
    s.pool->wait(*oldest.request);
    return std::move(*oldest.request->outcome);
}

}  // namespace fenwix::http
