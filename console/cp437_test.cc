/*
 * Compares the code page 437 glyph table with iconv's conversion for the printable bytes, and with
 * literal pictures for a sample of the control bytes, where a converter gives controls instead of
 * glyphs. A last sweep over the 256 byte values checks that no glyph contains a raw control byte.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "testsupport/skip.h"

namespace quipset::console {
namespace {

// The C library's own code page 437 table, byte by byte.
std::string iconv_glyph(iconv_t converter, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  // A byte the converter refuses becomes "?", which then shows up as a mismatch against the
  // table's glyph.
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return "?";
  }
  // iconv moves out_at past what it wrote, so the string ends there, whether the glyph took one
  // byte or three.
  return std::string(out, out_at);
}

TEST(Cp437, PrintableGlyphsAgreeWithTheCLibrary) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  if (converter == reinterpret_cast<iconv_t>(-1)) QUIPSET_SKIP_OUTSIDE_CI() << "no CP437 converter";
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // the library keeps DEL a control; the PC draws a house
    EXPECT_EQ(cp437_glyph_utf8(static_cast<std::uint8_t>(byte)),
              iconv_glyph(converter, static_cast<unsigned char>(byte)))
        << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(Cp437, ControlBytesHaveTheirPictures) {
  EXPECT_EQ(cp437_glyph_utf8(0x00), " ");
  EXPECT_EQ(cp437_glyph_utf8(0x01), "☺");
  EXPECT_EQ(cp437_glyph_utf8(0x07), "•");
  EXPECT_EQ(cp437_glyph_utf8(0x1B), "←");
  EXPECT_EQ(cp437_glyph_utf8(0x7F), "⌂");
  EXPECT_EQ(cp437_to_utf8("\x1b[2J\x07"), "←[2J•");
  for (int byte = 0; byte < 256; ++byte) {
    for (unsigned char c : cp437_glyph_utf8(static_cast<std::uint8_t>(byte))) {
      EXPECT_TRUE(c >= 0x20) << "byte " << byte << " is sent as a control byte";
    }
  }
}

}  // namespace
}  // namespace quipset::console
