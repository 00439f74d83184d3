#include "companion/import.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::companion {
namespace {

struct Mapped {
  const char* name;
  std::string utf8;
  std::string cp437;
};

class ImportMaps : public ::testing::TestWithParam<Mapped> {};

TEST_P(ImportMaps, WritesTheCodePage437Bytes) {
  Import result = import_utf8(GetParam().utf8);
  ASSERT_TRUE(result.refusals.empty()) << describe(result.refusals.front());
  EXPECT_EQ(result.bytes, GetParam().cp437);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ImportMaps,
    ::testing::Values(
        Mapped{"AsciiAsItIsEveryLineEndAsCrLf", "Joe\r\n-----\nabc\r% ~\x1A\n",
               "Joe\r\n-----\r\nabc\r\n% ~\x1A\r\n"},
        Mapped{"AccentedLetters", "Café Müller Ñandú", "Caf\x82 M\x81ller \xA5\x61nd\xA3"},
        Mapped{"SignsAndSymbols", "20°C ±2 x² a·b ■ ½ £ ß µ",
               "20\xF8"
               "C \xF1"
               "2 x\xFD a\xFA"
               "b \xFE \xAB \x9C \xE1 \xE6"},
        Mapped{"BoxDrawingAndBlocks", "╔═╗║░▒▓█", "\xC9\xCD\xBB\xBA\xB0\xB1\xB2\xDB"},
        Mapped{"ControlRangeGlyphs", "☺♥§¶⌂", "\x01\x03\x15\x14\x7F"},
        Mapped{"CurlyQuotes", "‘single’ “double” „low‟ ′ ″", "'single' \"double\" \"low\" ' \""},
        Mapped{"Dashes", "a‐b‑c‒d–e−f—g", "a-b-c-d-e-f--g"}, Mapped{"Ellipsis", "Wait…", "Wait..."},
        Mapped{"NoBreakSpaces", "10\u00A0km 5\u202Fkg", "10 km 5 kg"},
        Mapped{"BulletAsTheBulletOperator", "• one", "\xF9 one"},
        Mapped{"ByteOrderMarkAtTheStartDropped", "\xEF\xBB\xBFJoe\r\n", "Joe\r\n"},
        Mapped{"ASeparatorWithTextAfterIt", "-----— a dashed line", "------- a dashed line"},
        Mapped{"DashesThatStayShortOfASeparator", "——x", "----x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Import, EveryGlyphComesBackAsItsByte) {
  // The inverse of the glyph table, byte by byte: the glyph of each byte,
  // imported, is that byte. Excluded are the bytes import writes otherwise
  // on purpose: 0x00 (a blank), LF, CR and Ctrl-Z (refused), 0x07 and 0xFF
  // (their plain forms).
  for (int byte = 0x01; byte <= 0xFE; ++byte) {
    if (byte == 0x07 || byte == 0x0A || byte == 0x0D || byte == 0x1A) continue;
    std::string glyph;
    text::append_utf8(glyph, text::kCp437Glyphs[byte]);
    Import result = import_utf8(glyph);
    ASSERT_TRUE(result.refusals.empty()) << "byte " << byte << ": " << describe(result.refusals[0]);
    EXPECT_EQ(result.bytes, std::string(1, static_cast<char>(byte))) << "byte " << byte;
  }
}

struct Refused {
  const char* name;
  std::string utf8;
  std::vector<std::string> messages;
};

class ImportRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(ImportRefuses, NamesTheLineTheColumnAndTheCharacter) {
  Import result = import_utf8(GetParam().utf8);
  std::vector<std::string> messages;
  for (const Refusal& refusal : result.refusals) messages.push_back(describe(refusal));
  EXPECT_EQ(messages, GetParam().messages);
  EXPECT_TRUE(result.bytes.empty()) << "nothing is written when a character is refused";
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ImportRefuses,
    ::testing::Values(
        Refused{"NoCodePage437Form",
                "Joe\r\n-----\r\nA snowman ☃ here",
                {"line 3, column 11: U+2603 '☃' has no code page 437 form"}},
        Refused{"ColumnsCountCharactersNotBytes",
                "éé€",
                {"line 1, column 3: U+20AC '€' has no code page 437 form"}},
        Refused{"LoneLfAndLoneCrEndLines",
                "a\nb\rc\r\nd😀",
                {"line 4, column 2: U+1F600 '😀' has no code page 437 form"}},
        Refused{"EveryRefusalIsNamed",
                "Ā\nxĀ",
                {"line 1, column 1: U+0100 'Ā' has no code page 437 form",
                 "line 2, column 2: U+0100 'Ā' has no code page 437 form"}},
        Refused{"GlyphsOfLineEnds",
                "a◙b♪",
                {"line 1, column 2: U+25D9 '◙' is the code page 437 byte of a line end, which no "
                 "tagline line can hold",
                 "line 1, column 4: U+266A '♪' is the code page 437 byte of a line end, which no "
                 "tagline line can hold"}},
        Refused{"GlyphOfCtrlZ",
                "x → y",
                {"line 1, column 3: U+2192 '→' is the code page 437 byte Ctrl-Z, which ends a "
                 "tagline source"}},
        Refused{"InvisibleCharactersNamedByNumberOnly",
                "a\u200Bb\u202Ec",
                {"line 1, column 2: U+200B has no code page 437 form",
                 "line 1, column 4: U+202E has no code page 437 form"}},
        Refused{"BadUtf8",
                "a\xFF"
                "b\xC3",
                {"line 1, column 2: byte 0xFF is not UTF-8",
                 "line 1, column 4: byte 0xC3 is not UTF-8"}},
        Refused{
            "OverlongAndSurrogateForms",
            "\xC0\xAF\xED\xA0\x80",
            {"line 1, column 1: byte 0xC0 is not UTF-8", "line 1, column 2: byte 0xAF is not UTF-8",
             "line 1, column 3: byte 0xED is not UTF-8", "line 1, column 4: byte 0xA0 is not UTF-8",
             "line 1, column 5: byte 0x80 is not UTF-8"}},
        Refused{"ByteOrderMarkInsideTheText",
                "a\xEF\xBB\xBF",
                {"line 1, column 2: U+FEFF has no code page 437 form"}},
        Refused{"PlainFormsMakingASeparator",
                "Joe\n-----\n———\n",
                {"line 3, column 1: U+2014 '—' would make this line a separator (\"-----\") in "
                 "its plain form"}},
        Refused{"PlainFormsFinishingASeparator",
                "Joe\n---–-",
                {"line 2, column 4: U+2013 '–' would make this line a separator (\"-----\") in "
                 "its plain form"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quipset::companion
