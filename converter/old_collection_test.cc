#include "converter/old_collection.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "testsupport/memory_file_system.h"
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

}  // namespace
}  // namespace quipset::converter
