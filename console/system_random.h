// The system's random source (getrandom, or /dev/urandom where that call is
// missing), for draws that must differ between two runs in the same second.
#pragma once

#include <cstdint>
#include <span>

namespace quipset::console {

// Fills `out`; returns an errno value, 0 on success.
int system_random_bytes(std::span<std::uint8_t> out);

// A number below `bound` (at least 1), every one as likely. Returns an
// errno value, 0 on success.
int system_random_below(std::uint32_t bound, std::uint32_t& number);

// Where a draw's numbers come from: the system's random source in the
// programs, a fixed sequence in tests.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A number below `bound` (at least 1); returns an errno value, 0 on success.
  virtual int below(std::uint32_t bound, std::uint32_t& number) = 0;
};

// The system's random source, through system_random_below.
RandomSource& system_random_source();

}  // namespace quipset::console
