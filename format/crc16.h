// CRC-16 of the CCITT polynomial 0x1021 in its augmented, non-reflected form:
// start value 0, nothing appended, nothing xored at the end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quipset::format {

constexpr std::array<std::uint16_t, 256> make_crc16_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned value = i << 8;
    for (int bit = 0; bit < 8; ++bit) {
      value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
    }
    table[i] = static_cast<std::uint16_t>(value);
  }
  return table;
}

inline constexpr std::array<std::uint16_t, 256> kCrc16Table = make_crc16_table();

// One step: crc <- ((crc << 8) mod 65536) xor T[crc >> 8] xor byte.
// This is the definition; crc16() gives exactly what applying it to every
// byte in turn gives.
constexpr std::uint16_t crc16_step(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ kCrc16Table[crc >> 8] ^ byte);
}

// The CRC of `bytes` continued from `crc`, so a record's CRC can be
// accumulated piece by piece as it is written. On x86-64 with carry-less
// multiplication (checked at run time) it folds 16-byte blocks by
// multiplying; elsewhere, and for pieces of up to 16 bytes, it takes 16
// bytes a step through tables derived from the step above.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

}  // namespace quipset::format
