/*
 * Checks the UTF-8 readers and the writer against each other and against a table of hand-written
 * cases. The table fixes the kind, length and code point for chosen inputs, including cut and
 * malformed ones. The other two tests sweep the ranges: one encodes each scalar value and reads it
 * back, the other starts from raw bytes and encodes again whatever was read as whole.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quipset::text {
namespace {

using Kind = Utf8Front::Kind;

// Gives the kind as a word, so that a failed comparison prints "short" rather than a bare number.
const char* name(Kind kind) {
  switch (kind) {
    case Kind::kWhole:
      return "whole";
    case Kind::kShort:
      return "short";
    case Kind::kBroken:
      return "broken";
  }
  return "?";
}

TEST(Utf8Front, TellsWholeShortAndBrokenApart) {
  struct Case {
    // A std::string, since a C string would lose the one-byte case that holds a NUL.
    std::string bytes;
    Kind kind;
    std::size_t length;
    char32_t code_point;
  };
  // clang-format off
  const Case cases[] = {
      {"A",                Kind::kWhole,  1, U'A'},
      {std::string(1, 0), Kind::kWhole,  1, 0},
      {"\x7F",             Kind::kWhole,  1, 0x7F},
      {"\xC3\xA9z",        Kind::kWhole,  2, U'é'},
      {"\xE2\x82\xAC",     Kind::kWhole,  3, U'€'},
      {"\xF0\x9F\x98\x80", Kind::kWhole,  4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", Kind::kWhole,  4, 0x10FFFF},
      {"\xC3",             Kind::kShort,  0, 0},
      {"\xE2\x82",         Kind::kShort,  0, 0},
      {"\xF0\x9F\x98",     Kind::kShort,  0, 0},
      {"\x80",             Kind::kBroken, 0, 0},  // a continuation byte alone
      {"\xC0\x80",         Kind::kBroken, 0, 0},  // overlong forms
      {"\xC1",             Kind::kBroken, 0, 0},
      {"\xE0\x80",         Kind::kBroken, 0, 0},  // cannot become whole: no waiting
      {"\xF0\x8F",         Kind::kBroken, 0, 0},
      {"\xED\xA0\x80",     Kind::kBroken, 0, 0},  // a surrogate
      {"\xED\xA0",         Kind::kBroken, 0, 0},
      {"\xF4\x90\x80\x80", Kind::kBroken, 0, 0},  // past U+10FFFF
      {"\xF5",             Kind::kBroken, 0, 0},
      {"\xFF",             Kind::kBroken, 0, 0},
      {"\xC3z",            Kind::kBroken, 0, 0},
      {"\xE2\x82z",        Kind::kBroken, 0, 0},
      {"\xF0\x9F\x98z",    Kind::kBroken, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Utf8Front front = utf8_front(c.bytes);
    EXPECT_STREQ(name(front.kind), name(c.kind)) << c.bytes;
    EXPECT_EQ(front.length, c.length) << c.bytes;
    EXPECT_EQ(static_cast<std::uint32_t>(front.code_point),
              static_cast<std::uint32_t>(c.code_point))
        << c.bytes;
    // A single byte below 0x80 is whole with length 1, yet utf8_sequence_length gives 0 for it, so
    // only longer characters expect their own length here.
    const bool sequence = c.kind == Kind::kWhole && c.length > 1;
    EXPECT_EQ(utf8_sequence_length(c.bytes), sequence ? c.length : 0) << c.bytes;
    EXPECT_EQ(decode_utf8(c.bytes).second, c.length) << c.bytes;
  }
  // Only this reader is asked about empty input; the other two read the first byte
  // unconditionally.
  EXPECT_EQ(utf8_sequence_length(""), 0u);
}

// Every code point a scalar value written and read back, and every proper
// start of its bytes waiting for the rest.
TEST(Utf8, EveryScalarValueComesBack) {
  std::string bytes;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Jumps over the surrogates 0xD800 to 0xDFFF, which utf8_front refuses although append_utf8
    // would encode them.
    if (c == 0xD800) c = 0xE000;
    bytes.clear();
    append_utf8(bytes, c);
    const std::size_t expected = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    ASSERT_EQ(bytes.size(), expected) << std::hex << static_cast<std::uint32_t>(c);
    const Utf8Front front = utf8_front(bytes);
    ASSERT_EQ(front.kind, Kind::kWhole) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(front.length, bytes.size()) << std::hex << static_cast<std::uint32_t>(c);
    ASSERT_EQ(front.code_point, c) << std::hex << static_cast<std::uint32_t>(c);
    // Each cut keeps at least one byte, as utf8_front needs, and drops at least one, so a one-byte
    // character has no cuts to try.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      ASSERT_EQ(utf8_front(std::string_view(bytes).substr(0, cut)).kind, Kind::kShort)
          << std::hex << static_cast<std::uint32_t>(c) << " cut at " << cut;
    }
  }
}

// Bytes that are no code point's encoding are never whole, however many
// follow: every two-byte start from a lead byte on, completed with
// continuation bytes.
TEST(Utf8, OnlyTheEncodingsOfScalarValuesAreWhole) {
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int second = 0; second <= 0xFF; ++second) {
      // Two continuation bytes fill the string to four, the longest form, so no lead can come out
      // short here.
      std::string bytes = {static_cast<char>(lead), static_cast<char>(second), '\x80', '\x80'};
      const Utf8Front front = utf8_front(bytes);
      if (front.kind != Kind::kWhole) continue;
      EXPECT_FALSE(front.code_point >= 0xD800 && front.code_point <= 0xDFFF)
          << lead << " " << second;
      EXPECT_LE(static_cast<std::uint32_t>(front.code_point), 0x10FFFFu) << lead << " " << second;
      std::string again;
      append_utf8(again, front.code_point);
      // Catches overlong forms: were C1 80 read as 0x40, it would be written again as the single
      // byte 40 and differ from the two bytes read.
      EXPECT_EQ(again, bytes.substr(0, front.length)) << lead << " " << second;
    }
  }
}

}  // namespace
}  // namespace quipset::text
