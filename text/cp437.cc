#include "console/cp437.h"

#include "console/utf8.h"

namespace quipset::console {
namespace {

struct GlyphTable {
  std::array<char, 256 * 4> bytes{};
  std::array<std::uint8_t, 256> lengths{};

  GlyphTable() {
    for (int i = 0; i < 256; ++i) {
      std::string glyph;
      append_utf8(glyph, kCp437Glyphs[i]);
      lengths[i] = static_cast<std::uint8_t>(glyph.size());
      glyph.copy(&bytes[i * 4], glyph.size());
    }
  }
};

const GlyphTable& glyph_table() {
  static const GlyphTable table;
  return table;
}

// The byte whose glyph is `glyph`, a code point from U+0080 on; '?' where
// no byte has it.
char byte_of_glyph(char32_t glyph) {
  for (int byte = 0; byte < 256; ++byte) {
    if (kCp437Glyphs[byte] == glyph) return static_cast<char>(byte);
  }
  return '?';
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string_view cp437_glyph_utf8(std::uint8_t byte) {
  const GlyphTable& table = glyph_table();
  return {&table.bytes[byte * 4], table.lengths[byte]};
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out += cp437_glyph_utf8(c);
  return out;
}

std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    std::size_t length = utf8_sequence_length(text);
    if (length == 0) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    out += byte_of_glyph(utf8_code_point(text.substr(0, length)));
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace quipset::console
