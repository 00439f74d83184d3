#include "converter/old_collection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "format/crc16.h"
#include "format/layout.h"
#include "platform/files.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
#include "testsupport/memory_file_system.h"
#include "testsupport/quillex_in_process.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::converter {
namespace {

// The names tried in turn, cut before the extension (never inside a UTF-8
// character) where the file system would refuse them as too long.
TEST(BackupName, IsTheNameWithATildeAndANumberThatFits) {
  const std::string longest = std::string(250, 'q') + ".TAG";  // 254 bytes
  const std::string accented = std::string(249, 'q') + "\xC3\xA9.TAG";
  struct Case {
    std::string path;
    unsigned n;
    std::string name;
  };
  const Case cases[] = {
      {"QUOTES.TAG", 1, "QUOTES.TAG~"},
      {"QUOTES.TAG", 2, "QUOTES.TAG~2"},
      {"sub/my.quotes.TAG", 12, "sub/my.quotes.TAG~12"},
      {longest, 1, longest + "~"},
      {longest, 2, std::string(249, 'q') + ".TAG~2"},
      {accented, 1, std::string(249, 'q') + ".TAG~"},
      {accented, 2, std::string(249, 'q') + ".TAG~2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20) + " " + std::to_string(c.n));
    const std::string name = backup_name(c.path, c.n);
    EXPECT_EQ(name, c.name);
    EXPECT_LE(name.size() - (name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1), 255u);
  }
}

// A file system that makes no hard links gets a copy, under a name no other
// file has, with the old file's mode; the files there stay as they were.
TEST(KeepBeside, CopiesWhereNoLinkCanBeMadeAndNeverReplacesAName) {
  testsupport::MemoryFileSystem files;
  files.put("Q.TAG", testsupport::Bytes{'o', 'l', 'd'}, 0640);
  files.put("Q.TAG~", testsupport::Bytes{'a'});
  std::string kept;
  ASSERT_EQ(keep_beside(files, "Q.TAG", kept), 0);
  EXPECT_EQ(kept, "Q.TAG~2");
  EXPECT_EQ(files.get("Q.TAG~2"), (testsupport::Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(files.get("Q.TAG~"), testsupport::Bytes{'a'});
  EXPECT_EQ(files.info("Q.TAG~2").value.mode & 0777, 0640u);
  EXPECT_EQ(files.open_handles(), 0);
}

// Where hard links are made the old file stays itself under the new name.
TEST(KeepBeside, LinksTheSameFileOnARealFileSystem) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("Q.TAG"), "old");
  std::string kept;
  ASSERT_EQ(keep_beside(platform::posix_file_system(), dir.file("Q.TAG"), kept), 0);
  EXPECT_EQ(kept, dir.file("Q.TAG~"));
  platform::FileSystem& posix = platform::posix_file_system();
  EXPECT_TRUE(platform::same_file(posix.info(dir.file("Q.TAG")).value, posix.info(kept).value));
}

// The records of an old file of a few MiB, larger than the window it is
// mapped through.
std::vector<std::string> many_records() {
  std::vector<std::string> records;
  for (int i = 0; i < 20000; ++i) {
    records.push_back(testsupport::record_text(
        {"tagline " + std::to_string(i),
         std::string(static_cast<std::size_t>(i % 61 + 10), static_cast<char>('a' + i % 26))}));
  }
  return records;
}

// Holds the records given, in their order, up to the old file at `path`,
// laid out as the writer stages them: each after its mark, the stage let go
// every 97 records.
Dropped compare(platform::FileSystem& files, const std::string& path,
                const std::vector<std::string>& records, const std::vector<std::size_t>& written,
                int& error) {
  OldCollection old(files, path, true);
  std::vector<std::uint8_t> stage;
  stage.reserve(128 * 1024);
  std::size_t staged = 0;
  for (std::size_t n : written) {
    if (staged++ % 97 == 0) {
      old.stage_leaving();
      stage.clear();
    }
    stage.push_back(format::kRecordMark);
    const std::size_t from = stage.size();
    stage.insert(stage.end(), records[n].begin(), records[n].end());
    // The CRC of a record is taken over its mark too.
    old.record_written(std::span(stage).subspan(from),
                       format::crc16(std::span(stage).subspan(from - 1)));
  }
  const Dropped dropped = old.dropped();
  error = old.error();
  return dropped;
}

// The records compared where they lie on a real file system, and read
// through a file layer that maps nothing, across the windows' edges: in
// order, missing, and moved back.
TEST(OldCollection, FindsWhatANewFileLacksMappedOrRead) {
  const std::vector<std::string> records = many_records();
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("Q.TAG"), testsupport::quipset_file(" \xFE Ann", records));

  struct Case {
    const char* what;
    std::vector<std::size_t> written;  // the old records the new file holds, in its order
    std::uint32_t dropped;
  };
  std::vector<std::size_t> all(records.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  std::vector<std::size_t> lacking = all;
  // About 1 MiB in: at the first window's edge.
  lacking.erase(lacking.begin() + 7000);
  lacking.erase(lacking.begin() + 19000);
  std::vector<std::size_t> moved(all.rbegin(), all.rbegin() + 3000);
  moved.insert(moved.end(), all.begin(), all.end() - 3000);
  const Case cases[] = {
      {"in order", all, 0},
      {"two lacking", lacking, 2},
      {"the last ones moved to the front, backwards", moved, 0},
  };
  testsupport::ForwardingFileSystem reading(platform::posix_file_system());
  for (platform::FileSystem* files :
       {&platform::posix_file_system(), static_cast<platform::FileSystem*>(&reading)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(files == &reading ? "read: " : "mapped: ") + c.what);
      int error = -1;
      const Dropped dropped = compare(*files, dir.file("Q.TAG"), records, c.written, error);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(dropped.damage, "");
      EXPECT_EQ(dropped.taglines, c.dropped);
    }
  }
}

// Records in the old ones' order whose bytes alone differ: the run they
// are compared in goes on one at a time from the difference, and the
// records after it are matched again. A record of the same length and CRC
// as the old one in its place with other bytes is a tagline the old file
// lacks; an old file whose byte before a record is not the record's mark
// (never looked at) still holds every record.
TEST(OldCollection, ARunOfRecordsInOrderGoesOnAfterADifference) {
  const std::vector<std::string> records = many_records();
  std::vector<std::size_t> all(records.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  const std::string file = testsupport::quipset_file(" \xFE Ann", records);

  // Two bytes of record 5000's line of letters changed, far enough apart
  // to be chosen to keep its CRC.
  std::vector<std::string> changed = records;
  std::string& record = changed[5000];
  auto crc_of = [](const std::string& bytes) {
    return format::crc16(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  const std::size_t at = record.size() - 6;
  for (unsigned pair = 1; pair < 65536 && record == records[5000]; ++pair) {
    std::string tried = records[5000];
    tried[at - 8] = static_cast<char>(tried[at - 8] ^ (pair >> 8));
    tried[at] = static_cast<char>(tried[at] ^ (pair & 0xFF));
    if (crc_of(tried) == crc_of(records[5000])) record = tried;
  }
  ASSERT_NE(record, records[5000]);
  ASSERT_EQ(crc_of(record), crc_of(records[5000]));

  std::string unmarked = file;
  const std::size_t mark = unmarked.find(records[7000]) - 1;
  ASSERT_EQ(static_cast<std::uint8_t>(unmarked[mark]), format::kRecordMark);
  unmarked[mark] = 'x';

  struct Case {
    const char* what;
    const std::string& old_file;
    const std::vector<std::string>& written;
    std::uint32_t dropped;
  };
  const Case cases[] = {
      {"a record's bytes changed, its CRC kept", file, changed, 1},
      {"an old record's mark not the mark", unmarked, records, 0},
  };
  testsupport::TempDir dir;
  testsupport::ForwardingFileSystem reading(platform::posix_file_system());
  for (platform::FileSystem* files :
       {&platform::posix_file_system(), static_cast<platform::FileSystem*>(&reading)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(files == &reading ? "read: " : "mapped: ") + c.what);
      testsupport::write_file(dir.file("Q.TAG"), c.old_file);
      int error = -1;
      const Dropped dropped = compare(*files, dir.file("Q.TAG"), c.written, all, error);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(dropped.damage, "");
      EXPECT_EQ(dropped.taglines, c.dropped);
    }
  }
}

// The real file layer, which cuts the file at `path` short to `cut` bytes
// once the compare has begun: as its first window is mapped, or else (a
// layer that maps nothing) as it is first read.
class CuttingFileSystem final : public testsupport::ForwardingFileSystem {
 public:
  static constexpr std::uint64_t kNoCut = UINT64_MAX;

  CuttingFileSystem(bool maps, std::string path, std::uint64_t cut)
      : ForwardingFileSystem(platform::posix_file_system()),
        maps_(maps),
        path_(std::move(path)),
        cut_(cut) {}

  bool maps_files() const override { return maps_; }
  platform::Result<const std::uint8_t*> map_read(platform::FileHandle file, std::uint64_t offset,
                                                 std::size_t size) override {
    platform::Result<const std::uint8_t*> mapped =
        platform::posix_file_system().map_read(file, offset, size);
    if (mapped.ok()) ++mapped_;
    cut_once();
    return mapped;
  }
  void unmap(const std::uint8_t* bytes, std::size_t size) override {
    platform::posix_file_system().unmap(bytes, size);
  }
  platform::Result<std::size_t> read(platform::FileHandle file,
                                     std::span<std::uint8_t> buffer) override {
    if (is_old_file(file)) cut_once();
    return ForwardingFileSystem::read(file, buffer);
  }

  int mapped() const { return mapped_; }

 private:
  bool is_old_file(platform::FileHandle file) {
    const platform::Result<platform::FileInfo> of_handle = info(file);
    const platform::Result<platform::FileInfo> of_path = info(path_);
    return of_handle.ok() && of_path.ok() && platform::same_file(of_handle.value, of_path.value);
  }
  void cut_once() {
    if (cut_done_ || cut_ == kNoCut) return;
    cut_done_ = true;
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut_)), 0);
  }

