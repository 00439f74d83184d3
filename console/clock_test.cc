#include "console/clock.h"

#include <gtest/gtest.h>

#include <time.h>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace quipset::console {
namespace {

TEST(TickCount, CountsFromLocalMidnight) {
  struct Case {
    LocalTime time;
    std::uint32_t ticks;
  } cases[] = {
      {{1993, 8, 5, 0, 0, 0, 0}, 0u},
      {{1993, 8, 5, 0, 0, 10, 0}, 182u},  // about 18.2 a second
      {{1993, 8, 5, 0, 0, 0, 999}, 18u},  // milliseconds count too
      {{1993, 8, 5, 12, 0, 0, 0}, 786520u},
      {{1993, 8, 5, 23, 59, 59, 0}, 1573021u},
      {{1993, 8, 5, 23, 59, 59, 999}, 1573039u},  // 0x1800B0 - 1: the day's last tick
      {{1993, 8, 5, 23, 59, 60, 500}, 1573039u},  // a leap second stays in the day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tick_count_at(c.time), c.ticks)
        << c.time.hour << ":" << c.time.minute << ":" << c.time.second << "." << c.time.millisecond;
  }
}

// Checked against the standard library's own civil calendar in UTC, so a
// slip in the month or year base shows.
TEST(SystemClock, LocalTimeIsTheCalendarDateAndTime) {
  const char* saved = std::getenv("TZ");
  std::optional<std::string> old_tz;
  if (saved) old_tz = saved;
  ::setenv("TZ", "UTC0", 1);
  ::tzset();

  SystemClock clock;
  std::int64_t seconds = clock.calendar_seconds();
  LocalTime now = clock.local_time();
  std::int64_t seconds_after = clock.calendar_seconds();

  if (old_tz) {
    ::setenv("TZ", old_tz->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();

  using namespace std::chrono;
  auto civil = [](std::int64_t calendar) {
    sys_seconds at{std::chrono::seconds(calendar)};
    year_month_day date{floor<days>(at)};
    hh_mm_ss time{at - floor<days>(at)};
    return std::to_string(int(date.year())) + "-" + std::to_string(unsigned(date.month())) + "-" +
           std::to_string(unsigned(date.day())) + " " + std::to_string(time.hours().count()) + ":" +
           std::to_string(time.minutes().count()) + ":" + std::to_string(time.seconds().count());
  };
  std::string shown = std::to_string(now.year) + "-" + std::to_string(now.month) + "-" +
                      std::to_string(now.day) + " " + std::to_string(now.hour) + ":" +
                      std::to_string(now.minute) + ":" + std::to_string(now.second);
  // The second may tick over between the readings.
  EXPECT_TRUE(shown == civil(seconds) || shown == civil(seconds_after))
      << shown << " vs " << civil(seconds);
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
}  // namespace quipset::console
