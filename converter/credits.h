// The converter's built-in title and credit texts, and the check that they
// are still the ones it was built with: the checksum of the texts is taken
// at compile time and compared with the bytes the program carries at start.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"

namespace quipset::converter {

// "Quillex v0.02" and a beta sign: the title is also the Quipset signature.
inline constexpr std::string_view kTitle = format::kSignature;
inline constexpr std::string_view kProgramName = kTitle.substr(0, 7);  // "Quillex"
inline constexpr std::string_view kCommandName = "QUILLEX";
inline constexpr std::string_view kFormatName = "Vornick";

// The maker's two lines: on the about screen (the notice) and in the banner
// of every Quipset file (both).
inline constexpr std::string_view kNoticeLine = format::kMakerNotice;
inline constexpr std::string_view kAddressLine = format::kMakerAddress;

inline constexpr std::array<std::string_view, 6> kCredits = {
    kTitle, kProgramName, kCommandName, kFormatName, kNoticeLine, kAddressLine,
};

// CRC-16 over every text in turn, each followed by a zero byte so that
// moving a character from one text to the next changes the sum.
constexpr std::uint16_t credits_checksum(std::span<const std::string_view> texts) {
  std::uint16_t crc = 0;
  for (std::string_view text : texts) {
    for (char c : text) crc = format::crc16_step(crc, static_cast<std::uint8_t>(c));
    crc = format::crc16_step(crc, 0);
  }
  return crc;
}

inline constexpr std::uint16_t kCreditsChecksum = credits_checksum(kCredits);

// Sums the texts as they lie in the program's memory (read through volatile,
// so the compiler cannot fold it into the constant) and compares the result
// with `expected`.
bool credits_intact(std::span<const std::string_view> texts, std::uint16_t expected);

}  // namespace quipset::converter
