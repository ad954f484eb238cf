/*
 * Formats a time point as RFC 3339 text in UTC by splitting it into a calendar day and the time
 * within that day, and wraps the standard sleep for the program's waits.
 */
#include "support/clock.h"

#include <thread>

#include <fmt/format.h>

namespace fenwix::clock {

std::string rfc3339(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    auto ns = time_point_cast<nanoseconds>(time);
    // floor rounds toward the earlier day even before the epoch, so the time within the day is
    // never negative.
    auto day = floor<days>(ns);
    year_month_day date{day};
    hh_mm_ss clock_time{ns - day};
    auto fraction = static_cast<long long>(clock_time.subseconds().count());

    std::string text =
        fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), clock_time.hours().count(),
                    clock_time.minutes().count(), clock_time.seconds().count());
    // Fewest digits that keep the value exact: 250,000,000 ns gives ".250", 2,000 ns gives
    // ".000002", and zero gives no fraction at all.
    if (fraction % 1'000'000 == 0) {
        if (fraction != 0) text += fmt::format(".{:03}", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
        text += fmt::format(".{:06}", fraction / 1'000);
    } else {
        text += fmt::format(".{:09}", fraction);
    }
    return text + "+00:00";
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

void sleep_for(std::chrono::seconds span) { std::this_thread::sleep_for(span); }

}  // namespace fenwix::clock
