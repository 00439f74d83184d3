/*
 * Recomputes at run time the checksum that credits_checksum takes at compile time; both must feed
 * the same bytes in the same order.
 */
#include "converter/credits.h"

namespace quipset::converter {

bool credits_intact(std::span<const std::string_view> texts, std::uint16_t expected) {
  std::uint16_t crc = 0;
  for (std::string_view text : texts) {
    const volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
      crc = format::crc16_step(crc, static_cast<std::uint8_t>(bytes[i]));
    }
    crc = format::crc16_step(crc, 0);
  }
  return crc == expected;
}

}  // namespace quipset::converter
