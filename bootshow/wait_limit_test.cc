#include "bootshow/wait_limit.h"

#include <gtest/gtest.h>

namespace quipset::bootshow {
namespace {

TEST(WaitLimit, WholeSecondsOrUntilAKey) {
  struct Case {
    const char* value;
    bool valid;
    std::optional<long> seconds;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, true, std::nullopt},      // unset: until a key
      {"", true, std::nullopt},
      {"0", true, 0},                     // the screen, then on at once
      {"30", true, 30},
      {"007", true, 7},
      {"999999999", true, 999999999},
      {"1000000000", false, std::nullopt},
      {"-1", false, std::nullopt},
      {"+5", false, std::nullopt},
      {" 5", false, std::nullopt},
      {"5s", false, std::nullopt},
      {"1.5", false, std::nullopt},
      {"ten", false, std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const WaitLimit limit = parse_wait_limit(c.value);
    EXPECT_EQ(limit.valid, c.valid);
    ASSERT_EQ(limit.limit.has_value(), c.seconds.has_value());
    if (c.seconds) {
      EXPECT_EQ(limit.limit->count(), *c.seconds);
    }
  }
}

}  // namespace
}  // namespace quipset::bootshow
