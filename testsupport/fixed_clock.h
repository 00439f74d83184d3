// A clock that shows the time a test sets and steps its monotonic time by a
// fixed amount at each reading (by nothing unless told).
#pragma once

#include <chrono>
#include <cstdint>

#include "console/clock.h"

namespace quipset::testsupport {

class FixedClock final : public console::Clock {
 public:
  FixedClock() = default;
  FixedClock(console::LocalTime time, std::int64_t seconds, std::chrono::nanoseconds step = {})
      : time(time), seconds(seconds), step(step) {}

  console::LocalTime local_time() override { return time; }
  std::int64_t calendar_seconds() override { return seconds; }
  std::chrono::nanoseconds monotonic() override { return now += step; }

  console::LocalTime time{};
  std::int64_t seconds = 0;
  std::chrono::nanoseconds now{};  // the monotonic time, which a test may move on itself
  std::chrono::nanoseconds step{};
};

// A summer morning of 1993 (the usage log reads "05-08-1993\xFE07:05"), a
// millisecond further at each reading of the monotonic time.
inline FixedClock morning_clock() {
  return {{1993, 8, 5, 7, 5, 0, 0}, 744534300, std::chrono::milliseconds(1)};
}

}  // namespace quipset::testsupport
