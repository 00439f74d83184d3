/*
 * Walks a name from left to right, one ASCII byte or one UTF-8 sequence at a time, and copies or
 * escapes each.
 */
#include "platform/printable_name.h"

#include <cstdint>

#include "text/utf8.h"

namespace quipset::platform {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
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
    std::size_t length = text::utf8_sequence_length(name.substr(i));
    // C2 9B is a C1 control and goes out as two escapes, C2 A0 is kept. The length is tested
    // first, so name[i + 1] is read only inside a sequence.
    bool c1_control = length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
    if (length == 0 || c1_control) {
      // A malformed sequence gives up just its first byte, so a valid character right after it is
      // still kept.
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

}  // namespace quipset::platform
