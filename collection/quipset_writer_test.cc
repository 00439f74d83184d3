#include "collection/quipset_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "collection/file_bytes.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/quipset_builder.h"

namespace quipset::collection {
namespace {

using testsupport::quipset_of;

// Every record of the file `reader` has opened, as a place in `bytes`.
Fault add_all_records(QuipsetReader& reader, ByteSource& bytes, CollectionImage& image) {
  if (Fault fault = reader.read_index()) return fault;
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const Read<format::IndexEntry> entry = reader.entry(n);
    if (entry.fault) return entry.fault;
    if (!image.add_from(bytes, entry.value.record_offset, entry.value.record_length,
                        entry.value.record_crc))
      return {Trouble::kUnreadable, EFBIG};
  }
  return {};
}

// A file read whole and written again is the same file, byte for byte, and
// so is one grown by a record the builder would have written.
TEST(CollectionImage, ReadAndWrittenAgainIsTheSameFile) {
  const std::string file = quipset_of("Joe", {{"one"}, {"two", "lines"}, {}, {"Caf\x82 \x1B"}});
  testsupport::MemoryFileSystem files;
  files.put("/c/Q.TAG", testsupport::Bytes(file.begin(), file.end()));
  platform::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, "/c/Q.TAG");
  ASSERT_TRUE(bytes.ok());
  QuipsetReader reader(*bytes.value);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  ASSERT_FALSE(add_all_records(reader, *bytes.value, image));
  ASSERT_EQ(image.count(), 4u);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(image.bytes(out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()), file);

  ASSERT_TRUE(image.add(testsupport::record_text({"five"})));
  ASSERT_EQ(image.write(files, "/c/Q.TAG"), 0);
  const std::string grown =
      quipset_of("Joe", {{"one"}, {"two", "lines"}, {}, {"Caf\x82 \x1B"}, {"five"}});
  EXPECT_EQ(files.get("/c/Q.TAG"), testsupport::Bytes(grown.begin(), grown.end()));
}

// A record whose CRC is wrong keeps it: the damage stays for verify to
// find, and is not sealed in by a rewrite.
TEST(CollectionImage, ARecordKeepsTheCrcItCameWith) {
  std::string file = quipset_of("Joe", {{"one"}, {"two"}});
  format::IndexEntry damaged = testsupport::entry_of(file, 1);
  damaged.record_crc ^= 0x0101;
  testsupport::set_entry(file, 1, damaged);
  testsupport::reseal_header(file);
  testsupport::MemoryFileSystem files;
  files.put("/c/Q.TAG", testsupport::Bytes(file.begin(), file.end()));
  platform::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, "/c/Q.TAG");
  ASSERT_TRUE(bytes.ok());
  QuipsetReader reader(*bytes.value);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  ASSERT_FALSE(add_all_records(reader, *bytes.value, image));
  ASSERT_TRUE(image.add(testsupport::record_text({"three"})));
  std::vector<std::uint8_t> out;
  ASSERT_EQ(image.bytes(out), 0);
  const std::string written(out.begin(), out.end());
  EXPECT_EQ(testsupport::entry_of(written, 1).record_crc, damaged.record_crc);
  EXPECT_EQ(testsupport::entry_of(written, 2),
            testsupport::entry_of(quipset_of("Joe", {{"one"}, {"two"}, {"three"}}), 2));
}

// Records of two files, some left out between them, and new ones held in
// memory come out in the order they were given, each whole: a run of
// neighbours is copied as one, and a gap or another file ends it.
TEST(CollectionImage, CopiesRecordsFromSeveralFilesAndMemoryInTheirOrder) {
  const std::string a = quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"a2"}, {"a3"}});
  const std::string b = quipset_of("Ann", {{"b0"}, {}, {"b2"}});
  MemoryBytes a_bytes(a), b_bytes(b);
  MemoryBytes header_of_a(a);
  QuipsetReader reader(header_of_a);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  const auto take = [&](MemoryBytes& bytes, const std::string& file, std::uint32_t n) {
    const format::IndexEntry entry = testsupport::entry_of(file, n);
    ASSERT_TRUE(image.add_from(bytes, entry.record_offset, entry.record_length, entry.record_crc));
  };
  take(a_bytes, a, 0);
  take(a_bytes, a, 1);
  take(a_bytes, a, 3);
  ASSERT_TRUE(image.add(testsupport::record_text({"new"})));
  take(b_bytes, b, 1);
  take(b_bytes, b, 2);
  take(a_bytes, a, 2);
  std::vector<std::uint8_t> out;
  ASSERT_EQ(image.bytes(out), 0);
  EXPECT_EQ(std::string(out.begin(), out.end()),
            quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"a3"}, {"new"}, {}, {"b2"}, {"a2"}}));
  const platform::Result<std::string_view> record = image.record(5);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value, testsupport::record_text({"b2"}));
}

TEST(CollectionImage, HoldsNoMoreThanAFileCan) {
  CollectionImage image(format::Header{});
  // A refused record leaves nothing behind: the loop below still finds room for all kMaxTaglines.
  EXPECT_FALSE(image.add(std::string(format::kMaxRecordLength + 1, 'x')));
  // Empty records are enough, since the limit tested here is on their number.
  for (std::uint32_t i = 0; i < format::kMaxTaglines; ++i) ASSERT_TRUE(image.add(""));
  EXPECT_FALSE(image.add(""));
  EXPECT_EQ(image.count(), format::kMaxTaglines);
}

}  // namespace
}  // namespace quipset::collection
