// Clocks of the PC: local date and time, calendar seconds, the BIOS tick
// count, and a monotonic clock for pacing frames. A seam, so tests can set
// the hour and step time.
#pragma once

#include <chrono>
#include <cstdint>

namespace quipset::console {

struct LocalTime {
  int year = 1980;
  int month = 1;  // 1 to 12
  int day = 1;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime local_time() = 0;
  virtual std::int64_t calendar_seconds() = 0;
  virtual std::chrono::nanoseconds monotonic() = 0;
};

class SystemClock final : public Clock {
 public:
  LocalTime local_time() override;
  std::int64_t calendar_seconds() override;
  std::chrono::nanoseconds monotonic() override;
};

// The BIOS timer count for a time of day: ticks since local midnight, about
// 18.2 a second, 0x1800B0 in a whole day.
std::uint32_t tick_count_at(const LocalTime& time);

}  // namespace quipset::console
