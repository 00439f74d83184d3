/*
 * Builds a small sound file in memory, damages it in one way at a time and compares the problem
 * lines of verify() in full, so a change of wording, number or order fails here. Most cases are
 * rows of kDamages, run by one parameterised test. A row that wants a single problem renews the
 * CRC over the bytes it changed, with reseal_header() or set_record_crc(); a row that leaves the
 * CRC stale expects a CRC line too. The tests after the table cover counts, foreign files and read
 * errors.
 */
#include "companion/verify.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "collection/quipset_reader.h"
#include "format/crc16.h"
#include "format/layout.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using collection::hex;
using testsupport::MemoryBytes;

using testsupport::bytes_of;
using testsupport::entry_of;
using testsupport::record_text;
using testsupport::reseal_header;
using testsupport::set_entry;

// Three taglines: one line, none, two lines. The records lie at 216 (length
// 7), 224 (length 0) and 225 (length 19); the file ends at 245.
std::string sound_file() {
  // The index ends at 192 + 3 * 8 = 216, and each record adds one mark byte to its length: 216 + 1
  // + 7 = 224, 224 + 1 + 0 = 225, 225 + 1 + 19 = 245. The offsets written out in the cases below
  // rest on this layout.
  return testsupport::quipset_file(" \xFE Joe",
                                   {record_text({"abc"}), "", record_text({"first", "second"})});
}

// For a record, size must count the mark: 20 bytes for the record at 225, whose length is 19.
std::string crc_of(const std::string& file, std::size_t offset, std::size_t size) {
  return hex(format::crc16(bytes_of(file).subspan(offset, size)), 4);
}
std::string stored_header_crc(const std::string& file) {
  return hex(format::load_u16(bytes_of(file).data() + format::kHeaderCrcOffset), 4);
}
std::string stored_record_crc(const std::string& file, std::uint32_t n) {
  return hex(entry_of(file, n).record_crc, 4);
}
// Call it after the bytes and the entry have their final damage. It reads the entry afresh and
// changes the CRC alone, so a new length set before it is kept. The range comes from the caller
// and includes the mark.
void set_record_crc(std::string& file, std::uint32_t n, std::size_t offset, std::size_t size) {
  format::IndexEntry entry = entry_of(file, n);
  entry.record_crc = format::crc16(bytes_of(file).subspan(offset, size));
  set_entry(file, n, entry);
}

struct Damage {
  // ctest lists a case by its name, not by a dump of its bytes.
  friend void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.name; }

  const char* name;
  std::function<void(std::string&)> apply;
  // The problem lines, given the damaged file (for the CRCs it holds).
  std::function<std::vector<std::string>(const std::string&)> problems;
};

class VerifyDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(VerifyDamage, NamesEveryProblemWithWhatWasExpectedAndFound) {
  std::string file = sound_file();
  // Stops the case at once if the builder's layout changes, since the fixed offsets in the table
  // would then damage the wrong bytes.
  ASSERT_EQ(file.size(), 245u);
  GetParam().apply(file);
  MemoryBytes bytes(file);
  Verdict verdict = verify(bytes);
  std::vector<std::string> lines;
  for (const Problem& problem : verdict.problems) lines.push_back(describe(problem));
  // Runs on the string after the damage, so the CRCs in the expected lines are those of the
  // damaged bytes.
  std::vector<std::string> expected = GetParam().problems(file);
  EXPECT_EQ(lines, expected);
  // Damage of any kind gives 1, and the row without damage gives 0.
  EXPECT_EQ(verdict.exit_code(), expected.empty() ? 0 : 1);
  EXPECT_EQ(verdict.read_error, 0);
}

using Lines = std::vector<std::string>;

