#include "format/crc16.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "format/crc16_internal.h"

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

// Each way of computing, run whatever this CPU would pick for crc16().
struct Way {
  const char* name;
  std::uint16_t (*crc)(std::span<const std::uint8_t>, std::uint16_t);
  bool needs_clmul;
  bool needs_wide = false;
};

std::uint16_t dispatched(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  return crc16(bytes, crc);
}

class Crc16Way : public testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (GetParam().needs_clmul && !internal::crc16_clmul_available()) {
      GTEST_SKIP() << "no carry-less multiplication on this CPU";
    }
    if (GetParam().needs_wide && !internal::crc16_wide_available()) {
      GTEST_SKIP() << "no 512-bit carry-less multiplication on this CPU";
    }
  }
  std::uint16_t crc(std::span<const std::uint8_t> bytes, std::uint16_t start) const {
    return GetParam().crc(bytes, start);
  }

  // Against the byte step that defines the CRC: every length from 0 to
  // max_length at each offset into `bytes` and from each start value. The
  // expected value for a length is the one for the length before, one step
  // on.
  void expect_the_step(const std::vector<std::uint8_t>& bytes,
                       std::initializer_list<std::size_t> offsets,
                       std::initializer_list<std::uint16_t> starts, std::size_t max_length) const {
    for (std::uint16_t start : starts) {
      for (std::size_t offset : offsets) {
        ASSERT_LT(offset + max_length, bytes.size());
        std::uint16_t expected = start;
        for (std::size_t length = 0; length <= max_length; ++length) {
          ASSERT_EQ(crc({bytes.data() + offset, length}, start), expected)
              << "start " << start << ", offset " << offset << ", length " << length;
          expected = crc16_step(expected, bytes[offset + length]);
        }
      }
    }
  }
};

std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

// Lengths to 1100 take in every head size (length mod 16), pieces of up to
// fifteen blocks folded straight, and the eight-lane loop with each number
// of blocks left after it; offsets 0 to 16 take in every alignment to a
// 16-byte boundary. The start values set the register's high and low bits.
TEST_P(Crc16Way, EqualsTheStepOverLengthsOffsetsAndStarts) {
  const std::vector<std::uint8_t> bytes = random_bytes(1200, 12345);
  expect_the_step(bytes, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                  {0x0000, 0x0001, 0x00FF, 0x8000, 0xFF00, 0xFFFF, 0x2466, 0x1D0F}, 1100);
}

TEST_P(Crc16Way, EqualsTheStepFromEachSingleBitStart) {
  const std::vector<std::uint8_t> bytes = random_bytes(400, 99);
  for (int bit = 0; bit < 16; ++bit) {
    expect_the_step(bytes, {3}, {static_cast<std::uint16_t>(1u << bit)}, 300);
  }
}

// All ones: every product at its widest, nothing cancelling by chance.
TEST_P(Crc16Way, EqualsTheStepOverAllOnes) {
  const std::vector<std::uint8_t> ones(700, 0xFF);
  expect_the_step(ones, {0, 1, 7, 15}, {0x0000, 0xFFFF}, 600);
}

TEST_P(Crc16Way, EqualsTheStepOverSomeMebibytes) {
  const std::vector<std::uint8_t> bytes = random_bytes((4 << 20) + 83, 7);
  for (std::size_t offset : {0u, 5u}) {
    const std::span<const std::uint8_t> piece(bytes.data() + offset, bytes.size() - 5);
    std::uint16_t expected = 0x1D0F;
    for (std::uint8_t byte : piece) expected = crc16_step(expected, byte);
    EXPECT_EQ(crc(piece, 0x1D0F), expected) << "offset " << offset;
  }
}

// A record's CRC is continued over the pieces it is staged in.
TEST_P(Crc16Way, PiecesContinueToTheWholesCrc) {
  const std::vector<std::uint8_t> bytes = random_bytes(3000, 2024);
  std::uint16_t whole = 0x2466;
  for (std::uint8_t byte : bytes) whole = crc16_step(whole, byte);
  for (std::size_t cut = 0; cut <= bytes.size(); cut += 7) {
    const std::span<const std::uint8_t> all(bytes);
    const std::uint16_t first = crc(all.first(cut), 0x2466);
    ASSERT_EQ(crc(all.subspan(cut), first), whole) << "cut at " << cut;
  }
  // Many pieces of sizes on either side of the block and lane sizes.
  std::uint16_t running = 0x2466;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    constexpr std::size_t kSizes[] = {1, 15, 16, 17, 0, 127, 128, 129, 4, 255, 256, 300, 74};
    const std::size_t size = std::min(kSizes[i % std::size(kSizes)], bytes.size() - at);
    running = crc({bytes.data() + at, size}, running);
    at += size;
  }
  EXPECT_EQ(running, whole);
}

INSTANTIATE_TEST_SUITE_P(Ways, Crc16Way,
                         testing::Values(Way{"Table", internal::crc16_table, false},
                                         Way{"Clmul", internal::crc16_clmul, true},
                                         Way{"Wide", internal::crc16_wide, true, true},
                                         Way{"Dispatched", dispatched, false}),
                         [](const testing::TestParamInfo<Way>& info) { return info.param.name; });

}  // namespace
}  // namespace quipset::format
