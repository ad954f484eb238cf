/*
 * Exercises the HTTP support layer against a local fake server: pure helpers for status text,
 * header values, body excerpts, proxy choice and redirect planning, then Client requests and the
 * Queue that runs several transfers at once. The Client and Queue tests check both what the caller
 * got back and what the fake recorded, such as methods, bodies, header names, arrival times and
 * client ports. The outcome() helper flattens any Result<Response> into one string, so that
 * successes and error chains compare as plain text with connection timings masked.
 */
#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fakes/fake_figma.h"
#include "support/http.h"

namespace fenwix::http {
namespace {

// Registered codes get their reason phrase after the number. Codes with no registered phrase, such
// as 306 or 418, fall back to "<unknown status code>" rather than to an empty phrase.
TEST(HttpStatus, TextIsNumberAndRegisteredPhrase) {
    struct Case {
        int status;
        const char* text;
    };
    const Case cases[] = {
        {200, "200 OK"},
        {203, "203 Non-Authoritative Information"},
        {401, "401 Unauthorized"},
        {403, "403 Forbidden"},
        {413, "413 Content Too Large"},
        {429, "429 Too Many Requests"},
        {500, "500 Internal Server Error"},
        {502, "502 Bad Gateway"},
        {511, "511 Network Authentication Required"},
        {306, "306 <unknown status code>"},
        {418, "418 <unknown status code>"},
        {599, "599 <unknown status code>"},
    };
    for (const auto& c : cases) EXPECT_EQ(status_text(c.status), c.text);
}

// Tab is the one control character allowed, so "Bearer a\tb" passes while CR, LF, DEL and \x01
// fail; UTF-8 bytes above 0x7f and the empty string are accepted.
TEST(HttpHeaders, ControlCharactersOtherThanTabAreRefused) {
    EXPECT_TRUE(valid_header_value("figd_abc-123"));
    EXPECT_TRUE(valid_header_value("Bearer a\tb"));
    EXPECT_TRUE(valid_header_value(""));
    EXPECT_TRUE(valid_header_value("caf\xc3\xa9"));
    for (const char* bad : {"a\nb", "a\rb", "a\x7f", "\x01"}) EXPECT_FALSE(valid_header_value(bad)) << bad;
    // The string is built with an explicit length of 3 so the embedded NUL reaches the check
    // instead of ending the C string after "a".
    EXPECT_FALSE(valid_header_value(std::string("a\0b", 3)));
}

TEST(HttpExcerpt, KeepsTheFirstCharactersAndCountsTheBytesLeftOut) {
    struct Case {
        std::string body;
        size_t max_chars;
        std::string shown;
    };
    // Characters are kept but bytes are counted. With 2 characters, "ab" plus a four-byte
    // character cuts before that character and reports all 4 of its bytes. When the four-byte
    // character is itself the second one, only the final "b" is left out. Each invalid byte
    // becomes one replacement character. The last row shows kExcerptChars is 1000: of 1001 bytes,
    // 1 is left out.
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc… (1 more byte)"},
        {"abcdef", 3, "abc… (3 more bytes)"},
        {"ab\xf0\x9f\x98\x80", 2, "ab… (4 more bytes)"},  // never half of a character
        {"a\xf0\x9f\x98\x80"
         "b",
         2, "a\xf0\x9f\x98\x80… (1 more byte)"},
        {"\xff\xfe"
         "abc",
         2, "\xef\xbf\xbd\xef\xbf\xbd… (3 more bytes)"},  // invalid bytes count as one each
        {"x\xe2\x82", 1, "x… (2 more bytes)"},
        {std::string(1001, 'x'), kExcerptChars, std::string(1000, 'x') + "… (1 more byte)"},
    };
    for (const auto& c : cases) EXPECT_EQ(excerpt(c.body, c.max_chars), c.shown) << c.body.substr(0, 20);
}

// The scheme's own variable wins over ALL_PROXY, and the uppercase name wins over the lowercase
// one. An empty value counts as unset, so the lowercase https_proxy is used after an empty
// HTTPS_PROXY. NO_PROXY is passed on as given, with the uppercase form preferred.
TEST(HttpProxy, EnvironmentRules) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        const char* scheme;
        const char* proxy;
        const char* no_proxy;
    };
    // In the last two rows REQUEST_METHOD is present, even when empty, and then no proxy is chosen
    // at all, not even ALL_PROXY.
    const Case cases[] = {
        {{}, "https", "", ""},
        {{{"HTTPS_PROXY", "http://p:1"}}, "https", "http://p:1", ""},
        {{{"HTTPS_PROXY", "http://p:1"}}, "http", "", ""},
        {{{"HTTP_PROXY", "http://h:1"}}, "http", "http://h:1", ""},
        {{{"https_proxy", "http://low:1"}}, "https", "http://low:1", ""},
        {{{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}}, "https", "http://up:1", ""},
        {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:1"}}, "https", "http://low:1", ""},
        {{{"ALL_PROXY", "http://all:1"}}, "http", "http://all:1", ""},
        {{{"all_proxy", "http://all:1"}}, "https", "http://all:1", ""},
        {{{"ALL_PROXY", "http://all:1"}, {"HTTP_PROXY", "http://h:1"}}, "http", "http://h:1", ""},
        {{{"HTTPS_PROXY", "http://p:1"}, {"NO_PROXY", ".figma.com"}, {"no_proxy", "x"}},
         "https",
         "http://p:1",
         ".figma.com"},
        {{{"HTTPS_PROXY", "http://p:1"}, {"no_proxy", "x,y"}}, "https", "http://p:1", "x,y"},
        {{{"HTTPS_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}, "https", "", ""},
        {{{"ALL_PROXY", "http://all:1"}, {"REQUEST_METHOD", ""}}, "http", "", ""},
    };
    for (const auto& c : cases) {
        // Stands in for the process environment: a name absent from the case map yields nullptr
        // like an unset variable, so no real variable is touched.
        auto getenv = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        ProxyChoice got = proxy_for(c.scheme, getenv);
        EXPECT_EQ(got.proxy, c.proxy) << c.scheme;
        EXPECT_EQ(got.no_proxy, c.no_proxy) << c.scheme;
    }
}

TEST(HttpRedirect, TargetsAndOriginsAreJudgedSafely) {
    struct Case {
        const char* from;
        const char* location;
        bool credentials;
        const char* url;  // or the error message
        bool same_origin;
    };
    // Host case and the scheme's default port are normalised, so API.Figma.com:443 counts as the
    // same origin, while a changed port alone does not. "//host" keeps https. "../img/a b" climbs
    // out of files/ and encodes the space as %20. With credentials, a move from https to http is
    // refused; ftp and file are refused even without credentials.
    const Case cases[] = {
        {"http://127.0.0.1:8000/v1/me", "/v1/other", true, "http://127.0.0.1:8000/v1/other", true},
        {"http://127.0.0.1:8000/v1/me", "http://127.0.0.1:8001/v1/me", true, "http://127.0.0.1:8001/v1/me", false},
        {"https://api.figma.com/v1/me", "https://API.Figma.com:443/v1/x", true, "https://api.figma.com/v1/x", true},
        {"https://api.figma.com/v1/me", "https://s3.example.com/x", true, "https://s3.example.com/x", false},
        {"https://api.figma.com/v1/me", "//s3.example.com/x", true, "https://s3.example.com/x", false},
        {"https://cdn.example.com/a.png", "http://cdn.example.com/a.png", false, "http://cdn.example.com/a.png", false},
        {"http://a.example/v1/files/k", "../img/a b", false, "http://a.example/v1/img/a%20b", true},
        {"https://api.figma.com/v1/me", "http://api.figma.com/v1/me", true,
         "refused to follow a redirect from https to http with credentials (http://api.figma.com/v1/me)", false},
        {"http://a.example/x", "ftp://a.example/y", false,
         "cannot follow redirect: URL scheme is not allowed (ftp://a.example/y)", false},
        {"http://a.example/x", "file:///etc/passwd", false,
         "cannot follow redirect: URL scheme is not allowed (file:///etc/passwd)", false},
    };
    for (const auto& c : cases) {
        auto got = plan_redirect(c.from, c.location, c.credentials);
        if (got) {
            EXPECT_EQ(got->url, c.url) << c.location;
            EXPECT_EQ(got->same_origin, c.same_origin) << c.location;
        } else {
            EXPECT_EQ(got.error().message(), c.url) << c.location;
        }
    }
}

// Each redirect adds one follow-up request to /api/landing, so the fake records five requests in
// this order: code, see-other, landing, temporary, landing.
TEST(HttpPost, SendsTheJsonBodyWithOnlyItsContentType) {
    using fenwix::testing::FakeFigma;
    using fenwix::testing::Reply;
    using Strings = std::vector<std::string>;
    FakeFigma fake;
    fake.enqueue("/api/code", Reply::json(R"({"ok":true})"));
    fake.enqueue("/api/see-other", Reply::redirect("/api/landing", 303));
    fake.enqueue("/api/temporary", Reply::redirect("/api/landing", 307));
    Client client;
    const std::string body = R"({"clientId":"fenwix-cli"})";

    auto got = client.post_json(fake.origin() + "/api/code", body);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status(), 200);
    EXPECT_EQ(*got->text(), R"({"ok":true})");
    ASSERT_TRUE(client.post_json(fake.origin() + "/api/see-other", body));
    ASSERT_TRUE(client.post_json(fake.origin() + "/api/temporary", body));

    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 5u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, body);
    // Header names are recorded lowercased and sorted, and only these three are sent with a JSON
    // post.
    EXPECT_EQ(reqs[0].header_names(), (Strings{"content-length", "content-type", "host"}));
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // A 303 goes on as a GET without body; a 307 repeats the POST.
    EXPECT_EQ(reqs[2].method, "GET");
    EXPECT_EQ(reqs[2].body, "");
    // After the 303, the body and its content headers are dropped, leaving only host.
    EXPECT_EQ(reqs[2].header_names(), Strings{"host"});
    // Index 4 is the follow-up of the 307, which repeats the method and body of request 3.
    EXPECT_EQ(reqs[4].method, "POST");
    EXPECT_EQ(reqs[4].body, body);
}

// What a request came to: its status and body, or its error's chain (the time a
// refused connection took left out).
std::string outcome(const Result<Response>& got) {
    // On success the body follows the status, or the last line of the read error's chain if the
    // body is unreadable. On failure every chain line ends in a newline, which is why the expected
    // errors in these tests end in "\n".
    if (got) {
        auto bytes = got->bytes();
        return fmt::format("{} {}", got->status(), bytes ? *bytes : "unreadable: " + bytes.error().chain().back());
    }
    std::string out;
    for (const auto& line : got.error().chain()) out += line + "\n";
    // A refused connection's message includes the milliseconds it took, which vary between runs,
    // so the time is masked as "N ms".
    return std::regex_replace(out, std::regex(" after [0-9]+ ms"), " after N ms");
}

TEST(HttpQueue, AnswersComeBackInTheOrderAddedWithAtMostTheWidthStarted) {
    using namespace std::chrono_literals;
    using fenwix::testing::FakeFigma;
    using fenwix::testing::Reply;
    FakeFigma fake;
    // Every reply waits 100 ms, so that overlapping transfers, and so the width limit, become
    // observable.
    fake.set_latency(100ms);
    for (int i = 1; i < 10; ++i) fake.set_image(fmt::format("{}.png", i), fmt::format("image {}", i));
    // The oldest answers last.
    fake.set_reply("/img/0.png", Reply::bytes("image 0").delayed(600ms));
    Client client;
    // The last argument, 3, is the width.
    Queue queue(client, {}, {}, 3);
    for (int i = 0; i < 10; ++i) queue.add(fake.image_url(fmt::format("{}.png", i)));
    EXPECT_TRUE(fake.requests().empty());  // nothing is sent before it is asked for

    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(queue.size(), 10u - i);
        // 0.png answers last, at 600 ms, yet next() hands answers back strictly in the order they
        // were added, so the first call waits for image 0.
        EXPECT_EQ(outcome(queue.next()), fmt::format("200 image {}", i));
    }
    EXPECT_EQ(queue.size(), 0u);
    EXPECT_EQ(queue.next().error().message(), "no address left in the queue");

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 10u);
    // A most_at_once of exactly 3 shows the width was both reached and respected.
    EXPECT_EQ(fake.most_at_once(), 3u);
    // While the oldest was held back, only the two behind it had started.
    auto oldest = fake.requests_to("/img/0.png").at(0);
    // 1.png and 2.png finish after about 100 ms, but their slots are not refilled while 0.png is
    // still pending. So every other request must arrive after 0.png was answered.
    for (const auto& r : requests) {
        if (r.path == "/img/0.png" || r.path == "/img/1.png" || r.path == "/img/2.png") continue;
        EXPECT_GE(r.received, oldest.answered) << r.path;
    }
    // One pool: connections are reused from one transfer to the next.
    std::set<int> ports;
    // Ten requests over at most three client ports means connections were reused rather than
    // opened per transfer.
    for (const auto& r : requests) ports.insert(r.remote_port);
    EXPECT_LE(ports.size(), 3u);
}

