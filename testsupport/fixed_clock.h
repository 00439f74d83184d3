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

}  // namespace quipset::testsupport
