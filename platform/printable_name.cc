/*
 * Copies a name from left to right, one character at a time, and puts visible escapes in place of
 * what a terminal might act on. ASCII is settled by its value; other bytes are first measured as a
 * UTF-8 sequence, then decoded and looked up in a sorted table of ranges.
 */
#include "platform/printable_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "text/utf8.h"

namespace quipset::platform {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

void append_code_point(std::string& out, char32_t c) {
  char text[16];
  if (c <= 0xFFFF) {
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(c));
  } else {
    std::snprintf(text, sizeof text, "\\U%08X", static_cast<unsigned>(c));
  }
  out += text;
}

// Unicode 15.0's characters of category Cf, as ranges of code points, in
// order.
struct Range {
  char32_t first, last;
};
// clang-format off
constexpr Range kFormatControls[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};
// clang-format on

}  // namespace

bool is_format_control(char32_t c) {
  if (c < kFormatControls[0].first) return false;
  // Finds the first range that starts past c, so only the one before it can hold c; the check
  // above ensures there is one. For 0x2010 that is 0x200B to 0x200F, which ends too early: false.
  const Range* after = std::upper_bound(std::begin(kFormatControls), std::end(kFormatControls), c,
                                        [](char32_t x, const Range& r) { return x < r.first; });
  return c <= (after - 1)->last;
}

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
    std::size_t length = text::utf8_sequence_length(name.substr(i));
    // C2 80 to C2 9F are the C1 controls, while C2 A0, the no-break space, is kept. Testing the
    // length first keeps name[i + 1] inside the name.
    bool c1_control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      // A malformed sequence gives up one byte only, and the scan resumes at the next, so a valid
      // character after it is still recognised.
      std::size_t escaped = c1_control ? 2 : 1;
      for (std::size_t k = 0; k < escaped; ++k) {
        append_escaped(out, static_cast<unsigned char>(name[i + k]));
      }
      i += escaped;
      continue;
    }
    if (const char32_t c = text::decode_utf8(name.substr(i, length)).first; is_format_control(c)) {
      append_code_point(out, c);
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace quipset::platform
