#include "format/crc16.h"

namespace quipset::format {

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  for (std::uint8_t byte : bytes) crc = crc16_step(crc, byte);
  return crc;
}

}  // namespace quipset::format
