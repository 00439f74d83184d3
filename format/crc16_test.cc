#include "format/crc16.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace quipset::format {
namespace {

std::uint16_t crc_of(std::string_view text) {
  return crc16({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// CRC-16/XMODEM computed bit by bit, independent of the table.
std::uint16_t xmodem_bitwise(std::string_view text) {
  std::uint16_t crc = 0;
  for (unsigned char c : text) {
    crc ^= static_cast<std::uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

TEST(Crc16, TableHoldsTheKnownValues) {
  static_assert(kCrc16Table[0] == 0x0000);
  EXPECT_EQ(kCrc16Table[1], 0x1021);
  EXPECT_EQ(kCrc16Table[2], 0x2042);
  EXPECT_EQ(kCrc16Table[255], 0x1EF0);
}

TEST(Crc16, KnownExamples) {
  EXPECT_EQ(crc_of("abc"), 0x1EE4);
  EXPECT_EQ(crc_of(std::string_view("\x02  abc\r\n", 8)), 0x2466);
  EXPECT_EQ(crc_of("\x02"), 0x0002);
  EXPECT_EQ(crc_of(""), 0x0000);
}

TEST(Crc16, TwoZeroBytesMoreGiveTheXmodemValue) {
  EXPECT_EQ(xmodem_bitwise("123456789"), 0x31C3);  // the catalogue check value
  for (std::string_view text : {"123456789", "abc", "", "\xff\x00\x7f", "Quillex v0.02\xE1"}) {
    std::string augmented(text);
    augmented.append(2, '\0');
    EXPECT_EQ(crc_of(augmented), xmodem_bitwise(text)) << text;
  }
}

TEST(Crc16, ContinuesAcrossPieces) {
  std::string_view whole("\x02  first line\r\n  second\r\n");
  auto bytes = reinterpret_cast<const std::uint8_t*>(whole.data());
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    std::uint16_t crc = crc16({bytes, cut});
    crc = crc16({bytes + cut, whole.size() - cut}, crc);
    EXPECT_EQ(crc, crc_of(whole)) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace quipset::format
