/*
 * Checks that a two-digit day stays unchanged and a blank-padded one gains a zero.
 */
#include "bootshow/messages.h"

#include <gtest/gtest.h>

namespace quipset::bootshow {
namespace {

TEST(BannerDateTest, DayAlwaysHasTwoDigits) {
  EXPECT_EQ(banner_date("Jul 29 1993"), "Jul 29 1993");
  EXPECT_EQ(banner_date("Aug  5 1993"), "Aug 05 1993");
}

}  // namespace
}  // namespace quipset::bootshow