  const bool maps_;
  const std::string path_;
  const std::uint64_t cut_;
  bool cut_done_ = false;
  int mapped_ = 0;
};

// Another program cutting the old file short while it is compared: where it
// is mapped, a page past the new end faults, the bytes of the last page past
// it read as zeros, and where it is read, a read comes back short. Either
// way the compare ends as a read that failed, keeps nothing and says
// nothing of what the file holds; the process goes on.
TEST(OldCollection, AFileCutShortDuringTheCompareIsAReadThatFailed) {
  const std::vector<std::string> records = many_records();
  const std::string old = testsupport::quipset_file(" \xFE Ann", records);
  const std::uint64_t page = platform::mapping_alignment();
  const std::uint64_t half = old.size() / 2 / page * page;
  std::vector<std::size_t> all(records.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  struct Case {
    const char* what;
    std::uint64_t cut;
    int error;
  };
  const Case cases[] = {
      {"not cut", CuttingFileSystem::kNoCut, 0},
      {"to a page's start, halfway", half, EIO},
      {"inside a page, halfway", half + 100, EIO},
      {"inside its last page, every page still there", old.size() - 10, EIO},
      {"to nothing, before its index is read", 0, EIO},
  };
  for (bool maps : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(maps ? "mapped: " : "read: ") + c.what);
      testsupport::TempDir dir;
      testsupport::write_file(dir.file("Q.TAG"), old);
      CuttingFileSystem files(maps, dir.file("Q.TAG"), c.cut);
      int error = -1;
      const Dropped dropped = compare(files, dir.file("Q.TAG"), records, all, error);
      EXPECT_EQ(error, c.error);
      EXPECT_FALSE(dropped.keep());
      EXPECT_EQ(files.mapped() > 0, maps);
    }
  }
}

