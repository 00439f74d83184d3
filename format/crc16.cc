#include "format/crc16.h"

#include <cstddef>

#include "format/crc16_internal.h"

namespace quipset::format {
namespace {

// Bytes taken in one step of crc16().
constexpr std::size_t kSliceBytes = 16;

// The step is linear: feeding n bytes to a register multiplies the register
// by x^(8n) and adds each byte times x^(8 * the bytes after it), all modulo
// the polynomial. So n steps fold into n independent table look-ups.
//
// kSlices[k][v] is the register after the byte v, started from 0, is
// followed by k + 2 zero bytes: v * x^(8(k+2)) mod P. Slice 0 is therefore
// the plain table. A byte followed by one zero byte or none needs no table:
// it is v << 8 or v.
using Slices = std::array<std::array<std::uint16_t, 256>, kSliceBytes>;

constexpr Slices make_slices() {
  Slices slices{};
  for (unsigned v = 0; v < 256; ++v) {
    std::uint16_t crc = crc16_step(0, static_cast<std::uint8_t>(v));
    crc = crc16_step(crc, 0);
    for (std::size_t k = 0; k < kSliceBytes; ++k) {
      crc = crc16_step(crc, 0);
      slices[k][v] = crc;
    }
  }
  return slices;
}

constexpr Slices kSlices = make_slices();
static_assert(kSlices[0] == kCrc16Table);

// Feeds n bytes at once (2 <= n <= kSliceBytes). The register's high byte
// is followed by n + 1 bytes' worth of shifting, its low byte by n, byte i
// of the block by n - 1 - i.
template <std::size_t n>
inline std::uint16_t crc16_block(std::uint16_t crc, const std::uint8_t* p) {
  static_assert(n >= 2 && n <= kSliceBytes);
  std::uint32_t sum = kSlices[n - 1][crc >> 8] ^ kSlices[n - 2][crc & 0xFF];
  for (std::size_t i = 0; i < n - 2; ++i) sum ^= kSlices[n - 3 - i][p[i]];
  sum ^= (std::uint32_t{p[n - 2]} << 8) | p[n - 1];
  return static_cast<std::uint16_t>(sum);
}

// Pieces shorter than this stay on the tables: up to one 16-byte block the
// look-ups take less time than the multiplications and the final reduction.
constexpr std::size_t kClmulFrom = 17;

// Decided once, before main. Until then (a static initializer elsewhere
// computing a CRC) it reads false and the tables answer, which is as right.
const bool kClmul = internal::crc16_clmul_available();
const bool kWide = internal::crc16_wide_available();

}  // namespace

namespace internal {

std::uint16_t crc16_table(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= kSliceBytes; left -= kSliceBytes, p += kSliceBytes) {
    crc = crc16_block<kSliceBytes>(crc, p);
  }
  // The rest of a short piece (a stored line is 4 to 74 bytes) in halving
  // blocks: each byte step waits on the one before, a block does not.
  if (left >= 8) {
    crc = crc16_block<8>(crc, p);
    left -= 8;
    p += 8;
  }
  if (left >= 4) {
    crc = crc16_block<4>(crc, p);
    left -= 4;
    p += 4;
  }
  for (; left > 0; --left) crc = crc16_step(crc, *p++);
  return crc;
}

}  // namespace internal

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  if (bytes.size() >= kClmulFrom && kWide) return internal::crc16_wide(bytes, crc);
  if (bytes.size() >= kClmulFrom && kClmul) return internal::crc16_clmul(bytes, crc);
  return internal::crc16_table(bytes, crc);
}

}  // namespace quipset::format
