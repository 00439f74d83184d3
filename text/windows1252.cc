/*
 * Looks a byte up through the single-byte decoder that serves several encodings.
 */
#include "text/windows1252.h"

#include "text/code_pages.h"

namespace quipset::text {

std::optional<char32_t> windows1252_character(std::uint8_t byte) {
  return single_byte_character(Encoding::kWindows1252, byte);
}

}  // namespace quipset::text
