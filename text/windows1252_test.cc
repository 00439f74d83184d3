/*
 * Checks windows1252_character against iconv for all 256 byte values, then against a short list of
 * code points that needs no converter. The first comparison is between UTF-8 strings, where empty
 * means the byte has no character.
 */
#include "text/windows1252.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "testsupport/skip.h"
#include "text/utf8.h"

namespace quipset::text {
namespace {

// The C library's own Windows-1252 table for one byte, as UTF-8; empty
// where it has no character for the byte.
std::string iconv_character(iconv_t converter, unsigned char byte) {
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_at = in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  if (iconv(converter, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return "";
  }
  // iconv has moved out_at past the bytes it wrote, so the length comes from there: byte 0 gives a
  // string of one NUL, not an empty one.
  return std::string(out, out_at);
}

TEST(Windows1252, EveryByteAgreesWithTheCLibrary) {
  iconv_t converter = iconv_open("UTF-8", "WINDOWS-1252");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    QUIPSET_SKIP_OUTSIDE_CI() << "no Windows-1252 converter";
  }
  // An int, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    std::optional<char32_t> c = windows1252_character(static_cast<std::uint8_t>(byte));
    std::string utf8;
    if (c) append_utf8(utf8, *c);
    EXPECT_EQ(utf8, iconv_character(converter, static_cast<unsigned char>(byte)))
        << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(Windows1252, PunctuationWhereLatin1HasControls) {
  EXPECT_EQ(windows1252_character(0x92), U'\u2019');  // ’ as in Don’t
  EXPECT_EQ(windows1252_character(0x93), U'\u201C');
  EXPECT_EQ(windows1252_character(0x94), U'\u201D');
  EXPECT_EQ(windows1252_character(0x96), U'\u2013');
  EXPECT_EQ(windows1252_character(0x97), U'\u2014');
  EXPECT_EQ(windows1252_character(0x85), U'\u2026');
  EXPECT_EQ(windows1252_character(0x80), U'\u20AC');
  EXPECT_EQ(windows1252_character('A'), U'A');
  EXPECT_EQ(windows1252_character(0xE9), U'\u00E9');
  EXPECT_EQ(windows1252_character(0xA0), U'\u00A0');
  for (std::uint8_t undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    // As an int, 0x81 prints as 129 in a failure, not as a raw character.
    EXPECT_EQ(windows1252_character(undefined), std::nullopt) << int{undefined};
  }
  // No byte of the range reads as a control character.
  for (int byte = 0x80; byte < 0xA0; ++byte) {
    std::optional<char32_t> c = windows1252_character(static_cast<std::uint8_t>(byte));
    if (c) {
      // The control characters end at 0x9F, so a table entry equal to its own byte, say 0x85,
      // would fail here.
      EXPECT_GE(*c, 0xA0u) << byte;
    }
  }
}

}  // namespace
}  // namespace quipset::text
