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
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return "?";
  }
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

TEST(Cp437, NamesInUtf8BecomeOneByteACharacter) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"QUOTES.TXT", "QUOTES.TXT"},
      {"caf\xC3\xA9.txt", "caf\x82.txt"},                    // é
      {"\xE2\x96\x92\xE2\x95\x94\xC2\xA0", "\xB1\xC9\xFF"},  // ▒ ╔ and no-break space
      {"\xE2\x98\xBA", "\x01"},                              // ☺ is a control byte's glyph
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt"},            // no glyph in the code page
      {"\xF0\x9F\x98\x80", "?"},                             // nor beyond the first plane
      {"\xC2\x85", "?"},                                     // a C1 control is no glyph
      // Bytes that are no UTF-8 stay themselves, one glyph a byte.
      {"caf\xE9.txt", "caf\xE9.txt"},
      {"\xC3", "\xC3"},
      {"\xC3(", "\xC3("},
      {"\xE0\x80\xAF", "\xE0\x80\xAF"},  // an overlong form
      // Control bytes are bytes like any other here.
      {"q\nZ\r\a", "q\nZ\r\a"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_to_cp437(c.text), c.bytes) << c.text;
}

}  // namespace
}  // namespace quipset::console
