// The fuzz targets are only as strict as their reader: it must pass a sound
// file and name the fault of every damaged one.
#include "testsupport/quipset_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/quipset_builder.h"

namespace quipset::testsupport {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_from(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A record with its mark.
Bytes record_of(const std::vector<std::string>& lines) {
  return bytes_from('\x02' + record_text(lines));
}

// A sound file of the given taglines.
Bytes sound_file(const std::vector<std::vector<std::string>>& taglines) {
  return bytes_from(quipset_of("Joe", taglines));
}

// Low byte first, as u16 in the reader expects; bits above the sixteenth are dropped.
void set_u16(Bytes& file, std::size_t at, unsigned value) {
  file[at] = static_cast<std::uint8_t>(value);
  file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The header CRC made right again after a change, so the change itself is
// what the reader must notice.
void reseal(Bytes& file) { set_u16(file, 189, bitwise_crc16(std::span(file).first(189))); }

// A message of up to 16 bits never reaches the polynomial, so 0x02 is its own CRC. "abc" has 24
// bits and is reduced. The last value covers a stored record, mark included.
TEST(QuipsetCheck, CrcIsTheFormatsOwn) {
  const std::string abc = "abc";
  EXPECT_EQ(bitwise_crc16(Bytes(abc.begin(), abc.end())), 0x1EE4);
  EXPECT_EQ(bitwise_crc16(Bytes{0x02}), 0x0002);
  EXPECT_EQ(bitwise_crc16(record_of({"abc"})), 0x2466);
}

TEST(QuipsetCheck, SoundFileReadsBack) {
  // The edges of what is allowed: a tagline without lines, an empty line, and a line of exactly 70
  // bytes.
  const std::vector<std::vector<std::string>> taglines = {{"abc"}, {}, {"", std::string(70, 'x')}};
  CheckedFile checked = check_quipset(sound_file(taglines));
  ASSERT_TRUE(checked.collection) << checked.fault;
  EXPECT_EQ(checked.collection->taglines, taglines);
  // Prefix and name take 6 bytes, and 37 spaces fill the field to 43.
  EXPECT_EQ(checked.collection->author_field, " \xFE Joe" + std::string(37, ' '));
  // 192 bytes of header, 8 of index, and a record of 8: mark, two spaces, "abc", CR and LF.
  EXPECT_EQ(sound_file({{"abc"}}).size(), 208u);
}

// In the file used here the one index entry has its offset at 192, length at 196 and CRC at 198;
// the record starts at 200 and its CR is at 206. Damage that the reader would otherwise report as
// a bad header CRC is resealed. The signature is checked before that CRC and the format mark lies
// outside it, so those two cases need no reseal. The last case renews the record CRC, so that the
// reader gets as far as the lines.
TEST(QuipsetCheck, EveryDamageIsNamed) {
  struct Case {
    const char* damage;
    std::function<void(Bytes&)> apply;
    // A part of the expected message is enough, but it should fit no other fault the damage could
    // cause.
    const char* fault;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"cut at 191 bytes", [](Bytes& f) { f.resize(191); }, "shorter than a header"},
      {"cut at 193 bytes", [](Bytes& f) { f.resize(193); }, "index runs past the end"},
      {"cut inside the last record", [](Bytes& f) { f.pop_back(); }, "record runs past the end"},
      {"a byte after the last record", [](Bytes& f) { f.push_back(0); }, "after the last record"},
      {"signature changed", [](Bytes& f) { f[15] = 'x'; }, "no signature"},
      {"banner end", [](Bytes& f) { f[127] = ' '; reseal(f); }, "banner not closed"},
      {"author prefix", [](Bytes& f) { f[129] = ' '; reseal(f); }, "prefix"},
      {"author of 41 bytes", [](Bytes& f) { f[168] = 'x'; reseal(f); }, "over 40 bytes"},
      {"reserved byte", [](Bytes& f) { f[180] = 0; reseal(f); }, "reserved"},
      {"count 0", [](Bytes& f) { set_u16(f, 187, 0); reseal(f); }, "count 0"},
      {"huge count", [](Bytes& f) { set_u16(f, 187, 65535); reseal(f); }, "index runs past"},
      {"header CRC", [](Bytes& f) { f[189] ^= 1; }, "header CRC"},
      {"format mark", [](Bytes& f) { f[191] = 0; }, "format mark"},
      {"offset past the end", [](Bytes& f) { f[195] = 0x7F; }, "right after"},
      {"offset plus length past 32 bits",
       [](Bytes& f) { f[192] = f[193] = f[194] = f[195] = 0xFF; }, "right after"},
      {"length past the end", [](Bytes& f) { set_u16(f, 196, 0xFFFF); }, "past the end"},
      {"record CRC", [](Bytes& f) { f[198] ^= 1; }, "record CRC"},
      {"record mark", [](Bytes& f) { f[200] = 0x01; }, "record mark"},
      {"a line without its CR",
       [](Bytes& f) { f[206] = 'x'; set_u16(f, 198, bitwise_crc16(std::span(f).subspan(200, 8))); },
       "record lines"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Each case starts from a new sound file, so damage does not add up.
    Bytes file = sound_file({{"abc"}});
    c.apply(file);
    CheckedFile checked = check_quipset(file);
    EXPECT_FALSE(checked.collection) << c.damage;
    // The fault text is compared as well, since a file refused for another reason would leave the
    // intended rule untested.
    EXPECT_NE(checked.fault.find(c.fault), std::string::npos) << c.damage << ": " << checked.fault;
  }
}

}  // namespace
}  // namespace quipset::testsupport
