/*
 * Runs the reader over files built in memory, some sound, some cut short, altered or failing to
 * read, and checks which fault comes back and what can still be asked of the reader after it. The
 * calls keep the order the reader needs: open() first, then an entry from the file or from the
 * index read whole, then the record it points to. A Fault converts to true when something is
 * wrong, so ASSERT_FALSE(reader.open()) demands success.
 */
#include "collection/quipset_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "format/layout.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/quipset_builder.h"

namespace quipset::collection {
namespace {

using testsupport::entry_of;
using testsupport::FailingBytes;
using testsupport::MemoryBytes;
using testsupport::numbered_quipset;
using testsupport::quipset_file;
using testsupport::record_text;
using testsupport::set_entry;

// Two taglines, so the header's 192 bytes and two index entries of 8 end at byte 208, where the
// records begin; the cut cases below count on this.
std::string sound_file() {
  return quipset_file(" \xFE Joe", {record_text({"abc"}), record_text({"de", "f"})});
}

struct HeaderCase {
  const char* name;
  std::string file;
  Trouble trouble;
  // Expected apart from the trouble, since a file too short for the header may still hold bytes 2
  // to 15 whole.
  bool signature;
  std::uint16_t count;
};

class ReaderHeader : public ::testing::TestWithParam<HeaderCase> {};

// What each program decides on: dawnlit refuses before its screen only a
// file without the signature; quipset refuses every fault.
TEST_P(ReaderHeader, SaysWhatIsWrongWithTheHeader) {
  const HeaderCase& c = GetParam();
  MemoryBytes bytes(c.file);
  QuipsetReader reader(bytes);
  const Fault fault = reader.open();
  EXPECT_EQ(fault.trouble, c.trouble);
  EXPECT_EQ(reader.header_fault().trouble, c.trouble);
  EXPECT_EQ(reader.has_signature(), c.signature);
  EXPECT_EQ(reader.count(), c.count);
  EXPECT_EQ(reader.header_bytes().size(), std::min<std::size_t>(c.file.size(), 192));
}

// The count stands low byte first: 300 is 0x012C, stored as 0x2C and then 0x01. The header's CRC
// is left as it was, since open() does not check it.
std::string with_count(std::string file, unsigned count) {
  file[format::kTaglineCountOffset] = static_cast<char>(count & 0xFF);
  file[format::kTaglineCountOffset + 1] = static_cast<char>(count >> 8);
  return file;
}

// clang-format off
const HeaderCase kHeaders[] = {
    {"Sound",              sound_file(),                    Trouble::kNone,              true,  2},
    {"Empty",              "",                              Trouble::kShorterThanHeader, false, 0},
    {"CutInTheSignature",  sound_file().substr(0, 15),      Trouble::kShorterThanHeader, false, 0},
    {"CutAfterSignature",  sound_file().substr(0, 16),      Trouble::kShorterThanHeader, true,  0},
    // The bytes a cut header lacks read as 0: the count's low byte alone.
    {"CutInTheCount",      sound_file().substr(0, 188),     Trouble::kShorterThanHeader, true,  2},
    {"CutBeforeTheMark",   sound_file().substr(0, 191),     Trouble::kShorterThanHeader, true,  2},
    {"NoSignature",        std::string(300, 'x'),           Trouble::kNoSignature,       false, 0x7878},
    {"NoTaglines",         with_count(sound_file(), 0),     Trouble::kNoTaglines,        true,  0},
    {"IndexPastTheEnd",    with_count(sound_file(), 9),     Trouble::kIndexPastEnd,      true,  9},
    {"IndexToTheEnd",      sound_file().substr(0, 208),     Trouble::kNone,              true,  2},
    {"IndexCutByAByte",    sound_file().substr(0, 207),     Trouble::kIndexPastEnd,      true,  2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, ReaderHeader, ::testing::ValuesIn(kHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuipsetReader, ReadsEntriesAndRecordsFromTheFileOrTheIndex) {
  const std::string file = sound_file();
  MemoryBytes bytes(file);
  QuipsetReader reader(bytes);
  ASSERT_FALSE(reader.open());
  // Asked before read_index(), so this entry comes from the file; the same call afterwards is
  // answered from memory, and both must agree.
  const Read<format::IndexEntry> from_file = reader.entry(1);
  ASSERT_TRUE(from_file.ok());
  ASSERT_FALSE(reader.read_index());
  EXPECT_EQ(reader.entry(1).value, from_file.value);
  const Read<std::string_view> record = reader.record(1, from_file.value);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value, record_text({"de", "f"}));
  // record() starts one byte after record_offset and marked_record() at it, so only this one has
  // the leading 0x02. The record is compared first because its view holds only until the next
  // read.
  const Read<std::string_view> marked = reader.marked_record(from_file.value);
  ASSERT_TRUE(marked.ok());
  EXPECT_EQ(marked.value, std::string("\x02") + record_text({"de", "f"}));
}

// A record may end at the end of the file, never past it; the fault names
// the tagline.
TEST(QuipsetReader, ARecordPastTheEndIsDamageOfItsTagline) {
  std::string file = sound_file();
  // The last record ends where the file does, so dropping one byte puts its end one past the size,
  // while the header, the index and the first record stay whole.
  for (std::size_t cut : {0, 1}) {
    SCOPED_TRACE(cut);
    MemoryBytes bytes(file.substr(0, file.size() - cut));
    QuipsetReader reader(bytes);
    ASSERT_FALSE(reader.open());
    const Read<std::string_view> first = reader.record(0, reader.entry(0).value);
    EXPECT_TRUE(first.ok());
    const Read<std::string_view> last = reader.record(1, reader.entry(1).value);
    if (cut == 0) {
      EXPECT_TRUE(last.ok());
    } else {
      EXPECT_EQ(last.fault.trouble, Trouble::kRecordPastEnd);
      EXPECT_EQ(last.fault.tagline, 1u);
      EXPECT_EQ(reader.describe(last.fault),
                "damaged: the record of tagline 1 runs past the end of the file (run quipset "
                "verify)");
    }
  }
}

// The one error rule: a read that fails is said, never taken for bytes the
// file lacks.
TEST(QuipsetReader, AReadErrorIsUnreadableWhereverItHappens) {
  const std::string file = sound_file();
  {
    // Reads fail from the first byte, so open() has no header to judge and must not call the file
    // merely short.
    FailingBytes bytes(file, 0);
    QuipsetReader reader(bytes);
    const Fault fault = reader.open();
    EXPECT_EQ(fault.trouble, Trouble::kUnreadable);
    EXPECT_EQ(fault.error, EIO);
    EXPECT_FALSE(reader.has_signature());
    EXPECT_EQ(reader.describe(fault), std::string("cannot read: ") + std::strerror(EIO));
  }
  {
    // The header can be read and the index cannot. open() still succeeds, as it holds the index's
    // end against the file's size without reading it; the failure shows when an entry or the whole
    // index is asked for.
    FailingBytes bytes(file, format::kHeaderSize);
    QuipsetReader reader(bytes);
    ASSERT_FALSE(reader.open());
    EXPECT_EQ(reader.entry(0).fault.trouble, Trouble::kUnreadable);
    EXPECT_EQ(reader.read_index().trouble, Trouble::kUnreadable);
  }
  {
    // Reads fail only from byte 208 on, so the record is the first to fail. It lies inside the
    // file's size, hence kUnreadable and not kRecordPastEnd.
    FailingBytes bytes(file, format::first_record_position(2));
    QuipsetReader reader(bytes);
    ASSERT_FALSE(reader.open());
    ASSERT_FALSE(reader.read_index());
    const Read<std::string_view> record = reader.record(0, reader.entry(0).value);
    EXPECT_EQ(record.fault.trouble, Trouble::kUnreadable);
    EXPECT_EQ(record.fault.error, EIO);
  }
}

TEST(QuipsetReader, DescribesTheHeadersFaultsAsQuipsetSaysThem) {
  struct Case {
    std::string file;
    std::string text;
  };
  // Length is judged before the signature, so the 100 bytes of 'x' are called short although their
  // signature is wrong too.
  const Case cases[] = {
      {std::string(100, 'x'), "not a Quipset file: 100 bytes, shorter than the 192-byte header"},
      {std::string(300, '\x01'),
       "not a Quipset file: the signature is "
       "\"\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\""},
      {with_count(sound_file(), 0), "damaged: the tagline count is 0"},
      {with_count(sound_file(), 300),
       "damaged: the index of 300 taglines runs past the end of the file"},
  };
  for (const Case& c : cases) {
    MemoryBytes bytes(c.file);
    QuipsetReader reader(bytes);
    // The reader that found the fault must describe it: the size, signature and count in these
    // texts are not in the Fault.
    EXPECT_EQ(reader.describe(reader.open()), c.text);
  }
}

// Every record is judged against the file's size, in a file whose index
// takes several views: the first record past the end is the one named,
// whichever piece of the index holds it, read whole before or not, and an
// end beyond 32 bits is past the end too.
TEST(QuipsetReader, FindsTheFirstRecordPastTheEndAnywhereInTheIndex) {
  // The index takes 160000 bytes and a view of 64 KiB holds 8192 entries, so its pieces begin at
  // taglines 0, 8192 and 16384.
  const std::string sound = numbered_quipset(20000);
  struct Case {
    std::uint32_t tagline;  // whose entry is changed; 20000 for none
    std::uint32_t offset;
    std::uint16_t length;
  };
  // A record ends at offset + 1 + length, the 1 being its mark: size - 1 with length 0 ends at
  // size, with length 1 one past it. In the last case 0xFFFFFFFF + 1 + 0xFFFF is 0x10000FFFF,
  // which cut to 32 bits would be 65535, well inside this file.
  const std::uint32_t size = static_cast<std::uint32_t>(sound.size());
  // clang-format off
  const Case cases[] = {
      {20000, 0,          0},       // sound
      {0,     size - 1,   1},       // one byte past, in the first piece
      {8191,  size - 1,   0},       // ends at the end: inside
      {8192,  size,       0},       // the mark at the end, in the second piece
      {19999, size - 10,  10},      // the last entry
      {12345, 0xFFFFFFFF, 0xFFFF},  // an end past 2^32
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string file = sound;
    if (c.tagline < 20000) {
      format::IndexEntry entry = entry_of(file, c.tagline);
      entry.record_offset = c.offset;
      entry.record_length = c.length;
      set_entry(file, c.tagline, entry);
    }
    const bool inside = c.tagline == 20000 || c.tagline == 8191;
    for (bool index_first : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.tagline << (index_first ? ", index read" : ""));
      MemoryBytes bytes(file);
      QuipsetReader reader(bytes);
      ASSERT_FALSE(reader.open());
      if (index_first) {
        ASSERT_FALSE(reader.read_index());
      }
      const Fault fault = reader.check_records_inside();
      if (inside) {
        EXPECT_FALSE(fault);
      } else {
        EXPECT_EQ(fault.trouble, Trouble::kRecordPastEnd);
        EXPECT_EQ(fault.tagline, c.tagline);
      }
    }
  }
}

TEST(QuipsetReader, DecodesTheAuthor) {
  struct Case {
    std::string field;
    std::string text;
    bool prefixed;
  };
  // The prefix is the three bytes " \xFE ", recognised even when no name follows. A further space
  // after it belongs to the text, while spaces at the end are dropped.
  const Case cases[] = {
      {" \xFE Joe", "Joe", true},
      {" \xFE Joe Q.  ", "Joe Q.", true},
      {" \xFE ", "", true},
      {"Joe  ", "Joe", false},
      {"", "", false},
      {" \xFE  Joe", " Joe", true},
      {std::string(40, 'w'), std::string(40, 'w'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    MemoryBytes bytes(quipset_file(c.field, {record_text({"a"})}));
    QuipsetReader reader(bytes);
    ASSERT_FALSE(reader.open());
    EXPECT_EQ(reader.author().text, c.text);
    EXPECT_EQ(reader.author().prefixed, c.prefixed);
  }
}

}  // namespace
}  // namespace quipset::collection
