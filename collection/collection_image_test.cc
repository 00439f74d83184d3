#include "collection/collection_image.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "collection/file_bytes.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::collection {
namespace {

using testsupport::quipset_of;

// The image of a whole file, read as the commands that change a collection
// read one; nothing when the reader finds a fault.
std::optional<CollectionImage> image_of(const std::string& file) {
  testsupport::MemoryBytes bytes(file);
  QuipsetReader reader(bytes);
  if (reader.open()) return std::nullopt;
  CollectionImage image(reader.header());
  if (read_all_records(reader, image)) return std::nullopt;
  return image;
}

// What the image writes as a file: its bytes, or the errno value of a failure.
std::string written(const CollectionImage& image) {
  testsupport::MemoryFileSystem files;
  if (int error = image.write(files, "/c/Q.TAG")) return "error " + std::to_string(error);
  const std::optional<testsupport::Bytes> bytes = files.get("/c/Q.TAG");
  return bytes ? std::string(bytes->begin(), bytes->end()) : "no file";
}

// A file read whole and written again is the same file, byte for byte, and
// so is one grown by a record the builder would have written.
TEST(CollectionImage, ReadAndWrittenAgainIsTheSameFile) {
  const std::string file = quipset_of("Joe", {{"one"}, {"two", "lines"}, {}, {"Caf\x82 \x1B"}});
  std::optional<CollectionImage> image = image_of(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->count(), 4u);
  EXPECT_EQ(written(*image), file);

  ASSERT_TRUE(image->add(testsupport::record_text({"five"})));
  EXPECT_EQ(written(*image),
            quipset_of("Joe", {{"one"}, {"two", "lines"}, {}, {"Caf\x82 \x1B"}, {"five"}}));
}

// A record whose CRC is wrong keeps it: the damage stays for verify to
// find, and is not sealed in by a rewrite.
TEST(CollectionImage, ARecordKeepsTheCrcItCameWith) {
  std::string file = quipset_of("Joe", {{"one"}, {"two"}});
  format::IndexEntry damaged = testsupport::entry_of(file, 1);
  damaged.record_crc ^= 0x0101;
  testsupport::set_entry(file, 1, damaged);
  testsupport::reseal_header(file);
  std::optional<CollectionImage> image = image_of(file);
  ASSERT_TRUE(image);
  ASSERT_TRUE(image->add(testsupport::record_text({"three"})));
  const std::string out = written(*image);
  EXPECT_EQ(testsupport::entry_of(out, 1).record_crc, damaged.record_crc);
  EXPECT_EQ(testsupport::entry_of(out, 2),
            testsupport::entry_of(quipset_of("Joe", {{"one"}, {"two"}, {"three"}}), 2));
}

// Records of two files, some left out between them, and new ones held in
// memory come out in the order they were given, each whole: a run of
// neighbours is copied as one, and a gap or another file ends it.
TEST(CollectionImage, CopiesRecordsFromSeveralFilesAndMemoryInTheirOrder) {
  const std::string a = quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"a2"}, {"a3"}});
  const std::string b = quipset_of("Ann", {{"b0"}, {}, {"b2"}});
  testsupport::MemoryBytes a_bytes(a), b_bytes(b);
  QuipsetReader reader(a_bytes);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  const auto take = [&](testsupport::MemoryBytes& bytes, const std::string& file, std::uint32_t n) {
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
  EXPECT_EQ(written(image),
            quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"a3"}, {"new"}, {}, {"b2"}, {"a2"}}));
  const platform::Result<std::string_view> record = image.read_record(5);
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(record.value, testsupport::record_text({"b2"}));
}

// Records that stay in their files are copied by the kernel where it can;
// where it makes no such copy between the two files the write reads and
// writes them instead, and a copy that fails otherwise fails the write,
// the old file left as it was.
class CopyFailing : public testsupport::ForwardingFileSystem {
 public:
  CopyFailing(platform::FileSystem& inner, int error)
      : ForwardingFileSystem(inner), inner_(inner), error_(error) {}
  platform::Result<std::size_t> copy(platform::FileHandle from, std::uint64_t position,
                                     platform::FileHandle to, std::size_t length) override {
    ++copies;
    if (error_ != 0) return {0, error_};
    return inner_.copy(from, position, to, length);
  }
  int copies = 0;

 private:
  platform::FileSystem& inner_;
  int error_;
};

TEST(CollectionImage, CopiesRecordsInTheKernelOrReadsThemWhereItCannot) {
  const std::string a = quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"a2"}, {"a3"}});
  const std::string expected = quipset_of("Joe", {{"a0"}, {"a1", "two"}, {"new"}, {"a3"}});
  for (const int error : {0, EXDEV, EINVAL, ENOSYS, EIO}) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "A.TAG", a);
    testsupport::write_file(dir / "OUT.TAG", "old");
    CopyFailing files(platform::posix_file_system(), error);
    platform::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, dir.file("A.TAG"));
    ASSERT_TRUE(bytes.ok());
    testsupport::MemoryBytes header_bytes(a);
    QuipsetReader reader(header_bytes);
    ASSERT_FALSE(reader.open());
    CollectionImage image(reader.header());
    for (std::uint32_t n : {0u, 1u}) {
      const format::IndexEntry entry = testsupport::entry_of(a, n);
      ASSERT_TRUE(
          image.add_from(*bytes.value, entry.record_offset, entry.record_length, entry.record_crc));
    }
    ASSERT_TRUE(image.add(testsupport::record_text({"new"})));
    const format::IndexEntry last = testsupport::entry_of(a, 3);
    ASSERT_TRUE(
        image.add_from(*bytes.value, last.record_offset, last.record_length, last.record_crc));
    const int written_error = image.write(files, dir.file("OUT.TAG"));
    EXPECT_EQ(written_error, error == EIO ? EIO : 0) << error;
    EXPECT_EQ(testsupport::read_file(dir / "OUT.TAG"), error == EIO ? "old" : expected) << error;
    // Refused once, the copy is not asked again.
    EXPECT_EQ(files.copies, error == 0 ? 2 : 1) << error;
  }
}

// A record that cannot be read from its file fails the write with the
// file's error.
TEST(CollectionImage, ARecordThatCannotBeReadFailsTheWrite) {
  const std::string a = quipset_of("Joe", {{"a0"}, {"a1"}});
  testsupport::MemoryBytes bytes(a);
  QuipsetReader reader(bytes);
  ASSERT_FALSE(reader.open());
  CollectionImage image(reader.header());
  const format::IndexEntry entry = testsupport::entry_of(a, 1);
  // A length past the file's end, as a file cut short since it was read.
  ASSERT_TRUE(image.add_from(bytes, entry.record_offset, entry.record_length + 1, 0));
  EXPECT_EQ(written(image), "error " + std::to_string(EINVAL));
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
