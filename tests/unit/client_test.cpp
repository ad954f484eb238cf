/*
 * Tests the Figma client's scale formatting, its API base read from the environment, and its
 * rate-limit retries against FakeFigma, which answers each path from queued replies. The client's
 * sleep and output are replaced, so waits are recorded instead of taken and the retry notices on
 * standard error are captured.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "captured_output.h"
#include "fakes/fake_figma.h"
#include "figma/client.h"

namespace fenwix::figma {
namespace {

using fenwix::testing::CapturedOutput;
using fenwix::testing::FakeFigma;
using fenwix::testing::Reply;

// Scales are written as the shortest plain decimal, never with an exponent, so 1e21 appears as a 1
// followed by 21 zeros. Negative zero keeps its sign, and NaN and infinities have fixed spellings.
TEST(FigmaScale, ShortestPlainDecimal) {
    struct Case {
        double scale;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2"},
        {0.5, "0.5"},
        {1.25, "1.25"},
        {0.1, "0.1"},
        {4.0, "4"},
        {1e21, "1000000000000000000000"},
        {1e-7, "0.0000001"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(scale_text(c.scale), c.text);
}

TEST(FigmaApiBase, EnvironmentReplacesTheBaseInTestBuilds) {
    EXPECT_EQ(FIGMA_API_BASE, "https://api.figma.com/v1");
    // In a freshly started child: the base is read once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the child by running the test binary again, so the base has not
    // been read yet when setenv runs.
    EXPECT_EXIT(
        {
            ::setenv("FENWIX_API_BASE", "http://127.0.0.1:9/v1", 1);
            std::exit(api_base() == "http://127.0.0.1:9/v1" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Four answers of 429 give attempts 1 to 4, with waits of 5, 15 and 30 seconds between them and
// none after the last. The final error quotes the last response body.
TEST(FigmaRetry, FourRateLimitedAnswersUseTheWholeScheduleThenGiveUp) {
    FakeFigma fake;
    for (int i = 1; i <= 4; ++i)
        fake.enqueue("/v1/me", Reply::error(429, "{\"status\":429,\"n\":" + std::to_string(i) + "}"));
    auto client = FigmaClient::new_("tok");
    client.set_api_base(fake.api_base());
    std::vector<long> waits;
    client.set_sleep([&](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); });

    CapturedOutput captured;
    client.set_output(captured.output);
    auto got = client.me();
    const std::string& err = captured.err;

    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().chain(),
              std::vector<std::string>{
                  "Figma API rate limited — wait a minute and retry\n  Response: {\"status\":429,\"n\":4}"});
    EXPECT_EQ(err,
              "  Rate limited — retrying in 5s (attempt 2/4)\n"
              "  Rate limited — retrying in 15s (attempt 3/4)\n"
              "  Rate limited — retrying in 30s (attempt 4/4)\n");
    // Four attempts need only three waits.
    EXPECT_EQ(waits, (std::vector<long>{5, 15, 30}));
    EXPECT_EQ(fake.requests_to("/v1/me").size(), 4u);
}

// When the connection is refused after a 429, the call ends with the connection error chain and
// makes no further attempts. Only one request ever reached the fake.
TEST(FigmaRetry, RefusedConnectionAfterRateLimitEndsTheCall) {
    FakeFigma fake;
    fake.enqueue("/v1/me", Reply::error(429, "{}").closing());
    auto client = FigmaClient::new_("tok");
    client.set_api_base(fake.api_base());
    int sleeps = 0;
    // The server goes away during the wait: the second attempt is refused.
    client.set_sleep([&](std::chrono::seconds) {
        ++sleeps;
        // Stopping the fake inside the wait makes the second attempt find nothing listening.
        fake.stop();
    });

    CapturedOutput captured;
    client.set_output(captured.output);
    auto got = client.me();
    const std::string& err = captured.err;

    ASSERT_FALSE(got);
    auto chain = got.error().chain();
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Failed to reach Figma API");
    EXPECT_EQ(chain[1], "error sending request for url (" + fake.api_base() + "/me)");
    EXPECT_EQ(chain[2], "Couldn't connect to server");
    EXPECT_EQ(err, "  Rate limited — retrying in 5s (attempt 2/4)\n");
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(fake.requests().size(), 1u);
}

}  // namespace
}  // namespace fenwix::figma
