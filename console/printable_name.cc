/*
 * Makes a name of arbitrary bytes printable: well-formed UTF-8 passes through, while control
 * characters and stray bytes become \x and two hex digits. printable_name walks the name once and
 * asks utf8_sequence_length about each byte from 0x80 up. A backslash is copied as it stands.
 */
#include "console/printable_name.h"

#include <cstdint>

namespace quipset::console {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` (2 to
// 4), or 0 when there is none: no overlong form, no surrogate, nothing past
// U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes) {
  // The first byte is read unchecked, so `bytes` must not be empty.
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the reads below, which would otherwise run past a sequence cut short.
  if (bytes.size() < length) return 0;
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string printable_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        append_escaped(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    std::size_t length = utf8_sequence_length(name.substr(i));
    // U+0080 to U+009F are controls though well-formed: C2 85 becomes \xC2\x85.
    bool c1_control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      // Only one byte of a malformed sequence is consumed, so text after it survives: E2 82 41
      // gives \xE2\x82A.
      std::size_t escaped = c1_control ? 2 : 1;
      for (std::size_t k = 0; k < escaped; ++k) {
        append_escaped(out, static_cast<unsigned char>(name[i + k]));
      }
      i += escaped;
      continue;
    }
    out.append(name.substr(i, length));
    i += length;
  }
  return out;
}

}  // namespace quipset::console
