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
  ASSERT_FALSE(read_all_records(reader, image));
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
  ASSERT_FALSE(read_all_records(reader, image));
  ASSERT_TRUE(image.add(testsupport::record_text({"three"})));
  std::vector<std::uint8_t> out;
  ASSERT_EQ(image.bytes(out), 0);
  const std::string written(out.begin(), out.end());
  EXPECT_EQ(testsupport::entry_of(written, 1).record_crc, damaged.record_crc);
  EXPECT_EQ(testsupport::entry_of(written, 2),
            testsupport::entry_of(quipset_of("Joe", {{"one"}, {"two"}, {"three"}}), 2));
}

TEST(CollectionImage, HoldsNoMoreThanAFileCan) {
  CollectionImage image(format::Header{});
  EXPECT_FALSE(image.add(std::string(format::kMaxRecordLength + 1, 'x')));
  for (std::uint32_t i = 0; i < format::kMaxTaglines; ++i) ASSERT_TRUE(image.add(""));
  EXPECT_FALSE(image.add(""));
  EXPECT_EQ(image.count(), format::kMaxTaglines);
}

// A record the image cannot take is a fault, not a record left out.
TEST(CollectionImage, ReadingIntoAFullImageIsAFault) {
  const std::string file = quipset_of("Joe", {{"one"}});
  testsupport::MemoryFileSystem files;
  files.put("/c/Q.TAG", testsupport::Bytes(file.begin(), file.end()));
  platform::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, "/c/Q.TAG");
  ASSERT_TRUE(bytes.ok());
  QuipsetReader reader(*bytes.value);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  for (std::uint32_t i = 0; i < format::kMaxTaglines; ++i) ASSERT_TRUE(image.add(""));
  const Fault fault = read_all_records(reader, image);
  EXPECT_EQ(fault.trouble, Trouble::kUnreadable);
  EXPECT_EQ(fault.error, EFBIG);
}

}  // namespace
}  // namespace quipset::collection
