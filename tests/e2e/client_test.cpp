// FigmaClient in-process against the fake Figma API over real loopback HTTP.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "fakes/fake_figma.h"
#include "figma/client.h"
#include "fixtures.h"
#include "support/error.h"

namespace fenwix::figma {
namespace {

using fenwix::testing::FakeDocument;
using fenwix::testing::FakeFigma;
using fenwix::testing::FakeNode;
using fenwix::testing::FakePage;
using fenwix::testing::Reply;
using Strings = std::vector<std::string>;

// What the client printed on standard error while `body` ran.
template <class F>
std::string notices_of(FigmaClient& client, F&& body) {
    // Only the error stream is returned; anything the client writes to standard output while
    // output is captured is discarded.
    fenwix::testing::CapturedOutput captured;
    client.set_output(captured.output);
    body();
    // Points the client back at the console before `captured`, which owns the strings, goes out of
    // scope.
    client.set_output(fenwix::term::console());
    return captured.err;
}

// A client of the fake; rate-limit waits are skipped unless `real_waits`.
FigmaClient client_for(const FakeFigma& fake, bool oauth = false, std::string token = "tok", bool real_waits = false) {
    // The two constructors differ in the auth header they send, as
    // EachModeSendsExactlyItsOneAuthHeader checks: X-Figma-Token for new_, Authorization with a
    // Bearer prefix for new_oauth.
    FigmaClient client = oauth ? FigmaClient::new_oauth(std::move(token)) : FigmaClient::new_(std::move(token));
    client.set_api_base(fake.api_base());
    // The no-op sleep makes rate-limit retries happen at once, so tests that retry do not wait out
    // the real delay.
    if (!real_waits) client.set_sleep([](std::chrono::seconds) {});
    return client;
}

// A one-page document with frame 1:2 (one text child), a second top-level node 3:4, and image fill
// ref123, whose bytes the fake serves for downloads.
FakeDocument small_document() {
    FakeDocument doc;
    doc.key = "abc";
    doc.pages = {
        FakePage{"0:1",
                 "Page 1",
                 {FakeNode("1:2", "Home", "FRAME", {FakeNode("1:3", "Title", "TEXT")}), FakeNode("3:4", "About")}}};
    doc.image_fills = {{"ref123", "fill bytes"}};
    return doc;
}

// The error of a read, its record dropped.
template <class T>
Result<void> drop(const Result<T>& r) {
    // Turns any read result into Result<void>, so calls with different record types fit one
    // std::function signature in the table-driven test; only the error is kept.
    if (!r) return fail(r.error());
    return {};
}

// Uses real waits to check the retry delay. One 429 is followed by the fake's default answer, so
// the client sleeps 5 s, prints one notice naming attempt 2 of 4, and sends exactly two requests.
TEST(FigmaClientE2E, RateLimitedOnceThenSucceedsAfterFiveSeconds) {
    FakeFigma fake;
    fake.enqueue("/v1/me", Reply::error(429, R"({"status":429,"err":"Rate limit exceeded"})"));
    auto client = client_for(fake, false, "tok", /*real_waits=*/true);

    auto start = std::chrono::steady_clock::now();
    // Starts as a failure, so the assertions still fail if the lambda never assigns it.
    Result<types::MeResponse> got = fail("not called");
    std::string err = notices_of(client, [&] { got = client.me(); });
    auto elapsed = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(got) << error_report(got.error());
    EXPECT_EQ(got->email, "ada@example.com");
    EXPECT_EQ(got->handle, "Ada Lovelace");
    EXPECT_EQ(err, "  Rate limited — retrying in 5s (attempt 2/4)\n");
    EXPECT_GE(elapsed, std::chrono::seconds(5));
    // The 8 s upper bound allows for scheduling slack but rules out a second 5 s wait.
    EXPECT_LT(elapsed, std::chrono::seconds(8));
    EXPECT_EQ(fake.requests_to("/v1/me").size(), 2u);
}

// An error other than 429 after a retry is final: the 403's body is the one reported, and no third
// request is sent.
TEST(FigmaClientE2E, RateLimitThenForbiddenStopsWithTheSecondBody) {
    FakeFigma fake;
    fake.enqueue("/v1/me", Reply::error(429, "slow down"));
    fake.enqueue("/v1/me", Reply::error(403, R"({"status":403,"err":"Invalid token"})"));
    auto client = client_for(fake);

    Result<types::MeResponse> got = fail("not called");
    std::string err = notices_of(client, [&] { got = client.me(); });

    ASSERT_FALSE(got);
    EXPECT_EQ(error_report(got.error()),
              "Error: /v1/me: token is invalid, expired, or lacks required scope\n"
              "  Response: {\"status\":403,\"err\":\"Invalid token\"}\n");
    EXPECT_EQ(err, "  Rate limited — retrying in 5s (attempt 2/4)\n");
    EXPECT_EQ(fake.requests().size(), 2u);
}

// One case per read method. A failing status other than 429 ends the call after its first request,
// with no retry notice. The message starts with a label for the request: the 403 and 404 cases get
// their own wording, the others the status code with its reason phrase.
TEST(FigmaClientE2E, UnsuccessfulStatusesNameTheRequestWithoutRetry) {
    struct Case {
        std::function<Result<void>(const FigmaClient&)> call;
        std::string path;
        int status;
        std::string body;
        std::string first_line;
    };
    // The message is `first_line`, then "\n  Response: " and the body as text.
    const std::vector<Case> cases = {
        {[](const FigmaClient& c) { return drop(c.get_images("abc", {"1:2"}, 2.0)); }, "/v1/images/abc", 500,
         "Internal error", "images: Figma API error (500 Internal Server Error)"},
        {[](const FigmaClient& c) { return drop(c.me()); }, "/v1/me", 403, R"({"status":403,"err":"Invalid token"})",
         "/v1/me: token is invalid, expired, or lacks required scope"},
        {[](const FigmaClient& c) { return drop(c.get_file("abc")); }, "/v1/files/abc", 404,
         R"({"status":404,"err":"Not found"})", "files/abc: not found — check the URL or token permissions"},
        {[](const FigmaClient& c) { return drop(c.get_nodes("abc", {"1:2"})); }, "/v1/files/abc/nodes", 401, "",
         "nodes: Figma API error (401 Unauthorized)"},
        {[](const FigmaClient& c) { return drop(c.get_file_images("abc")); }, "/v1/files/abc/images", 502,
         "  <html>bad gateway</html>\n", "files/abc/images: Figma API error (502 Bad Gateway)"},
        {[](const FigmaClient& c) { return drop(c.get_file("abc")); }, "/v1/files/abc", 599, "x\xff\xfey",
         "files/abc: Figma API error (599 <unknown status code>)"},
    };
    // A fresh fake per case keeps earlier cases' requests out of the count checked below.
    for (const auto& c : cases) {
        FakeFigma fake;
        fake.enqueue(c.path, Reply::error(c.status, c.body));
        auto client = client_for(fake);
        Result<void> got;
        std::string err = notices_of(client, [&] { got = c.call(client); });
        ASSERT_FALSE(got) << c.path;
        // The 599 body holds bytes that are not valid UTF-8; each comes back as U+FFFD in the
        // message, so the expected text differs from the raw body only there.
        std::string shown = c.status == 599 ? "x\xef\xbf\xbd\xef\xbf\xbdy" : c.body;  // invalid UTF-8 replaced
        // chain() has a single entry: the status line and the response body form one message, not
        // a chain of causes.
        EXPECT_EQ(got.error().chain(), Strings{c.first_line + "\n  Response: " + shown}) << c.path;
        EXPECT_EQ(err, "") << c.path;
        EXPECT_EQ(fake.requests().size(), 1u) << c.path;
    }
}

// When the error body cannot be read in full, the status message is still produced and the
// Response part stays empty rather than holding the partial bytes.
TEST(FigmaClientE2E, UnreadableErrorBodyLeavesTheResponseLineEmpty) {
    FakeFigma fake;
    fake.enqueue("/v1/images/abc", Reply::cut_short(500, std::string(200, 'x'), 20));
    auto client = client_for(fake);
    auto got = client.get_images("abc", {"1:2"}, 2.0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain(), Strings{"images: Figma API error (500 Internal Server Error)\n  Response: "});
}

// A 200 whose body breaks off gives a four-level chain: the client's parse context, then the
// transfer layer's causes. A body of 100 bytes cut after 10 leaves the 90 bytes named in the last
// message.
TEST(FigmaClientE2E, UnreadableSuccessBodyIsABodyErrorUnderTheParseContext) {
    FakeFigma fake;
    fake.enqueue("/v1/me", Reply::cut_short(200, std::string(100, ' '), 10));
    auto client = client_for(fake);
    auto got = client.me();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain(),
              (Strings{"Failed to parse /v1/me response", "request or response body error",
                       "Transferred a partial file", "transfer closed with 90 bytes remaining to read"}));
}

TEST(FigmaClientE2E, EmptySuccessBodyIsADecodeError) {
    FakeFigma fake;
    fake.enqueue("/v1/me", Reply::json(""));
    auto client = client_for(fake);
    auto got = client.me();
    ASSERT_FALSE(got);
    EXPECT_EQ(error_report(got.error()),
              "Error: Failed to parse /v1/me response\n\nCaused by:\n"
              "    0: error decoding response body\n"
              "    1: EOF while parsing a value at line 1 column 0\n");
}

// The missing field is only known once the whole object has been read, so the reported column
// equals the body's length.
TEST(FigmaClientE2E, FileAnswerWithoutDocumentIsADecodeError) {
    FakeFigma fake;
    const std::string body = R"({"name":"F","lastModified":"2024-01-01T00:00:00Z","version":"1"})";
    fake.enqueue("/v1/files/abc", Reply::json(body));
    auto client = client_for(fake);
    auto got = client.get_file("abc");
    ASSERT_FALSE(got);
    EXPECT_EQ(error_report(got.error()),
              "Error: Failed to parse file response\n\nCaused by:\n"
              "    0: error decoding response body\n"
              "    1: missing field `document` at line 1 column " +
                  std::to_string(body.size()) + "\n");
}

// Serves recorded answers from fixture files instead of the fake's model, checking that the client
// decodes full real-world file and nodes responses.
TEST(FigmaClientE2E, ReadsRealFigmaAnswers) {
    FENWIX_REQUIRE_FIXTURES();
    FakeFigma fake;
    fake.serve_fixture("/v1/files/s0bB41GcxcFm0Jgt3DsTi0", "cdmvision-unity-figma-importer/file.json");
    fake.serve_fixture("/v1/files/fzYhvQpqwhZDUImRz431Qo/nodes", "marcomontalbano-figma-export/nodes.json");
    auto client = client_for(fake);

    auto file = client.get_file("s0bB41GcxcFm0Jgt3DsTi0");
    ASSERT_TRUE(file) << error_report(file.error());
    EXPECT_EQ(file->name, "Test");
    EXPECT_EQ(file->last_modified, "2021-11-20T18:44:45Z");
    EXPECT_EQ(file->version, "1312109603");
    ASSERT_EQ(file->document.children.size(), 1u);
    EXPECT_EQ(file->document.children[0].name, "Page 1");
    EXPECT_EQ(file->document.children[0].children.size(), 2u);

    auto nodes = client.get_nodes("fzYhvQpqwhZDUImRz431Qo", {"121:10"});
    ASSERT_TRUE(nodes) << error_report(nodes.error());
    EXPECT_EQ(nodes->nodes.size(), 30u);
    ASSERT_TRUE(nodes->nodes.at("121:10").has_value());
    // A node's document stays generic JSON here and is read through get and as_string.
    EXPECT_EQ(*nodes->nodes.at("121:10")->document.get("name")->as_string(), "color-1");
}

// The fake lists header names lower-cased and in alphabetical order, so each list shows exactly
// which headers were sent: host plus the one auth header of that mode.
TEST(FigmaClientE2E, EachModeSendsExactlyItsOneAuthHeader) {
    struct Case {
        bool oauth;
        Strings names;
        std::string header;
        std::string value;
    };
    const Case cases[] = {
        {false, {"host", "x-figma-token"}, "X-Figma-Token", "figd_secret"},
        {true, {"authorization", "host"}, "Authorization", "Bearer figd_secret"},
    };
    for (const auto& c : cases) {
        FakeFigma fake;
        // require_token makes the fake answer 403 to any other token, which gives the second
        // request below its failure.
        fake.require_token("figd_secret");
        auto client = client_for(fake, c.oauth, "figd_secret");
        ASSERT_TRUE(client.me());
        auto wrong = client_for(fake, c.oauth, "figd_other").me();
        ASSERT_FALSE(wrong);
        EXPECT_EQ(wrong.error().message(),
                  "/v1/me: token is invalid, expired, or lacks required scope\n"
                  "  Response: {\"status\":403,\"err\":\"Invalid token\"}");
        auto reqs = fake.requests();
        ASSERT_EQ(reqs.size(), 2u);
        EXPECT_EQ(reqs[0].method, "GET");
        EXPECT_EQ(reqs[0].header_names(), c.names);
        EXPECT_EQ(reqs[0].header(c.header), c.value);
        // Host carries the fake's loopback address and port.
        EXPECT_EQ(reqs[0].header("Host"), "127.0.0.1:" + std::to_string(fake.port()));
    }
}

// get_file asks for depth=2, ids are joined with commas, and scale is printed without trailing
// zeros (2, 0.5). An empty id list still sends "ids=".
TEST(FigmaClientE2E, ReadsUseTheFixedAddresses) {
    FakeFigma fake;
    fake.set_document(small_document());
    auto client = client_for(fake);
    ASSERT_TRUE(client.get_file("abc"));
    ASSERT_TRUE(client.get_nodes("abc", {"1:2", "3:4"}));
    ASSERT_TRUE(client.get_images("abc", {"1:2", "3:4"}, 2.0));
    ASSERT_TRUE(client.get_images("abc", {}, 0.5));
    ASSERT_TRUE(client.get_file_images("abc"));
    ASSERT_TRUE(client.me());
    Strings got;
    for (const auto& r : fake.requests()) got.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    EXPECT_EQ(got, (Strings{"/v1/files/abc?depth=2", "/v1/files/abc/nodes?ids=1:2,3:4",
                            "/v1/images/abc?ids=1:2,3:4&format=png&scale=2", "/v1/images/abc?ids=&format=png&scale=0.5",
                            "/v1/files/abc/images", "/v1/me"}));
    // One client, one connection.
    auto reqs = fake.requests();
    // Every request came from the same local port, so the client kept one connection across all
    // six calls.
    for (const auto& r : reqs) EXPECT_EQ(r.remote_port, reqs[0].remote_port);
}

// Keys and ids are percent-encoded so they cannot add path segments, queries or fragments: "/",
// "?", "#", "&", "=" and the dots of dot segments are encoded, while ":", ";" and the ","
// separator stay literal. An existing "%" becomes %25, so %2E%2E turns into %252E%252E and can
// never act as a dot segment.
TEST(FigmaClientE2E, KeysAndIdsNeverChangeTheAddress) {
    FakeFigma fake;
    auto client = client_for(fake);
    (void)client.get_file("a/../me?x#y");
    (void)client.get_nodes("k", {"1:2&scale=9", "I5:6;7:8"});
    // Dot segments, plain or already encoded, stay one segment of their own.
    (void)client.get_file("..");
    (void)client.get_file(".");
    (void)client.get_file("%2E%2E");
    (void)client.get_file_images("..");
    (void)client.get_nodes(".", {"..", "%2e%2e"});
    (void)client.get_images("..", {".", "1:2"}, 2.0);
    Strings got;
    for (const auto& r : fake.requests()) got.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    EXPECT_EQ(got,
              (Strings{"/v1/files/a%2F%2E%2E%2Fme%3Fx%23y?depth=2", "/v1/files/k/nodes?ids=1:2%26scale%3D9,I5:6;7:8",
                       "/v1/files/%2E%2E?depth=2", "/v1/files/%2E?depth=2", "/v1/files/%252E%252E?depth=2",
                       "/v1/files/%2E%2E/images", "/v1/files/%2E/nodes?ids=%2E%2E,%252e%252e",
                       "/v1/images/%2E%2E?ids=%2E,1:2&format=png&scale=2"}));
}

// Checks the fake's answers against small_document: depth 2 stops below the page's children,
// unknown ids map to empty entries, and render and fill URLs download the bytes the fake holds.
TEST(FigmaClientE2E, FakeModelAnswersFollowTheDocument) {
    FakeFigma fake;
    fake.set_document(small_document());
    auto client = client_for(fake);

    auto file = client.get_file("abc");
    ASSERT_TRUE(file) << error_report(file.error());
    ASSERT_EQ(file->document.children.size(), 1u);
    const auto& frames = file->document.children[0].children;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].get("children"), nullptr);  // depth 2 stops at the page's children

    auto nodes = client.get_nodes("abc", {"1:2", "9:9"});
    ASSERT_TRUE(nodes) << error_report(nodes.error());
    // nodes maps each requested id to an optional entry; an id the fake does not know gets an
    // entry with no value rather than being left out.
    EXPECT_FALSE(nodes->nodes.at("9:9").has_value());
    EXPECT_EQ(nodes->nodes.at("1:2")->document.get("children")->as_array()->size(), 1u);

    auto images = client.get_images("abc", {"1:2", "9:9"}, 2.0);
    ASSERT_TRUE(images) << error_report(images.error());
    EXPECT_FALSE(images->images.at("9:9").has_value());
    auto render = client.download_image(*images->images.at("1:2"));
    ASSERT_TRUE(render) << error_report(render.error());
    // The rendered bytes depend on the node id and the scale as text, so "2" must match the scale
    // sent.
    EXPECT_EQ(*render, FakeFigma::render_bytes("1:2", "2"));

    auto fills = client.get_file_images("abc");
    ASSERT_TRUE(fills) << error_report(fills.error());
    auto fill = client.download_image(fills->meta.images.at("ref123"));
    ASSERT_TRUE(fill) << error_report(fill.error());
    EXPECT_EQ(*fill, "fill bytes");

    // An unknown key gets the fake's 404 JSON body, which appears unchanged after "Response: ".
    auto other = client.get_file("nope");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(),
              "files/nope: not found — check the URL or token permissions\n  Response: {\"status\":404,\"err\":\"Not "
              "found\"}");
}

