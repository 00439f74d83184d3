// The header and index entry of a Quipset file, encoded and decoded byte by
// byte in little-endian order.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/layout.h"

namespace quipset::format {

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;
using IndexEntryBytes = std::array<std::uint8_t, kIndexEntrySize>;

struct Header {
  std::array<std::uint8_t, kBannerSize> banner{};
  std::array<std::uint8_t, kAuthorFieldSize> author_field{};
  std::array<std::uint8_t, kReservedSize> reserved{};
  std::uint16_t tagline_count = 0;
  std::uint16_t header_crc = 0;
  std::uint8_t format_mark = 0;
};

struct IndexEntry {
  std::uint32_t record_offset = 0;
  std::uint16_t record_length = 0;
  std::uint16_t record_crc = 0;
  friend bool operator==(const IndexEntry&, const IndexEntry&) = default;
};

// Writes every field as it stands; the CRC is not recomputed.
HeaderBytes encode_header(const Header& header);
Header decode_header(std::span<const std::uint8_t, kHeaderSize> bytes);

// The CRC of header bytes 0 to 188: banner, author, reserved and count.
std::uint16_t header_crc(std::span<const std::uint8_t, kHeaderSize> bytes);

// Inline: the converter encodes one entry a tagline.
inline IndexEntryBytes encode_index_entry(const IndexEntry& entry) {
  const std::uint32_t offset = entry.record_offset;
  return {static_cast<std::uint8_t>(offset),
          static_cast<std::uint8_t>(offset >> 8),
          static_cast<std::uint8_t>(offset >> 16),
          static_cast<std::uint8_t>(offset >> 24),
          static_cast<std::uint8_t>(entry.record_length),
          static_cast<std::uint8_t>(entry.record_length >> 8),
          static_cast<std::uint8_t>(entry.record_crc),
          static_cast<std::uint8_t>(entry.record_crc >> 8)};
}

// The maker's two lines, which the banner of every Quipset file made here
// carries (and the converter's about screen shows the first of).
inline constexpr std::string_view kMakerNotice =
    "Public domain software - copy and share it freely.";
inline constexpr std::string_view kMakerAddress = "Send comments to the tagline exchange board.";

// The banner block: CR LF, the signature, CR LF CR LF, the notice line and
// CR LF, the address line and CR LF, BEL BEL Ctrl-Z, spaces to byte 126 and
// 0x03 in byte 127. Returns false (and leaves `banner` alone) when the
// text would not fit in 127 bytes.
bool make_banner(std::string_view notice, std::string_view address,
                 std::array<std::uint8_t, kBannerSize>& banner);

// The author field: the signature (at most 40 bytes) padded with spaces.
std::array<std::uint8_t, kAuthorFieldSize> make_author_field(std::string_view signature);

// A complete header for `count` taglines, with its CRC and format mark.
HeaderBytes build_header(const std::array<std::uint8_t, kBannerSize>& banner,
                         std::string_view author_signature, std::uint16_t count);

// Little-endian helpers, shared by every reader and writer of the format.
constexpr std::uint16_t load_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
constexpr void store_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void store_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Inline: a walk decodes one entry a tagline.
inline IndexEntry decode_index_entry(std::span<const std::uint8_t, kIndexEntrySize> bytes) {
  return {load_u32(&bytes[0]), load_u16(&bytes[4]), load_u16(&bytes[6])};
}

}  // namespace quipset::format
