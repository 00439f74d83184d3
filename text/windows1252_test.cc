/*
 * Checks the byte-to-character mapping twice: against the C library's converter for all 256 bytes,
 * and against fixed characters that need no converter, so these still run where the first test is
 * skipped.
 */
#include "text/windows1252.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/c_library_charset.h"
#include "testsupport/skip.h"
#include "text/utf8.h"

namespace quipset::text {
namespace {

TEST(Windows1252, EveryByteAgreesWithTheCLibrary) {
  testsupport::CLibraryCharset library("WINDOWS-1252");
  if (!library.available()) QUIPSET_SKIP_OUTSIDE_CI() << "no Windows-1252 converter";
  // An int counter, since a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) {
    std::optional<char32_t> c = windows1252_character(static_cast<std::uint8_t>(byte));
    std::optional<std::string> utf8;
    // emplace() starts an empty string only when there is a character, so an undefined byte stays
    // nullopt and must match the library's nullopt, not "".
    if (c) append_utf8(utf8.emplace(), *c);
    EXPECT_EQ(utf8, library.utf8(static_cast<unsigned char>(byte))) << "byte " << byte;
  }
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
    // int{} prints the byte as a number; a uint8_t would stream as a raw character.
    EXPECT_EQ(windows1252_character(undefined), std::nullopt) << int{undefined};
  }
  // No byte of the range reads as a control character.
  for (int byte = 0x80; byte < 0xA0; ++byte) {
    std::optional<char32_t> c = windows1252_character(static_cast<std::uint8_t>(byte));
    if (c) {
      EXPECT_GE(*c, 0xA0u) << byte;
    }
  }
}

}  // namespace
}  // namespace quipset::text