// download_image sends only Host, in bearer mode too, and returns the body unchanged without
// checking that it is an image. Unsuccessful statuses fail with just the status line, without the
// body.
TEST(FigmaClientE2E, DownloadSendsNoCredentialsEvenInBearerMode) {
    FakeFigma fake;
    const std::string html = "<!DOCTYPE html><html><body>not an image</body></html>";
    fake.set_image("a.png", html);
    auto client = client_for(fake, /*oauth=*/true, "figd_secret");

    auto got = client.download_image(fake.image_url("a.png"));
    ASSERT_TRUE(got) << error_report(got.error());
    EXPECT_EQ(*got, html);
    auto missing = client.download_image(fake.image_url("missing.png"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), Strings{"Image download failed (404 Not Found)"});

    fake.enqueue("/img/b.png", Reply::error(403, "AccessDenied"));
    auto forbidden = client.download_image(fake.image_url("b.png"));
    ASSERT_FALSE(forbidden);
    EXPECT_EQ(forbidden.error().chain(), Strings{"Image download failed (403 Forbidden)"});

    // Checks all three downloads, the failed ones included.
    for (const auto& r : fake.requests()) EXPECT_EQ(r.header_names(), Strings{"host"}) << r.path;
}

TEST(FigmaClientE2E, DownloadFailuresCarryTheirContext) {
    FakeFigma fake;
    // 50 bytes cut after 5 leaves the 45 remaining bytes named in the chain, the same breakdown as
    // the 200 case for /v1/me.
    fake.enqueue("/img/cut.png", Reply::cut_short(200, std::string(50, 'x'), 5));
    auto client = client_for(fake);
    auto cut = client.download_image(fake.image_url("cut.png"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().chain(),
              (Strings{"Failed to read image bytes", "request or response body error", "Transferred a partial file",
                       "transfer closed with 45 bytes remaining to read"}));
    const std::string url = fake.image_url("gone.png");
    // After stop, the URL refuses connections; the test fixes only the first three chain entries.
    fake.stop();
    auto refused = client.download_image(url);
    ASSERT_FALSE(refused);
    auto chain = refused.error().chain();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(Strings(chain.begin(), chain.begin() + 3),
              (Strings{"Failed to download image", "error sending request for url (" + url + ")",
                       "Couldn't connect to server"}));
    // A scheme other than HTTP is rejected before any connection, as a builder error.
    auto local = client.download_image("file:///etc/passwd");
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().chain(),
              (Strings{"Failed to download image", "builder error", "URL scheme is not allowed (file:///etc/passwd)"}));
}

