/*
 * Checks the single-byte tables, the lookup of encodings by name, the decoding of one character
 * and the guess of a text's encoding. The tables are compared byte by byte with the C library's
 * converters, while the decoder is held to a table of short inputs. The guess is run on sample
 * texts, first whole through guess_encoding, then through an EncodingGuess fed in small pieces,
 * and both ways must give the same answer. Each test builds its own data, so they can run in any
 * order.
 */
#include "text/code_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/c_library_charset.h"
#include "testsupport/skip.h"
#include "text/utf8.h"

namespace quipset::text {
namespace {

TEST(CodePages, EveryByteAgreesWithTheCLibrary) {
  const struct {
    Encoding encoding;
    const char* name;
  } pages[] = {{Encoding::kCp437, "CP437"},
               {Encoding::kWindows1252, "WINDOWS-1252"},
               // Read as Windows-1252, as browsers and mail readers read it.
               {Encoding::kIso8859_1, "WINDOWS-1252"},
               {Encoding::kIso8859_15, "ISO-8859-15"}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.name);
    testsupport::CLibraryCharset library(page.name);
    if (!library.available()) QUIPSET_SKIP_OUTSIDE_CI() << "no " << page.name << " converter";
    // Counted in an int, since a std::uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (int byte = 0x80; byte < 256; ++byte) {
      std::optional<char32_t> c =
          single_byte_character(page.encoding, static_cast<std::uint8_t>(byte));
      std::optional<std::string> utf8;
      // A byte without a character leaves `utf8` disengaged, which equals only a disengaged answer
      // from the library: gaps in a page are compared as strictly as its characters.
      if (c) append_utf8(utf8.emplace(), *c);
      EXPECT_EQ(utf8, library.utf8(static_cast<unsigned char>(byte))) << "byte " << byte;
    }
  }
}

TEST(CodePages, NamesInAnyCase) {
  EXPECT_EQ(encoding_named("utf-8"), Encoding::kUtf8);
  EXPECT_EQ(encoding_named("CP437"), Encoding::kCp437);
  EXPECT_EQ(encoding_named("Windows-1252"), Encoding::kWindows1252);
  EXPECT_EQ(encoding_named("iso-8859-1"), Encoding::kIso8859_1);
  EXPECT_EQ(encoding_named("ISO-8859-15"), Encoding::kIso8859_15);
  // Only a whole name from kEncodingNames matches; an alias in common use gives nothing.
  EXPECT_EQ(encoding_named("latin1"), std::nullopt);
  EXPECT_EQ(encoding_named(""), std::nullopt);
}

TEST(CodePages, EachEncodingReadsTheSameBytesItsOwnWay) {
  // clang-format off
  const struct {
    Encoding encoding;
    std::string bytes;
    // For kNone this is the byte's own value, which decode_front returns as the code point.
    char32_t character;
    Decoded::Kind kind;
  } cases[] = {
      {Encoding::kUtf8,               "\xC3\xA9", U'é',    Decoded::Kind::kCharacter},
      {Encoding::kUtf8,               "\xE9 ",    0xE9,    Decoded::Kind::kNone},
      {Encoding::kUtf8OrWindows1252,  "\xC3\xA9", U'é',    Decoded::Kind::kCharacter},
      {Encoding::kUtf8OrWindows1252,  "\x92t",    U'’',    Decoded::Kind::kFallback},
      {Encoding::kUtf8OrWindows1252,  "\x81",     0x81,    Decoded::Kind::kNone},
      {Encoding::kCp437,              "\xC3\xA9", U'├',    Decoded::Kind::kCharacter},
      {Encoding::kCp437,              "\x82",     U'é',    Decoded::Kind::kCharacter},
      {Encoding::kWindows1252,        "\xC3\xA9", U'Ã',    Decoded::Kind::kCharacter},
      {Encoding::kWindows1252,        "\x80",     U'€',    Decoded::Kind::kCharacter},
      {Encoding::kWindows1252,        "\x9D",     0x9D,    Decoded::Kind::kNone},
      {Encoding::kIso8859_1,          "\x93",     U'“',    Decoded::Kind::kCharacter},
      {Encoding::kIso8859_1,          "\x96",     U'–',    Decoded::Kind::kCharacter},
      {Encoding::kIso8859_1,          "\x81",     0x81,    Decoded::Kind::kNone},
      {Encoding::kIso8859_1,          "\xA4",     U'¤',    Decoded::Kind::kCharacter},
      {Encoding::kIso8859_15,         "\xA4",     U'€',    Decoded::Kind::kCharacter},
      {Encoding::kIso8859_15,         "\xBD",     U'œ',    Decoded::Kind::kCharacter},
      {Encoding::kIso8859_15,         "\xE9",     U'é',    Decoded::Kind::kCharacter},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Decoded front = decode_front(c.bytes, c.encoding);
    EXPECT_EQ(front.code_point, c.character);
    EXPECT_EQ(front.kind, c.kind);
  }
}