TEST(HttpQueue, EachTransferKeepsTheRulesAndErrorsOfASingleGet) {
    using namespace std::chrono_literals;
    using fenwix::testing::FakeFigma;
    using fenwix::testing::Reply;
    // gone only supplies a port and is then stopped, so its URL yields a refused connection.
    FakeFigma fake, gone;
    const std::string refused = gone.image_url("x.png");
    gone.stop();
    fake.set_image("b.png", "after the redirect");
    fake.set_reply("/img/moved.png", Reply::redirect("/img/b.png"));
    // The reply announces 50 bytes but closes after 5, which leaves 50 − 5 = 45 unread.
    fake.set_reply("/img/cut.png", Reply::cut_short(200, std::string(50, 'x'), 5));
    fake.set_reply("/img/large.png", Reply::bytes(std::string(2000, 'x')));
    // Announces a length of 1 GiB, and fails with the same size error as large.png.
    fake.set_reply("/img/announced.png", Reply::announcing(1u << 30));
    fake.set_reply("/img/slow.png", Reply::bytes("late").delayed(900ms));
    fake.set_reply("/img/looping.png", Reply::redirect("/img/looping.png"));
    fake.set_reply("/img/steady.png", Reply::bytes("steady").delayed(400ms));
    const std::string sending = "error sending request for url (";
    const std::string too_large = "request or response body error\nanswer body larger than the limit of 1000 bytes\n";
    struct Case {
        std::string url;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {fake.image_url("moved.png"), "200 after the redirect"},
        {fake.image_url("missing.png"), "404 <Error><Code>NoSuchKey</Code></Error>"},
        {fake.image_url("cut.png"), "200 unreadable: transfer closed with 45 bytes remaining to read"},
        {fake.image_url("large.png"), too_large},
        {fake.image_url("announced.png"), too_large},
        {fake.image_url("slow.png"),
         sending + fake.image_url("slow.png") + ")\nno complete answer within 0.6 seconds\n"},
        {fake.image_url("looping.png"), sending + fake.image_url("looping.png") + ")\ntoo many redirects\n"},
        {refused, sending + refused + ")\nCouldn't connect to server\nFailed to connect to 127.0.0.1 port " +
                      std::to_string(gone.port()) + " after N ms: Couldn't connect to server\n"},
        {"file:///etc/passwd", "builder error\nURL scheme is not allowed (file:///etc/passwd)\n"},
        // Long after they were added: each deadline runs from the transfer's own start.
        {fake.image_url("steady.png"), "200 steady"},
        {fake.image_url("steady.png"), "200 steady"},
    };
    // A 600 ms deadline and a 1000-byte body limit, as the "0.6 seconds" and "1000 bytes" in the
    // messages show. slow.png's 900 ms delay misses the deadline, while the 2000-byte and
    // announced bodies exceed the limit.
    const Limits limits{600ms, 1000};
    Client client;
    for (const auto& c : cases) EXPECT_EQ(outcome(client.get(c.url, {}, limits)), c.outcome) << c.url;

    // Width 1 runs the transfers one after another, so the steady.png rows start long after they
    // were added; width 4 overlaps them. Both widths must reproduce exactly what get() gave.
    for (size_t width : {size_t{1}, size_t{4}}) {
        SCOPED_TRACE(width);
        Queue queue(client, {}, limits, width);
        for (const auto& c : cases) queue.add(c.url);
        for (const auto& c : cases) EXPECT_EQ(outcome(queue.next()), c.outcome) << c.url;
    }
}

