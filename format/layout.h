// Layout of a Quipset file: a 192-byte header, an index of 8-byte entries,
// then the records back to back. All integers are unsigned little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quipset::format {

inline constexpr std::size_t kHeaderSize = 192;
inline constexpr std::size_t kBannerOffset = 0;
inline constexpr std::size_t kBannerSize = 128;
inline constexpr std::size_t kBannerTextLimit = 127;  // byte 127 is the 0x03 closing the banner
inline constexpr std::uint8_t kBannerEnd = 0x03;
inline constexpr std::size_t kAuthorFieldOffset = 128;
inline constexpr std::size_t kAuthorFieldSize = 43;
inline constexpr std::size_t kAuthorSignatureLimit = 40;
inline constexpr std::size_t kReservedOffset = 171;
inline constexpr std::size_t kReservedSize = 16;
inline constexpr std::size_t kTaglineCountOffset = 187;
inline constexpr std::size_t kHeaderCrcOffset = 189;
inline constexpr std::size_t kFormatMarkOffset = 191;
inline constexpr std::uint8_t kFormatMark = 0x03;

// Readers identify a Quipset file by these 14 bytes at offset 2: the
// converter's title "Quillex v0.02" and a beta sign (0xE1 in code page 437).
inline constexpr std::size_t kSignatureOffset = 2;
inline constexpr std::size_t kSignatureSize = 14;
inline constexpr std::string_view kSignature{"Quillex v0.02\xE1", kSignatureSize};

// The author field starts with " \xFE " (blank, small square, blank).
inline constexpr std::string_view kAuthorPrefix{" \xFE ", 3};

inline constexpr std::size_t kIndexOffset = kHeaderSize;
inline constexpr std::size_t kIndexEntrySize = 8;
inline constexpr std::uint32_t kMaxTaglines = 65535;

inline constexpr std::uint8_t kRecordMark = 0x02;
inline constexpr std::string_view kLinePrefix{"  "};
inline constexpr std::string_view kLineEnd{"\r\n"};
// Bytes a stored line adds to its record beyond its own text.
inline constexpr std::size_t kLineOverhead = kLinePrefix.size() + kLineEnd.size();
inline constexpr std::size_t kMaxRecordLength = 65535;

// File offset of the index entry of tagline `number`, counted from 0 as
// every program counts taglines (the entry the format numbers number + 1).
constexpr std::uint64_t index_entry_offset(std::uint32_t number) {
  return kIndexOffset + std::uint64_t{kIndexEntrySize} * number;
}

// Offset of the first record of a file holding `count` taglines.
constexpr std::uint64_t first_record_position(std::uint32_t count) {
  return kIndexOffset + std::uint64_t{kIndexEntrySize} * count;
}

}  // namespace quipset::format