const Damage kDamages[] = {
    {"Sound", [](std::string&) {}, [](const std::string&) { return Lines{}; }},
    {"SignatureByte",
     [](std::string& f) {
       // Byte 8 is the seventh of the signature, which starts at 2. With the CRC resealed only the
       // signature line remains, and the records go unchecked.
       f[8] = 'X';
       reseal_header(f);
     },
     [](const std::string&) {
       return Lines{"signature: expected \"Quillex v0.02\\xE1\", found \"QuilleX v0.02\\xE1\""};
     }},
    {"SignatureByteUnderTheHeaderCrc", [](std::string& f) { f[15] = 'b'; },
     [](const std::string& f) {
       // Byte 15 is the last of the signature. Without a reseal the header CRC fails as well,
       // which shows that a wrong signature does not hide the later header checks.
       return Lines{
           "signature: expected \"Quillex v0.02\\xE1\", found \"Quillex v0.02b\"",
           "header CRC: expected " + crc_of(f, 0, 189) + ", found " + stored_header_crc(f)};
     }},
    {"FormatMark", [](std::string& f) { f[191] = 0; },
     [](const std::string&) { return Lines{"format mark: expected 0x03, found 0x00"}; }},
    {"HeaderCrc", [](std::string& f) { f[189] ^= 0x01; },
     [](const std::string& f) {
       // The CRC covers bytes 0 to 188 and is stored at 189. The expected value is therefore that
       // of the sound header, and the format mark at 191 can change without upsetting it.
       return Lines{"header CRC: expected " + crc_of(f, 0, 189) + ", found " +
                    stored_header_crc(f)};
     }},
    {"AuthorField", [](std::string& f) { f[131] = 'j'; },
     [](const std::string& f) {
       // No other check looks at this byte, so the header CRC alone reveals the change.
       return Lines{"header CRC: expected " + crc_of(f, 0, 189) + ", found " +
                    stored_header_crc(f)};
     }},
    {"TaglineCountZero",
     [](std::string& f) {
       // With no taglines the records would start, and end, at 192, which leaves 245 - 192 = 53
       // bytes over.
       f[187] = f[188] = 0;
       reseal_header(f);
     },
     [](const std::string&) {
       return Lines{"tagline count: expected 1 to 65535, found 0",
                    "end of file: expected 192 (the end of the last record), found 245 "
                    "(53 bytes trailing)"};
     }},
    {"IndexPastTheEnd",
     [](std::string& f) {
       // The count is stored low byte first, and its high byte is already 0, so this makes it 100.
       f[187] = 100;
       reseal_header(f);
     },
     [](const std::string&) {
       return Lines{
           "index: expected 992 bytes of header and index for 100 taglines, "
           "found a file of 245 bytes"};
     }},
    {"CutInsideTheHeader", [](std::string& f) { f.resize(100); },
     [](const std::string&) { return Lines{"file size: expected at least 192 bytes, found 100"}; }},
    // Too short to hold the header and an index entry: damaged, as the
    // displayer finds it.
    {"CutAfterTheCount", [](std::string& f) { f.resize(190); },
     [](const std::string&) { return Lines{"file size: expected at least 192 bytes, found 190"}; }},
    {"CutInTheFirstEntry", [](std::string& f) { f.resize(196); },
     [](const std::string& f) {
       // The count byte survives the cut and still says 3, so 216 bytes are expected. The mask
       // keeps a char above 127 from turning negative.
       return Lines{"index: expected " + std::to_string(192 + 8 * (f[187] & 0xFF)) +
                    " bytes of header and index for " + std::to_string(f[187] & 0xFF) +
                    " taglines, found a file of 196 bytes"};
     }},
    {"CutInsideTheSignature", [](std::string& f) { f.resize(10); },
     [](const std::string&) { return Lines{"file size: expected at least 192 bytes, found 10"}; }},
    {"RecordPastTheEnd", [](std::string& f) { f.resize(240); },
     [](const std::string&) {
       // The record starts inside the file at 225 but ends at 245, so its end is reported and not
       // its offset.
       return Lines{
           "tagline 2: record end: expected at most 240 (the end of the file), "
           "found 245 (length 19)"};
     }},
    {"RecordOffsetPastTheEnd",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 2);
       // One wrong field breaks two rules: the record is out of place by 90000 - 225 = 89775
       // bytes, and it starts past the end. No trailing bytes are reported, since the claimed end
       // lies beyond the file.
       entry.record_offset = 90000;
       set_entry(f, 2, entry);
     },
     [](const std::string&) {
       return Lines{
           "tagline 2: record offset: expected 225, found 90000 (a gap of 89775 bytes before it)",
           "tagline 2: record offset: expected below 245 (the end of the file), found 90000"};
     }},
    {"RecordMark",
     [](std::string& f) {
       f[216] = 'X';
       // The mark and the 7 bytes of text, so that the new CRC matches and only the mark is wrong.
       set_record_crc(f, 0, 216, 8);
     },
     [](const std::string&) { return Lines{"tagline 0: record mark: expected 0x02, found 0x58"}; }},
    {"RecordMarkUnderTheRecordCrc", [](std::string& f) { f[224] = 0; },
     [](const std::string& f) {
       // This record is nothing but its mark, so both its lines come from one changed byte. 0x0002
       // is the CRC the entry still holds.
       return Lines{"tagline 1: record mark: expected 0x02, found 0x00",
                    "tagline 1: record CRC: expected " + crc_of(f, 224, 1) + ", found 0x0002"};
     }},
    {"RecordByte", [](std::string& f) { f[230] = 'F'; },
     [](const std::string& f) {
       return Lines{"tagline 2: record CRC: expected " + crc_of(f, 225, 20) + ", found " +
                    stored_record_crc(f, 2)};
     }},
    {"RecordCrc",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 1);
       entry.record_crc = 0x1234;
       set_entry(f, 1, entry);
     },
     [](const std::string&) {
       return Lines{"tagline 1: record CRC: expected 0x0002, found 0x1234"};
     }},
    {"RecordLengthOneShort",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 2);
       // The record now ends at 225 + 1 + 18 = 244, so the CRC is taken over 19 bytes instead of
       // 20 and the file's last byte belongs to no record.
       entry.record_length = 18;
       set_entry(f, 2, entry);
     },
     [](const std::string& f) {
       return Lines{"tagline 2: record CRC: expected " + crc_of(f, 225, 19) + ", found " +
                        stored_record_crc(f, 2),
                    "end of file: expected 244 (the end of the last record), found 245 "
                    "(1 byte trailing)"};
     }},
    {"RecordLengthOneLongerWithItsCrc",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 0);
       entry.record_length = 8;
       set_entry(f, 0, entry);
       // The 9 bytes from 216 take in the mark of the next record. With a matching CRC record 0
       // passes, and the fault appears only at tagline 1, which starts at 224 where 225 is
       // expected. The call must follow set_entry(), or the old CRC in the local copy would
       // overwrite the new one.
       set_record_crc(f, 0, 216, 9);
     },
     [](const std::string&) {
       return Lines{
           "tagline 1: record offset: expected 225, found 224 "
           "(overlapping the record before it by 1 byte)"};
     }},
    {"GapBetweenRecords",
     [](std::string& f) {
       f.insert(224, "??");
       // Both later records moved with the inserted bytes, so both offsets are raised. Only
       // tagline 1 is reported: tagline 2 at 227 again follows directly on 226 + 1 + 0.
       for (std::uint32_t n : {1u, 2u}) {
         format::IndexEntry entry = entry_of(f, n);
         entry.record_offset += 2;
         set_entry(f, n, entry);
       }
     },
     [](const std::string&) {
       return Lines{
           "tagline 1: record offset: expected 224, found 226 (a gap of 2 bytes before it)"};
     }},
    {"RecordInsideTheIndex",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 0);
       entry.record_offset = 200;
       // Chosen so that the record still ends at 200 + 1 + 23 = 224, which keeps tagline 1 in its
       // expected place. Byte 200 begins the index entry of tagline 1, and the 0xE0 found there is
       // the low byte of its offset, 224.
       entry.record_length = 23;
       set_entry(f, 0, entry);
     },
     [](const std::string& f) {
       return Lines{
           "tagline 0: record offset: expected 216, found 200 (inside the header or the index)",
           "tagline 0: record mark: expected 0x02, found 0xE0",
           "tagline 0: record CRC: expected " + crc_of(f, 200, 24) + ", found " +
               stored_record_crc(f, 0)};
     }},
    {"TrailingBytes", [](std::string& f) { f += "xyz"; },
     [](const std::string&) {
       return Lines{
           "end of file: expected 245 (the end of the last record), found 248 "
           "(3 bytes trailing)"};
     }},
};