// A token holding a line break is refused while the header is built, in both modes, so the call
// fails and no request reaches the fake.
TEST(FigmaClientE2E, TokenWithLineBreakIsNeverSent) {
    for (bool oauth : {false, true}) {
        FakeFigma fake;
        auto client = client_for(fake, oauth, "figd_abc\nX-Injected: 1");
        auto got = client.me();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().chain(), (Strings{"Failed to reach Figma API", "builder error",
                                                std::string("invalid HTTP header value for `") +
                                                    (oauth ? "Authorization" : "X-Figma-Token") + "`"}));
        EXPECT_TRUE(fake.requests().empty());
    }
}

// Connection failures are not retried: no sleep call and no notice. api_base already includes the
// /v1 prefix, so the URL in the message is api_base followed by /files/abc?depth=2.
TEST(FigmaClientE2E, RefusedConnectionFailsAtOnceWithoutRetry) {
    FakeFigma fake;
    auto client = FigmaClient::new_("tok");
    client.set_api_base(fake.api_base());
    bool slept = false;
    client.set_sleep([&](std::chrono::seconds) { slept = true; });
    fake.stop();

    Result<types::FileResponse> got = fail("not called");
    std::string err = notices_of(client, [&] { got = client.get_file("abc"); });

    ASSERT_FALSE(got);
    auto chain = got.error().chain();
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(Strings(chain.begin(), chain.begin() + 3),
              (Strings{"Failed to reach Figma API",
                       "error sending request for url (" + fake.api_base() + "/files/abc?depth=2)",
                       "Couldn't connect to server"}));
    // The fourth entry must start with the refused address and port; the rest of it is not
    // compared.
    EXPECT_EQ(chain[3].rfind("Failed to connect to 127.0.0.1 port " + std::to_string(fake.port()), 0), 0u) << chain[3];
    EXPECT_EQ(err, "");
    EXPECT_FALSE(slept);
}