// Real text of each kind, as an editor of its time saved it.
struct Sample {
  // Also the last part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Literals are split where a hex digit follows an escape: "\x87" and "aise" joined would be read
  // as the escape \x87a, too big for a char.
  std::string bytes;
  Encoding guessed;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages in place
// of the object's raw bytes.
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.name; }

class Guess : public ::testing::TestWithParam<Sample> {};

TEST_P(Guess, TellsTheEncodingFromTheBytes) {
  EXPECT_EQ(guess_encoding(GetParam().bytes), GetParam().guessed);
  // The same a few bytes at a time, as a file is read in pieces.
  for (std::size_t size : {1, 2, 3, 5}) {
    EncodingGuess guess;
    std::string_view rest = GetParam().bytes;
    // Stops with at least one byte in hand unless the text is empty, so the final piece is the one
    // marked last.
    while (rest.size() > size) {
      guess.take(rest.substr(0, size), false);
      rest.remove_prefix(size);
    }
    // Without `last` the final three bytes would stay carried and unweighed, and a text under
    // three bytes would not be weighed at all.
    guess.take(rest, true);
    EXPECT_EQ(guess.encoding(), GetParam().guessed) << "pieces of " << size;
  }
}

constexpr Encoding kCp437 = Encoding::kCp437;
constexpr Encoding kOther = Encoding::kUtf8OrWindows1252;

// In Windows1252Apostrophe both 0x92 bytes touch letters and count for each side: 2 > 2 + 0 fails,
// so the tie goes to kOther. In Utf8WithAStrayByte 0x87 scores one for code page 437 against three
// UTF-8 sequences, and 1 > 0 + 3 fails. In Utf8ByteOrderMark the mark decides before any count is
// compared.
INSTANTIATE_TEST_SUITE_P(
    Texts, Guess,
    ::testing::Values(
        Sample{"Cp437French",
               "Caf\x82 cr\x8Ame, \x82t\x82 \x85 la fran\x87"
               "aise",
               kCp437},
        Sample{"Cp437FrenchOneWord", "Au caf\x82 du coin.", kCp437},
        Sample{"Cp437German",
               "F\x81r sch\x94ne Gr\x81\xE1"
               "e aus K\x94ln",
               kCp437},
        Sample{"Cp437GermanCapitals",
               "\x8E"
               "rger \x9A"
               "ber \x99l",
               kCp437},
        Sample{"Cp437BoxDrawing",
               "\xC9\xCD\xCD\xCD\xCD\xBB\r\n\xBA Hi \xBA\r\n\xC8\xCD\xCD\xCD\xCD\xBC", kCp437},
        Sample{"Cp437Shades", "\xB0\xB1\xB2\xDB loading", kCp437},
        Sample{"Windows1252SmartQuotes", "\x93Hello,\x94 she said. Don\x92t \x91quote\x92 me.",
               kOther},
        Sample{"Windows1252Dashes",
               "Wait\x85 1990\x96"
               "95 \x97 a decade",
               kOther},
        Sample{"Windows1252Apostrophe", "It\x92s what we\x92re told.", kOther},
        Sample{"Latin1French", "Caf\xE9 cr\xE8me, na\xEFve \xE0 l'\xE9t\xE9", kOther},
        Sample{"Latin1German",
               "F\xFCr sch\xF6ne Stra\xDF"
               "en",
               kOther},
        Sample{"Utf8", "Caf\xC3\xA9 \xE2\x80\x94 f\xC3\xBCr \xE2\x95\x94\xE2\x95\x90", kOther},
        Sample{"Utf8WithAStrayByte", "Caf\xC3\xA9, cr\xC3\xA8me, \xC3\xA0 la fa\x87on", kOther},
        Sample{"Utf8ByteOrderMark",
               "\xEF\xBB\xBF"
               "Caf\x82",
               kOther},
        Sample{"Ascii", "Plain text.\r\n", kOther}, Sample{"Empty", "", kOther}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quipset::text
