/*
 * Pins the stored layout of the header, index entry, banner and author field. Many expectations
 * use literal offsets and byte values instead of the layout constants, so a changed constant fails
 * here rather than quietly changing the file format. The build test also changes single inputs to
 * show which bytes the CRC depends on.
 */
#include "format/header.h"

#include <gtest/gtest.h>

#include <string>

#include "format/crc16.h"

namespace quipset::format {
namespace {

TEST(Layout, IndexEntryPositions) {
  EXPECT_EQ(index_entry_offset(0), 192u);
  EXPECT_EQ(index_entry_offset(1), 200u);
  // The last entry of a full file, as numbers count from 0: 192 + 8 * 65534, which 16 bits could
  // not hold.
  EXPECT_EQ(index_entry_offset(65534), 524464u);  // full 32-bit offsets
  EXPECT_EQ(first_record_position(1), 200u);
  EXPECT_EQ(first_record_position(65535), 192u + 8u * 65535u);
}

TEST(Header, EncodesFieldsLittleEndianAtTheirOffsets) {
  Header header;
  header.banner.fill('b');
  header.author_field.fill('a');
  header.reserved.fill('r');
  // The two bytes differ, so a swapped order would show: 0x2C belongs at 187 and 0x01 at 188.
  header.tagline_count = 0x012C;
  header.header_crc = 0xBEEF;
  header.format_mark = 3;
  HeaderBytes bytes = encode_header(header);
  EXPECT_EQ(bytes[0], 'b');
  EXPECT_EQ(bytes[127], 'b');
  EXPECT_EQ(bytes[128], 'a');
  // The last author byte, 128 + 43 - 1; the next check finds the reserved block right after it.
  EXPECT_EQ(bytes[170], 'a');
  EXPECT_EQ(bytes[171], 'r');
  EXPECT_EQ(bytes[186], 'r');
  EXPECT_EQ(bytes[187], 0x2C);
  EXPECT_EQ(bytes[188], 0x01);
  EXPECT_EQ(bytes[189], 0xEF);
  EXPECT_EQ(bytes[190], 0xBE);
  EXPECT_EQ(bytes[191], 3);

  Header back = decode_header(bytes);
  EXPECT_EQ(back.tagline_count, 0x012C);
  EXPECT_EQ(back.header_crc, 0xBEEF);
  EXPECT_EQ(back.format_mark, 3);
  EXPECT_EQ(back.banner, header.banner);
  EXPECT_EQ(back.author_field, header.author_field);
  EXPECT_EQ(back.reserved, header.reserved);
}

TEST(IndexEntry, RoundTripsLittleEndian) {
  // Every byte is different, so the sequence 1 to 8 proves both the field order and the byte order
  // within each field.
  IndexEntry entry{0x04030201, 0x0605, 0x0807};
  IndexEntryBytes bytes = encode_index_entry(entry);
  EXPECT_EQ(bytes, (IndexEntryBytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(decode_index_entry(bytes), entry);
}

TEST(Banner, LaysOutTheTextAndPadsToTheMark) {
  std::array<std::uint8_t, kBannerSize> banner{};
  ASSERT_TRUE(make_banner("notice", "address", banner));
  std::string text(banner.begin(), banner.end());
  std::string expected =
      std::string("\r\n") + std::string(kSignature) + "\r\n\r\nnotice\r\naddress\r\n\a\a\x1A";
  EXPECT_EQ(text.substr(0, expected.size()), expected);
  EXPECT_EQ(text.substr(kSignatureOffset, kSignatureSize), kSignature);
  // The text takes 27 fixed bytes + 6 + 7 = 40, so bytes 40 to 126 must all be blanks.
  EXPECT_EQ(text.find_first_not_of(' ', expected.size()), 127u);
  EXPECT_EQ(banner[127], 0x03);
}

TEST(Banner, RefusesTextsThatDoNotFit) {
  std::array<std::uint8_t, kBannerSize> banner{};
  // 2 + 14 + 4 + 2 + 2 + 3 fixed bytes leave 100 for the two lines.
  EXPECT_TRUE(make_banner(std::string(50, 'n'), std::string(50, 'a'), banner));
  // One byte more makes 27 + 101 = 128, past the limit of 127.
  EXPECT_FALSE(make_banner(std::string(50, 'n'), std::string(51, 'a'), banner));
}

TEST(Header, BuildCoversCountButNotItsCrcOrMark) {
  std::array<std::uint8_t, kBannerSize> banner{};
  ASSERT_TRUE(make_banner("n", "a", banner));
  HeaderBytes one = build_header(banner, " \xFE Joe", 1);
  HeaderBytes two = build_header(banner, " \xFE Joe", 2);
  EXPECT_EQ(load_u16(&one[kHeaderCrcOffset]), crc16(std::span(one).first(189)));
  // The two headers differ only in their count, so unequal CRCs show that the count is covered.
  EXPECT_NE(load_u16(&one[kHeaderCrcOffset]), load_u16(&two[kHeaderCrcOffset]));
  EXPECT_EQ(one[kFormatMarkOffset], kFormatMark);
  EXPECT_EQ(std::string(one.begin() + 128, one.begin() + 171),
            " \xFE Joe" + std::string(43 - 6, ' '));
  EXPECT_EQ(std::string(one.begin() + 171, one.begin() + 187), std::string(16, ' '));

  HeaderBytes changed_mark = one;
  changed_mark[kFormatMarkOffset] = 0;
  // Recomputes both CRCs: the mark at byte 191 lies after the covered range, so changing it has no
  // effect.
  EXPECT_EQ(header_crc(changed_mark), header_crc(one));
}

// Of 45 bytes 40 are kept, and three blanks fill the field to 43.
TEST(AuthorField, CutsTheSignatureAtForty) {
  auto field = make_author_field(std::string(45, 'x'));
  EXPECT_EQ(std::string(field.begin(), field.end()), std::string(40, 'x') + "   ");
}

}  // namespace
}  // namespace quipset::format
