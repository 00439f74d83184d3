// A random source that gives the numbers a test chose, in turn (each taken
// below the bound asked, over and over once all are given), and keeps the
// bounds it was asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "console/system_random.h"

namespace quipset::testsupport {

class FixedRandom final : public console::RandomSource {
 public:
  explicit FixedRandom(std::vector<std::uint32_t> numbers) : numbers_(std::move(numbers)) {}

  int below(std::uint32_t bound, std::uint32_t& number) override {
    bounds.push_back(bound);
    number = numbers_.empty() ? 0 : numbers_[next_++ % numbers_.size()] % bound;
    return 0;
  }

  std::vector<std::uint32_t> bounds;

 private:
  std::vector<std::uint32_t> numbers_;
  std::size_t next_ = 0;
};

}  // namespace quipset::testsupport
