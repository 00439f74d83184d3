/*
 * Answers bytes outside 0x80-0x9F without the table and turns its 0 entries into nullopt.
 */
#include "text/windows1252.h"

namespace quipset::text {

std::optional<char32_t> windows1252_character(std::uint8_t byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char32_t c = kWindows1252High[byte - 0x80];
  if (c == 0) return std::nullopt;
  return c;
}

}  // namespace quipset::text
