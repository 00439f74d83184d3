/*
 * Reads and writes single UTF-8 characters. utf8_front holds the rules for what is well formed,
 * and the other two readers reduce its answer to a length or a pair.
 */
#include "text/utf8.h"

namespace quipset::text {

Utf8Front utf8_front(std::string_view bytes) {
  using Kind = Utf8Front::Kind;
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return {Kind::kWhole, 1, lead};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be overlong; after 0xED one above 0x9F would be a
    // surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // The shift leaves the lead's payload bits: for C3 A9 the mask is 0x1F, giving 3, and the loop
  // makes (3 << 6) | 0x29 = 0xE9.
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    // Tested byte by byte, so that E0 80 is broken at its second byte rather than short.
    if (i >= bytes.size()) return {Kind::kShort, 0, 0};
    const unsigned char byte = at(i);
    if (i == 1 ? byte < low || byte > high : byte < 0x80 || byte > 0xBF) return {};
    code = (code << 6) | (byte & 0x3F);
  }
  return {Kind::kWhole, length, code};
}

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty() || static_cast<unsigned char>(bytes[0]) < 0x80) return 0;
  const Utf8Front front = utf8_front(bytes);
  return front.kind == Utf8Front::Kind::kWhole ? front.length : 0;
}

std::pair<char32_t, std::size_t> decode_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  const Utf8Front front = utf8_front(text);
  if (front.kind != Utf8Front::Kind::kWhole) return {0, 0};
  return {front.code_point, front.length};
}

void append_utf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, encode_utf8(c, bytes));
}

}  // namespace quipset::text