// A 307 to another port, then a redirect back. The token goes only with the first request, and
// once dropped it stays dropped even after the chain returns to the first origin.
TEST(FigmaClientE2E, TokenNeverFollowsARedirectToAnotherOrigin) {
    // A different port is a different origin.
    struct Case {
        bool oauth;
        std::string header;
    };
    for (const Case& c : {Case{false, "X-Figma-Token"}, Case{true, "Authorization"}}) {
        // Two fakes on different ports count as two origins.
        FakeFigma api, other;
        api.enqueue("/v1/me", Reply::redirect(other.origin() + "/elsewhere/me", 307));
        other.enqueue("/elsewhere/me", Reply::redirect(api.origin() + "/v1/back"));
        api.enqueue("/v1/back", Reply::json(R"({"id":"1","email":"e@x","handle":"h"})"));
        auto client = client_for(api, c.oauth, "figd_secret");

        auto got = client.me();
        ASSERT_TRUE(got) << error_report(got.error());
        ASSERT_EQ(api.requests().size(), 2u);
        ASSERT_EQ(other.requests().size(), 1u);
        EXPECT_TRUE(api.requests()[0].header(c.header).has_value());
        EXPECT_EQ(other.requests()[0].header_names(), Strings{"host"});
        // Once dropped, the token stays dropped, even back on the first origin.
        EXPECT_EQ(api.requests()[1].path, "/v1/back");
        EXPECT_EQ(api.requests()[1].header_names(), Strings{"host"});
    }
}

