#include <map>
#include <string>

#include <gtest/gtest.h>

#include "fakes/fake_figma.h"
#include "support/http.h"

namespace fenwix::http {
namespace {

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

TEST(HttpHeaders, ControlCharactersOtherThanTabAreRefused) {
    EXPECT_TRUE(valid_header_value("figd_abc-123"));
    EXPECT_TRUE(valid_header_value("Bearer a\tb"));
    EXPECT_TRUE(valid_header_value(""));
    EXPECT_TRUE(valid_header_value("caf\xc3\xa9"));
    for (const char* bad : {"a\nb", "a\rb", "a\x7f", "\x01"}) EXPECT_FALSE(valid_header_value(bad)) << bad;
    EXPECT_FALSE(valid_header_value(std::string("a\0b", 3)));
}

TEST(HttpExcerpt, KeepsTheFirstCharactersAndCountsTheBytesLeftOut) {
    struct Case {
        std::string body;
        size_t max_chars;
        std::string shown;
    };
    const Case cases[] = {
        {"", 3, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc… (1 more byte)"},
        {"abcdef", 3, "abc… (3 more bytes)"},
        {"ab\xf0\x9f\x98\x80", 2, "ab… (4 more bytes)"},  // never half of a character
        {"a\xf0\x9f\x98\x80" "b", 2, "a\xf0\x9f\x98\x80… (1 more byte)"},
        {"\xff\xfe" "abc", 2, "\xef\xbf\xbd\xef\xbf\xbd… (3 more bytes)"},  // invalid bytes count as one each
        {"x\xe2\x82", 1, "x… (2 more bytes)"},
        {std::string(1001, 'x'), kExcerptChars, std::string(1000, 'x') + "… (1 more byte)"},
    };
    for (const auto& c : cases) EXPECT_EQ(excerpt(c.body, c.max_chars), c.shown) << c.body.substr(0, 20);
}

TEST(HttpProxy, EnvironmentRules) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        const char* scheme;
        const char* proxy;
        const char* no_proxy;
    };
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
    EXPECT_EQ(reqs[0].header_names(), (Strings{"content-length", "content-type", "host"}));
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    // A 303 goes on as a GET without body; a 307 repeats the POST.
    EXPECT_EQ(reqs[2].method, "GET");
    EXPECT_EQ(reqs[2].body, "");
    EXPECT_EQ(reqs[2].header_names(), Strings{"host"});
    EXPECT_EQ(reqs[4].method, "POST");
    EXPECT_EQ(reqs[4].body, body);
}

}  // namespace
}  // namespace fenwix::http
