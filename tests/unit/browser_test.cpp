/*
 * Checks openable against a table of addresses, each paired with whether it may be passed on to be
 * opened.
 */
#include <string>

#include <gtest/gtest.h>

#include "support/browser.h"

namespace fenwix::browser {
namespace {

TEST(Browser, OnlyPlainWebAddressesMayGoToTheOpener) {
    struct Case {
        std::string url;
        bool openable;
    };
    // Only http or https, in either letter case, followed by two slashes and with no leading
    // space, is accepted. Any other scheme, an empty string, or any control character is refused.
    // That covers escape, DEL, a two-byte UTF-8 control, newline, tab and carriage return. A
    // space, a doubled slash in the path or a non-ASCII letter is allowed.
    const Case cases[] = {
        {"https://fenwix.app/device?code=WDJB-MJHT", true},
        {"http://127.0.0.1:8080//device?code=A B", true},
        {"HTTPS://fenwix.app/device", true},
        {"javascript:alert(1)//https://fenwix.app", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<script>", false},
        {"ftp://fenwix.app/", false},
        {"https:/fenwix.app", false},
        {" https://fenwix.app", false},
        {"", false},
        {"https://fenwix.app/?code=\x1b[2J", false},
        {"https://fenwix.app/?code=\x7f", false},
        {"https://fenwix.app/?code=\xc2\x9b", false},
        {"https://fenwix.app/?code=A\nB", false},
        {"https://fenwix.app/?code=A\tB", false},
        {"https://fenwix.app/?code=A\rB", false},
        {"https://fenwix.app/?code=é", true},
    };
    for (const auto& c : cases) EXPECT_EQ(openable(c.url), c.openable) << ::testing::PrintToString(c.url);
}

}  // namespace
}  // namespace fenwix::browser