// A relative redirect stays on the same origin, so the token header is sent again.
TEST(FigmaClientE2E, SameOriginRedirectKeepsTheToken) {
    FakeFigma api;
    api.enqueue("/v1/me", Reply::redirect("/v1/me2", 301));
    api.enqueue("/v1/me2", Reply::json(R"({"id":"1","email":"e@x","handle":"h"})"));
    auto client = client_for(api, false, "figd_secret");
    ASSERT_TRUE(client.me());
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].header("X-Figma-Token"), "figd_secret");
}

// A redirect to the same path is followed ten times; the redirect on the eleventh request is the
// one refused, giving 11 requests and "too many redirects".
TEST(FigmaClientE2E, EndlessRedirectsStopAfterTen) {
    FakeFigma api;
    api.set_reply("/v1/me", Reply::redirect("/v1/me"));
    auto client = client_for(api);
    auto got = client.me();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain(),
              (Strings{"Failed to reach Figma API", "error sending request for url (" + api.api_base() + "/me)",
                       "too many redirects"}));
    EXPECT_EQ(api.requests().size(), 11u);
}

// Proxy choice follows the environment. HTTP_PROXY, http_proxy or ALL_PROXY route the plain-HTTP
// request through the proxy fake. NO_PROXY matching the host, REQUEST_METHOD being set, or only
// HTTPS_PROXY leave it direct.
TEST(FigmaClientE2E, ProxiesComeFromTheEnvironment) {
    FakeFigma api, proxy;
    // The proxy receives the absolute URL as its request target, so its reply is keyed by the full
    // URL rather than a path.
    proxy.set_reply("http://127.0.0.1:" + std::to_string(api.port()) + "/v1/me",
                    Reply::json(R"({"id":"p","email":"proxy@x","handle":"p"})"));
    struct Case {
        std::vector<std::pair<const char*, std::string>> env;
        bool via_proxy;
    };
    const Case cases[] = {
        {{{"HTTP_PROXY", proxy.origin()}}, true},
        {{{"http_proxy", proxy.origin()}}, true},
        {{{"ALL_PROXY", proxy.origin()}}, true},
        {{{"HTTP_PROXY", proxy.origin()}, {"NO_PROXY", "127.0.0.1"}}, false},
        {{{"HTTP_PROXY", proxy.origin()}, {"REQUEST_METHOD", "GET"}}, false},
        {{{"HTTPS_PROXY", proxy.origin()}}, false},
    };
    const char* names[] = {"HTTP_PROXY",  "http_proxy", "ALL_PROXY", "all_proxy",     "HTTPS_PROXY",
                           "https_proxy", "NO_PROXY",   "no_proxy",  "REQUEST_METHOD"};
    for (const auto& c : cases) {
        // Clears every variable before each case so one case's settings cannot carry into the
        // next.
        for (const char* n : names) ::unsetenv(n);
        for (const auto& [k, v] : c.env) ::setenv(k, v.c_str(), 1);
        size_t before = proxy.requests().size();
        auto client = client_for(api);
        auto got = client.me();
        ASSERT_TRUE(got) << error_report(got.error());
        // The fake's default /v1/me answer differs from the proxy's, so the email shows which
        // server answered.
        EXPECT_EQ(got->email, c.via_proxy ? "proxy@x" : "ada@example.com") << c.env[0].first;
        EXPECT_EQ(proxy.requests().size(), before + (c.via_proxy ? 1 : 0)) << c.env[0].first;
    }
    // Leaves the process environment without any of these variables for the tests that follow.
    for (const char* n : names) ::unsetenv(n);
}

}  // namespace
}  // namespace fenwix::figma
