#include "collection/glyph_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quipset::collection {
namespace {

// Texts of every length up to 40 with one byte of each value at each place,
// in runs of printable ASCII: the blocks of sixteen, their tails and the
// bytes on either side of 0x20 and 0x7F all met.
TEST(GlyphText, FindsTheControlAndHighBytesAsAByteByByteWalkDoes) {
  for (std::size_t length = 1; length <= 40; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      for (unsigned byte = 0; byte < 256; ++byte) {
        std::string text(length, 'a');
        text[at] = static_cast<char>(byte);
        for (std::size_t from = 0; from < text.size(); ++from) {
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
      }
    }
  }
}

TEST(GlyphText, LinesEndInANewline) {
  std::string out;
  append_glyph_lines(out, "a\r\nb\rc\nd\r\r\n\x82");
  EXPECT_EQ(out, "a\nb\nc\nd\n\n\xC3\xA9\n");
}

}  // namespace
}  // namespace quipset::collection
