/*
 * Checks that rfc3339 turns a system_clock time point into UTC text with a +00:00 offset. Whole
 * seconds get no fraction, and any other value gets the shortest of three, six or nine digits that
 * holds it. now_rfc3339 must give the same shape.
 */
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/clock.h"

namespace fenwix::clock {
namespace {

using namespace std::chrono;

// Each extra is added to a whole-second base, so the extra alone sets the width. 250ms fits in a
// 3-digit group and prints .250 with its zero kept. 1us needs 6 digits, because 3 would lose it.
TEST(Clock, WritesTheFewestFractionDigitsThatHoldTheTime) {
    const sys_seconds base = sys_days{2024y / May / 1} + 10h + 7min + 3s;
    struct Case {
        nanoseconds extra;
        std::string text;
    };
    const Case cases[] = {
        {0ns, "2024-05-01T10:07:03+00:00"},           {250ms, "2024-05-01T10:07:03.250+00:00"},
        {1ms, "2024-05-01T10:07:03.001+00:00"},       {123456us, "2024-05-01T10:07:03.123456+00:00"},
        {1us, "2024-05-01T10:07:03.000001+00:00"},    {123456789ns, "2024-05-01T10:07:03.123456789+00:00"},
        {1ns, "2024-05-01T10:07:03.000000001+00:00"}, {999999999ns, "2024-05-01T10:07:03.999999999+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            rfc3339(system_clock::time_point(duration_cast<system_clock::duration>(base.time_since_epoch() + c.extra))),
            c.text);
    }
}

TEST(Clock, DatesAcrossTheCalendar) {
    EXPECT_EQ(rfc3339(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
    EXPECT_EQ(rfc3339(sys_days{2024y / February / 29} + 23h + 59min + 59s), "2024-02-29T23:59:59+00:00");
    EXPECT_EQ(rfc3339(sys_days{2000y / December / 31}), "2000-12-31T00:00:00+00:00");
    // This instant lies before the epoch, so its count since the epoch is negative, yet the
    // calendar day must still come out right rather than be rounded toward zero.
    EXPECT_EQ(rfc3339(sys_days{1969y / December / 31} + 12h), "1969-12-31T12:00:00+00:00");
}

TEST(Clock, NowIsInTheSameForm) {
    // When a fraction is present it is exactly 3, 6 or 9 digits, the same widths the first test
    // pins down.
    std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.(\d{3}|\d{6}|\d{9}))?\+00:00)");
    // now_rfc3339 is called a second time for the failure text, so the printed value is a fresh
    // reading, not the one that was matched.
    EXPECT_TRUE(std::regex_match(now_rfc3339(), form)) << now_rfc3339();
}

}  // namespace
}  // namespace fenwix::clock
