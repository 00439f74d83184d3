/*
 * Checks that a destination ends up either wholly replaced or exactly as it was, by driving
 * ReplacementFile in a temporary directory and then reading back contents, permission bits and the
 * directory listing. The fixture pins the umask, so expected modes are exact numbers. Real files
 * are used throughout; two tests put a wrapper around the real file system, one to make operations
 * fail and one to occupy temporary names with symlinks.
 */
#include "console/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/planting_file_system.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::console {
namespace {

namespace fs = std::filesystem;

// The span only borrows the text, which must outlive it; the string literals passed here do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Replacement : public ::testing::Test {
 protected:
  // A known umask, so a file that lost the old mode cannot get it back by
  // chance.
  void SetUp() override { saved_umask = ::umask(022); }
  // The umask belongs to the whole process, so it is put back for whatever runs next.
  void TearDown() override { ::umask(saved_umask); }

  std::string path(const char* name) const { return temp_.file(name); }
  // Removing the file first drops any earlier mode, and setting the mode after the write makes it
  // exact, whatever the umask.
  static void spit(const std::string& p, const std::string& text, unsigned mode) {
    fs::remove(p);
    testsupport::write_file(p, text);
    fs::permissions(p, fs::perms(mode));
  }
  static unsigned mode_of(const std::string& p) {
    return static_cast<unsigned>(fs::status(p).permissions());
  }
  std::vector<std::string> names() const { return temp_.names(); }

  testsupport::TempDir temp_;
  const fs::path& dir = temp_.path();
  mode_t saved_umask = 0;
};

TEST_F(Replacement, CommitReplacesAndKeepsTheOldMode) {
  spit(path("dest"), "old", 0600);
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  EXPECT_EQ(testsupport::read_file(path("dest")), "old");  // untouched until the commit
  ASSERT_EQ(file.write(bytes_of("new contents")), 0);
  // Going back to offset 0 overwrites three bytes and keeps the rest, so "new contents" becomes
  // "NEW contents".
  ASSERT_EQ(file.seek(0), 0);
  ASSERT_EQ(file.write(bytes_of("NEW")), 0);
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(testsupport::read_file(path("dest")), "NEW contents");
  EXPECT_EQ(mode_of(path("dest")), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

TEST_F(Replacement, ANewFileGetsTheModeTheUmaskGives) {
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  ASSERT_EQ(file.write(bytes_of("first")), 0);
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(testsupport::read_file(path("dest")), "first");
  // The file is created with 0666, and umask 022 leaves 0644; commit finds no destination to copy
  // a mode from.
  EXPECT_EQ(mode_of(path("dest")), 0644u);
}

TEST_F(Replacement, AbandonedFileLeavesNoTrace) {
  spit(path("dest"), "old", 0644);
  {
    // The end of this scope runs the destructor without a commit, which must remove the temporary
    // file.
    ReplacementFile file(posix_file_system(), path("dest"));
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.write(bytes_of("partial")), 0);
  }
  EXPECT_EQ(testsupport::read_file(path("dest")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

// Every operation of a write and commit, failing once or from then on:
// either the new file is in place whole with the old file's mode, or the
// old one is byte for byte as it was (or still absent), and no temporary
// file is left.
TEST_F(Replacement, AFailureAnywhereLeavesTheOldFileOrTheNewOneWhole) {
  for (bool existing : {true, false}) {
    for (bool persistent : {false, true}) {
      // The failing operation moves one step further each round, so the sweep needs no fixed count
      // of operations.
      for (int point = 1;; ++point) {
        fs::remove(path("dest"));
        if (existing) spit(path("dest"), "old contents", 0600);
        FaultInjectingFileSystem files(posix_file_system());
        files.fail_at(point, persistent, EIO);
        int error = 0;
        {
          // Destroyed before the checks: after a failed open or write, cleanup is left to the
          // destructor.
          ReplacementFile file(files, path("dest"));
          error = file.open();
          if (error == 0) error = file.write(bytes_of("new "));
          if (error == 0) error = file.write(bytes_of("contents"));
          if (error == 0) error = file.commit();
        }
        std::string where = std::string("fault at ") + std::to_string(point) +
                            (persistent ? " on" : " once") +
                            (existing ? ", replacing" : ", creating");
        if (error == 0) {
          EXPECT_EQ(testsupport::read_file(path("dest")), "new contents") << where;
          EXPECT_EQ(mode_of(path("dest")), existing ? 0600u : 0644u) << where;
          EXPECT_EQ(names(), std::vector<std::string>{"dest"}) << where;
        } else if (existing) {
          EXPECT_EQ(testsupport::read_file(path("dest")), "old contents") << where;
          EXPECT_EQ(mode_of(path("dest")), 0600u) << where;
          EXPECT_EQ(names(), std::vector<std::string>{"dest"}) << where;
        } else {
          EXPECT_TRUE(names().empty()) << where;
        }
        // Tested after the checks, so the first run that finishes without reaching its fault is
        // verified as a full success too.
        if (!files.fault_fired()) break;
      }
    }
  }
}

TEST_F(Replacement, APlantedSymlinkIsNeverFollowed) {
  spit(path("dest"), "old", 0644);
  spit(path("victim"), "not yours", 0644);
  testsupport::PlantingFileSystem files(posix_file_system(), path("victim"));
  ReplacementFile file(files, path("dest"));
  // Succeeds although a name was taken: creation reports EEXIST for the planted link and open()
  // tries another random name.
  ASSERT_EQ(file.open(), 0);
  ASSERT_FALSE(files.planted.empty());
  EXPECT_NE(file.temporary_path(), files.planted.front());
  ASSERT_EQ(file.write(bytes_of("new")), 0);
  ASSERT_EQ(file.commit(), 0);

  EXPECT_EQ(testsupport::read_file(path("dest")), "new");
  EXPECT_EQ(testsupport::read_file(path("victim")), "not yours");
  EXPECT_TRUE(fs::is_symlink(files.planted.front())) << "someone else's link is left alone";
  EXPECT_EQ(names().size(), 3u);  // dest, victim and the planted link
}

}  // namespace
}  // namespace quipset::console
