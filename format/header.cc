/*
 * Converts a file header between its struct and its stored bytes, and makes the text blocks that a
 * new header needs. build_header takes a banner filled beforehand by make_banner, adds the author
 * field and encodes the whole before it computes the CRC, because the CRC is taken over encoded
 * bytes. Decoding only copies fields: comparing the CRC, signature or format mark is left to the
 * caller.
 */
#include "format/header.h"

#include <algorithm>
#include <string>

#include "format/crc16.h"

namespace quipset::format {

HeaderBytes encode_header(const Header& header) {
  // The fields cover the array without a gap: 128 + 43 + 16 + 2 + 2 + 1 = 192.
  HeaderBytes bytes{};
  std::copy(header.banner.begin(), header.banner.end(), bytes.begin() + kBannerOffset);
  std::copy(header.author_field.begin(), header.author_field.end(),
            bytes.begin() + kAuthorFieldOffset);
  std::copy(header.reserved.begin(), header.reserved.end(), bytes.begin() + kReservedOffset);
  store_u16(&bytes[kTaglineCountOffset], header.tagline_count);
  store_u16(&bytes[kHeaderCrcOffset], header.header_crc);
  bytes[kFormatMarkOffset] = header.format_mark;
  return bytes;
}

Header decode_header(std::span<const std::uint8_t, kHeaderSize> bytes) {
  Header header;
  auto from = [&](std::size_t offset) { return bytes.begin() + offset; };
  std::copy(from(kBannerOffset), from(kBannerOffset + kBannerSize), header.banner.begin());
  std::copy(from(kAuthorFieldOffset), from(kAuthorFieldOffset + kAuthorFieldSize),
            header.author_field.begin());
  std::copy(from(kReservedOffset), from(kReservedOffset + kReservedSize), header.reserved.begin());
  header.tagline_count = load_u16(&bytes[kTaglineCountOffset]);
  header.header_crc = load_u16(&bytes[kHeaderCrcOffset]);
  header.format_mark = bytes[kFormatMarkOffset];
  return header;
}

std::uint16_t header_crc(std::span<const std::uint8_t, kHeaderSize> bytes) {
  // Stops just before the CRC's own bytes, so storing the result does not change what it covers.
  return crc16(bytes.first(kHeaderCrcOffset));
}

bool make_banner(std::string_view notice, std::string_view address,
                 std::array<std::uint8_t, kBannerSize>& banner) {
  std::string text;
  text += "\r\n";
  text += kSignature;
  text += "\r\n\r\n";
  text += notice;
  text += "\r\n";
  text += address;
  text += "\r\n\a\a\x1A";
  // Tested before `banner` is touched. A text of exactly 127 bytes passes, with no padding and
  // byte 127 still free for the end mark.
  if (text.size() > kBannerTextLimit) return false;
  banner.fill(' ');
  std::copy(text.begin(), text.end(), banner.begin());
  banner[kBannerSize - 1] = kBannerEnd;
  return true;
}

std::array<std::uint8_t, kAuthorFieldSize> make_author_field(std::string_view signature) {
  std::array<std::uint8_t, kAuthorFieldSize> field;
  field.fill(' ');
  // A longer signature is cut silently, so at least 43 - 40 = 3 blanks end the field.
  signature = signature.substr(0, kAuthorSignatureLimit);
  std::copy(signature.begin(), signature.end(), field.begin());
  return field;
}

HeaderBytes build_header(const std::array<std::uint8_t, kBannerSize>& banner,
                         std::string_view author_signature, std::uint16_t count) {
  Header header;
  header.banner = banner;
  header.author_field = make_author_field(author_signature);
  header.reserved.fill(' ');
  header.tagline_count = count;
  header.format_mark = kFormatMark;
  HeaderBytes bytes = encode_header(header);
  // The struct's CRC was encoded as 0; the real value replaces it in place.
  store_u16(&bytes[kHeaderCrcOffset], header_crc(bytes));
  return bytes;
}

}  // namespace quipset::format