// The names become part of the test names, so each must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, VerifyDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Verify, ASoundFileCountsItsTaglines) {
  std::string file = sound_file();
  MemoryBytes bytes(file);
  Verdict verdict = verify(bytes);
  EXPECT_EQ(verdict.taglines, 3u);
  EXPECT_TRUE(verdict.records_checked);
}

TEST(Verify, AForeignFileIsNotCheckedPastItsHeader) {
  // Zeros with a count of 65535 and room for the whole index: the header's
  // problems are named, and 65535 records are not walked.
  std::string file(600000, '\0');
  // The index would end at 192 + 65535 * 8 = 524472, inside the 600000 bytes, so the size check
  // would let this file through. The wrong signature is what prevents the walk.
  file[187] = file[188] = static_cast<char>(0xFF);
  MemoryBytes bytes(file);
  Verdict verdict = verify(bytes);
  EXPECT_FALSE(verdict.records_checked);
  // At most the signature, the format mark and the header CRC.
  EXPECT_LE(verdict.problems.size(), 3u);
  EXPECT_EQ(verdict.exit_code(), 1);
}

// Only a file with no mark of a Quipset file is called none: a damaged one
// keeps most of its signature, or its format mark and header CRC.
TEST(Verify, TellsFilesThatAreNoQuipsetFilesFromDamagedOnes) {
  struct Case {
    const char* what;
    std::function<std::string()> file;
    bool quipset_file;
  };
  const Case cases[] = {
      {"a tagline source", [] { return std::string("Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n"); },
       false},
      {"a long text", [] { return std::string(300, 'x'); }, false},
      {"an empty file", [] { return std::string(); }, false},
      {"two bytes", [] { return std::string("\r\n"); }, false},
      {"zeros", [] { return std::string(600, '\0'); }, false},
      {"sound", sound_file, true},
      {"one signature byte wrong",
       [] {
         // 13 of the 14 signature bytes still match, so the stale header CRC does not matter here.
         std::string f = sound_file();
         f[8] = 'X';
         return f;
       },
       true},
      {"the signature gone, header CRC and format mark right",
       [] {
         std::string f = sound_file();
         for (std::size_t i = 2; i < 16; ++i) f[i] = '-';
         // None of the signature is left, so the file is recognised only by its format mark and
         // the CRC renewed here.
         reseal_header(f);
         return f;
       },
       true},
      {"cut inside the signature", [] { return sound_file().substr(0, 10); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = c.file();
    MemoryBytes bytes(file);
    Verdict verdict = verify(bytes);
    EXPECT_EQ(verdict.quipset_file, c.quipset_file);
    // The exit code does not tell a damaged file from a foreign one, as both give 1; only
    // quipset_file does.
    EXPECT_EQ(verdict.exit_code(), c.what == std::string("sound") ? 0 : 1);
  }
}

TEST(Verify, AReadErrorMakesTheFileUnreadableRatherThanDamaged) {
  // Every read that reaches into the records fails.
  testsupport::FailingBytes bytes(sound_file(), format::first_record_position(3));
  Verdict verdict = verify(bytes);
  // The header and the index lie below the failing position and read well, so the error comes from
  // the first record and must reach the verdict from inside the walk.
  EXPECT_EQ(verdict.read_error, EIO);
  EXPECT_EQ(verdict.exit_code(), 2);
}

}  // namespace
}  // namespace quipset::companion
