#include "console/clock.h"

#include <time.h>

#include <algorithm>

namespace quipset::console {

LocalTime SystemClock::local_time() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  LocalTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.millisecond = static_cast<int>(now.tv_nsec / 1000000);
  return time;
}

// The same clock as local_time(): time() reads a coarser one on Linux that
// can lag a second boundary by a few milliseconds.
std::int64_t SystemClock::calendar_seconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec);
}

std::chrono::nanoseconds SystemClock::monotonic() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::uint32_t tick_count_at(const LocalTime& time) {
  std::uint64_t milliseconds =
      ((std::uint64_t(time.hour) * 60 + time.minute) * 60 + time.second) * 1000 + time.millisecond;
  // The timer runs at 1193182 Hz divided by 65536; the BIOS counts a day as
  // 0x1800B0 ticks and wraps there at midnight.
  // A leap second (23:59:60) stays in the day rather than reading as the
  // next one.
  constexpr std::uint64_t kTicksPerDay = 0x1800B0;
  return static_cast<std::uint32_t>(
      std::min(milliseconds * kTicksPerDay / 86400000, kTicksPerDay - 1));
}

}  // namespace quipset::console
