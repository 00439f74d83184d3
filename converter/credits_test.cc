#include "converter/credits.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "format/header.h"

namespace quipset::converter {
namespace {

TEST(Credits, TheBuiltInTextsPassTheirOwnCheck) {
  EXPECT_TRUE(credits_intact(kCredits, kCreditsChecksum));
}

TEST(Credits, AnyAlterationIsNoticed) {
  std::array<std::string, kCredits.size()> copies;
  for (std::size_t i = 0; i < kCredits.size(); ++i) copies[i] = std::string(kCredits[i]);
  auto check = [&] {
    std::array<std::string_view, kCredits.size()> views;
    for (std::size_t i = 0; i < copies.size(); ++i) views[i] = copies[i];
    return credits_intact(views, kCreditsChecksum);
  };
  ASSERT_TRUE(check());
  copies[4][0] ^= 0x20;  // one letter of the notice changes case
  EXPECT_FALSE(check());
  copies[4][0] ^= 0x20;
  // A character moved from the end of one text to the start of the next.
  copies[4].push_back(copies[5].front());
  copies[5].erase(0, 1);
  EXPECT_FALSE(check());
}

TEST(Credits, TheMakersLinesFitTheBannerAndTheAboutBox) {
  std::array<std::uint8_t, format::kBannerSize> banner{};
  EXPECT_TRUE(format::make_banner(kNoticeLine, kAddressLine, banner));
  // The notice starts at column 7 of the about box, whose inside ends at 73.
  EXPECT_LE(7 + kNoticeLine.size() - 1, 73u);
  EXPECT_EQ(kProgramName, "Quillex");
}

}  // namespace
}  // namespace quipset::converter
