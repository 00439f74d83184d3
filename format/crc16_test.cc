#include "format/crc16.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// The table-folded crc16() against the byte-at-a-time step that defines the
// CRC: every length around and across the block size, every alignment of
// the block to the buffer, and start values that set the register's high
// and low bits.
TEST(Crc16, EqualsTheStepAppliedToEachByte) {
  std::vector<std::uint8_t> bytes(1100);
  std::uint32_t state = 12345;
  for (std::uint8_t& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (std::size_t n : {127u, 128u, 129u, 255u, 256u, 257u, 1000u, 1024u, 1050u}) lengths.push_back(n);

  for (std::uint16_t start : {0x0000, 0x0001, 0x00FF, 0x8000, 0xFF00, 0xFFFF, 0x2466, 0x1D0F}) {
    for (std::size_t offset = 0; offset < 17; ++offset) {
      for (std::size_t length : lengths) {
        std::span<const std::uint8_t> piece(bytes.data() + offset, length);
        std::uint16_t expected = start;
        for (std::uint8_t byte : piece) expected = crc16_step(expected, byte);
        ASSERT_EQ(crc16(piece, start), expected)
            << "start " << start << ", offset " << offset << ", length " << length;
      }
    }
  }
}

}  // namespace
}  // namespace quipset::format
