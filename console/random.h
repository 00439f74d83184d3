// The pseudo-random generator of the C library of the day: seeded with a
// 16-bit value, yielding 0 to 32767.
#pragma once

#include <cstdint>

namespace quipset::console {

class RandomGenerator {
 public:
  void seed(std::uint16_t seed) { state_ = seed; }
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace quipset::console