// quillex over a collection another program cuts short as it is compared:
// the run fails as any failed read of it does (said of the destination's
// open, as it is read then), before anything is replaced, and leaves the
// collection as the other program made it, with no backup and no file of
// its own.
TEST(OldCollection, ARebuildOverACollectionCutShortReplacesNothing) {
  std::string source = "Ann\r\n";
  std::vector<std::vector<std::string>> taglines;
  for (int i = 0; i < 20000; ++i) {
    const std::vector<std::string> lines = {
        "tagline " + std::to_string(i),
        std::string(static_cast<std::size_t>(i % 61 + 10), static_cast<char>('a' + i % 26))};
    source += "-----\r\n" + lines[0] + "\r\n" + lines[1] + "\r\n";
    taglines.push_back(lines);
  }
  const std::string old = testsupport::quipset_of("Ann", taglines);
  for (bool maps : {true, false}) {
    SCOPED_TRACE(maps ? "mapped" : "read");
    testsupport::TempDir dir;
    testsupport::InDirectory in_dir(dir.path());
    testsupport::write_file(dir.file("q.txt"), source);
    testsupport::write_file(dir.file("q.TAG"), old);
    const std::uint64_t half = old.size() / 2 + 100;
    CuttingFileSystem files(maps, "q.TAG", half);
    const testsupport::QuillexRun run = testsupport::run_quillex_in_process({"q.txt"}, files);
    EXPECT_EQ(run.code, 4);
    EXPECT_EQ(run.err, "I/O Error #101: Disk write error\nTrying to open destination file\n");
    EXPECT_EQ(testsupport::listing(dir.path()), ".quipset.lock q.TAG q.txt");
    EXPECT_EQ(testsupport::read_file(dir.file("q.TAG")), old.substr(0, half));
  }
}

}  // namespace
}  // namespace quipset::converter
