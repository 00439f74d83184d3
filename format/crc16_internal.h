// The three ways crc16() computes, exposed so tests and benchmarks can reach
// each one whatever the CPU running them would pick.
#pragma once

#include <cstdint>
#include <span>

namespace quipset::format::internal {

// Portable: 16 bytes a step through tables folded from the byte step.
std::uint16_t crc16_table(std::span<const std::uint8_t> bytes, std::uint16_t crc);

// Whether this CPU has carry-less multiplication (and what crc16_clmul()
// needs beside it). Always false off x86-64.
bool crc16_clmul_available();

// Carry-less multiplication, 16-byte blocks folded into the remainder. Call
// only when crc16_clmul_available(); any length, including 0.
std::uint16_t crc16_clmul(std::span<const std::uint8_t> bytes, std::uint16_t crc);

// Whether this CPU also has 512-bit carry-less multiplication and the
// AVX-512 crc16_wide() needs. Always false off x86-64.
bool crc16_wide_available();

// As crc16_clmul(), with the blocks of a piece under 1 KiB folded four at a
// time. Call only when crc16_wide_available().
std::uint16_t crc16_wide(std::span<const std::uint8_t> bytes, std::uint16_t crc);

}  // namespace quipset::format::internal