TEST(HttpQueue, AnAnswerThatArrivedWhileTheCallerWasElsewhereIsInTime) {
    using namespace std::chrono_literals;
    using fenwix::testing::FakeFigma;
    using fenwix::testing::Reply;
    FakeFigma fake;
    fake.set_image("first.png", "first");
    fake.set_reply("/img/second.png", Reply::bytes("second").delayed(300ms));
    // Keeps sending a space every 100 ms, so the body never completes.
    fake.set_reply("/img/never.png", Reply::endless(" ", 100ms, 200, "image/png"));
    Client client;
    Queue queue(client, {}, Limits{1s, 0}, 3);
    for (const char* name : {"first.png", "second.png", "never.png"}) queue.add(fake.image_url(name));

    // The first next() can have all three transfers in flight, so second.png's answer arrives
    // about 300 ms after start.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(queue.next()), "200 first");
    // Busy elsewhere past the deadline; the second answer came at 300 ms.
    std::this_thread::sleep_until(start + 1500ms);
    // The answer arrived within the 1 s deadline, so collecting it at 1.5 s still counts as in
    // time.
    EXPECT_EQ(outcome(queue.next()), "200 second");
    // Waiting still counts: an answer that never ends fails within the deadline.
    const auto waited_from = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(queue.next()), "request or response body error\nno complete answer within 1 second\n");
    // The 3 s bound shows next() gives up on a body that never ends instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - waited_from, 3s);
}

}  // namespace
}  // namespace fenwix::http
