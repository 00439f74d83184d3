#include "text/cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "testsupport/c_library_charset.h"
#include "testsupport/skip.h"

namespace quipset::text {
namespace {

std::string to_utf8(std::string_view bytes) {
  std::string out;
  append_cp437_to_utf8(out, bytes);
  return out;
}

std::string to_cp437(std::string_view text) {
  std::string out;
  append_utf8_to_cp437(out, text);
  return out;
}

TEST(Cp437, PrintableGlyphsAgreeWithTheCLibrary) {
  testsupport::CLibraryCharset library("CP437");
  if (!library.available()) QUIPSET_SKIP_OUTSIDE_CI() << "no CP437 converter";
  for (int byte = 0x20; byte <= 0xFF; ++byte) {
    if (byte == 0x7F) continue;  // the library keeps DEL a control; the PC draws a house
    EXPECT_EQ(cp437_glyph_utf8(static_cast<std::uint8_t>(byte)),
              library.utf8(static_cast<unsigned char>(byte)).value_or("?"))
        << "byte " << byte;
  }
}

TEST(Cp437, ControlBytesHaveTheirPictures) {
  EXPECT_EQ(cp437_glyph_utf8(0x00), " ");
  EXPECT_EQ(cp437_glyph_utf8(0x01), "☺");
  EXPECT_EQ(cp437_glyph_utf8(0x07), "•");
  EXPECT_EQ(cp437_glyph_utf8(0x1B), "←");
  EXPECT_EQ(cp437_glyph_utf8(0x7F), "⌂");
  EXPECT_EQ(to_utf8("\x1b[2J\x07"), "←[2J•");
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
  for (const Case& c : cases) EXPECT_EQ(to_cp437(c.text), c.bytes) << c.text;
}

// The glyphs, byte by byte, as the conversion of a whole text must give
// them.
std::string glyph_by_glyph(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += cp437_glyph_utf8(c);
  return out;
}

// Runs of printable ASCII are copied eight bytes at a time: every byte value
// at every place of such a run, and runs that cross the pieces a long text
// is converted in.
TEST(Cp437, AWholeTextIsItsBytesGlyphByGlyph) {
  const std::string_view ascii = "The quick brown fox jumps";
  for (std::size_t length = 1; length <= ascii.size(); ++length) {
    EXPECT_EQ(to_utf8(ascii.substr(0, length)), ascii.substr(0, length));
    for (int byte = 0; byte < 256; ++byte) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string bytes(ascii.substr(0, length));
        bytes[at] = static_cast<char>(byte);
        ASSERT_EQ(to_utf8(bytes), glyph_by_glyph(bytes))
            << "byte " << byte << " at " << at << " of " << length;
      }
    }
  }
  std::string long_text;
  for (int i = 0; i < 3000; ++i) long_text += i % 7 == 0 ? "\xB0\x01\xE9" : "tagline ";
  EXPECT_EQ(to_utf8(long_text), glyph_by_glyph(long_text));
  std::string out = "kept ";
  append_cp437_to_utf8(out, "\x01");
  EXPECT_EQ(out, "kept ☺");
  EXPECT_EQ(to_utf8(""), "");
}

// The reverse table against the glyph table, over every code point.
TEST(Cp437, EveryGlyphAboveAsciiGivesItsByteBack) {
  std::map<char32_t, int> bytes_of;
  for (int byte = 0; byte < 256; ++byte) {
    if (kCp437Glyphs[byte] >= 0x80) {
      EXPECT_TRUE(bytes_of.emplace(kCp437Glyphs[byte], byte).second) << "byte " << byte;
    }
  }
  EXPECT_EQ(bytes_of.size(), 160u);  // 0x01 to 0x1F, 0x7F and 0x80 to 0xFF
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::optional<std::uint8_t> byte = cp437_byte(c);
    if (c < 0x80) {
      ASSERT_EQ(byte, std::optional<std::uint8_t>(static_cast<std::uint8_t>(c)));
      continue;
    }
    const auto found = bytes_of.find(c);
    if (found == bytes_of.end()) {
      ASSERT_EQ(byte, std::nullopt) << std::hex << static_cast<std::uint32_t>(c);
    } else {
      ASSERT_EQ(byte, std::optional<std::uint8_t>(static_cast<std::uint8_t>(found->second)))
          << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(cp437_byte(0x110000), std::nullopt);
}

TEST(Cp437, AsciiRunsOfANameStayAsTheyAre) {
  for (std::size_t at = 0; at < 17; ++at) {
    std::string name = "0123456789abcdefg";
    std::string bytes = name;
    name.replace(at, 1, "\xC3\xA9");
    bytes[at] = '\x82';
    EXPECT_EQ(to_cp437(name), bytes) << at;
    name[at] = '\xE9';  // no UTF-8 now: a glyph a byte
    EXPECT_EQ(to_cp437(name), name) << at;
  }
  std::string out = "kept ";
  append_utf8_to_cp437(out, "\xE2\x98\xBA");
  EXPECT_EQ(out, "kept \x01");
}

}  // namespace
// The printable prefix ends at the first byte outside 0x20-0x7E, wherever it
// falls against the eight-byte words.
TEST(Cp437, PrintablePrefixStopsAtTheFirstOtherByte) {
  const std::string printable = "Twenty-three printable!";
  EXPECT_EQ(printable_ascii_prefix(""), 0u);
  EXPECT_EQ(printable_ascii_prefix(printable), printable.size());
  for (char other : {'\0', '\t', '\b', '\x1F', '\x7F', '\x80', '\xE2', '\xFF'}) {
    for (std::size_t at = 0; at <= printable.size(); ++at) {
      std::string text = printable;
      text.insert(at, 1, other);
      EXPECT_EQ(printable_ascii_prefix(text), at) << static_cast<int>(other) << " at " << at;
    }
  }
}

}  // namespace quipset::text
