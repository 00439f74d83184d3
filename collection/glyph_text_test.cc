#include "collection/glyph_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/cp437.h"

namespace quipset::collection {
namespace {

bool plain(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// Texts of every length up to 40 with one byte of each value at each place,
// in runs of printable ASCII: the blocks of eight and sixteen, their tails
// and the bytes on either side of 0x20, 0x7E and 0x80 all met.
template <typename Check>
void for_each_text(Check check) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at < std::max<std::size_t>(length, 1); ++at) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        if (length != 0) text[at] = static_cast<char>(byte);
        check(text);
        if (length == 0) break;
      }
    }
  }
}

TEST(GlyphText, FindsTheRunsAndControlBytesAsAByteByByteWalkDoes) {
  for_each_text([](const std::string& text) {
    for (std::size_t from = 0; from <= text.size(); ++from) {
      std::size_t plain_end = from;
      while (plain_end < text.size() && plain(text[plain_end])) ++plain_end;
      std::size_t control = from;
      while (control < text.size() && static_cast<unsigned char>(text[control]) >= 0x20) ++control;
      ASSERT_EQ(plain_run_end(text, from), plain_end) << ::testing::PrintToString(text) << from;
      ASSERT_EQ(next_control(text, from), control) << ::testing::PrintToString(text) << from;
      if (from == text.size()) continue;
      ByteMasks expected;
      for (std::size_t i = 0; i < kControlBlock && from + i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[from + i]);
        if (c < 0x20) expected.control |= 1u << i;
        if (c >= 0x7F) expected.high |= 1u << i;
      }
      const ByteMasks masks = byte_masks(text, from);
      ASSERT_EQ(masks.control, expected.control) << ::testing::PrintToString(text) << from;
      ASSERT_EQ(masks.high, expected.high) << ::testing::PrintToString(text) << from;
    }
  });
}

TEST(GlyphText, GivesEveryByteAsItsGlyph) {
  for_each_text([](const std::string& text) {
    std::string glyphs;
    std::vector<std::size_t> others;
    append_glyphs(glyphs, text, [&](std::size_t i) { others.push_back(i); });
    ASSERT_EQ(glyphs, console::cp437_to_utf8(text));
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!plain(text[i])) expected.push_back(i);
    }
    ASSERT_EQ(others, expected);
  });
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text(random() % 300, '\0');
    for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? random() : 'a' + random() % 26);
    std::string glyphs;
    append_glyphs(glyphs, text);
    ASSERT_EQ(glyphs, console::cp437_to_utf8(text));
  }
}

TEST(GlyphText, LinesEndInANewline) {
  std::string out;
  append_glyph_lines(out, "a\r\nb\rc\nd\r\r\n\x82");
  EXPECT_EQ(out, "a\nb\nc\nd\n\n\xC3\xA9\n");
}

}  // namespace
}  // namespace quipset::collection
