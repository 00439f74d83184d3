#include "platform/replacement_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/fault_loop.h"
#include "testsupport/open_files.h"
#include "testsupport/planting_file_system.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_unnamed_files.h"

namespace quipset::platform {
namespace {

namespace fs = std::filesystem;

using testsupport::bytes_of;

// Both ways a new file is written: unnamed until complete, and under a
// temporary name where the file system cannot do that.
struct Way {
  const char* name;
  FileSystem& files;
};
testsupport::WithoutUnnamedFiles named_only;
const Way kWays[] = {{"unnamed", posix_file_system()}, {"named", named_only}};

class Replacement : public ::testing::Test {
 protected:
  // A known umask, so a file that lost the old mode cannot get it back by
  // chance.
  void SetUp() override { saved_umask = ::umask(022); }
  void TearDown() override { ::umask(saved_umask); }

  std::string path(const char* name) const { return temp_.file(name); }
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
  ASSERT_EQ(file.seek(0), 0);
  ASSERT_EQ(file.write(bytes_of("NEW")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);
  EXPECT_EQ(testsupport::read_file(path("dest")), "NEW contents");
  EXPECT_EQ(mode_of(path("dest")), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

TEST_F(Replacement, ANewFileGetsTheModeTheUmaskGives) {
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  ASSERT_EQ(file.write(bytes_of("first")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);
  EXPECT_EQ(testsupport::read_file(path("dest")), "first");
  EXPECT_EQ(mode_of(path("dest")), 0644u);
}

TEST_F(Replacement, AbandonedFileLeavesNoTrace) {
  spit(path("dest"), "old", 0644);
  {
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
  for (const Way& way : kWays) {
    for (bool existing : {true, false}) {
      for (bool persistent : {false, true}) {
        testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
          fs::remove(path("dest"));
          if (existing) spit(path("dest"), "old contents", 0600);
          testsupport::FaultInjectingFileSystem files(way.files, plan, EIO);
          int error = 0;
          bool in_place = false;
          {
            ReplacementFile file(files, path("dest"));
            error = file.open();
            if (error == 0) error = file.write(bytes_of("new "));
            if (error == 0) error = file.write(bytes_of("contents"));
            if (error == 0) error = file.commit(Durability::kReported);
            in_place = file.in_place();
          }
          std::string where = std::string(way.name) + ", fault at " +
                              std::to_string(plan.fail_at()) + (persistent ? " on" : " once") +
                              (existing ? ", replacing" : ", creating");
          // Only the directory's sync comes after the new file is in place.
          if (error == 0 || in_place) {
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
        });
      }
    }
  }
}

TEST_F(Replacement, APlantedSymlinkIsNeverFollowed) {
  spit(path("dest"), "old", 0644);
  spit(path("victim"), "not yours", 0644);
  testsupport::PlantingFileSystem files(posix_file_system(), path("victim"));
  ReplacementFile file(files, path("dest"));
  ASSERT_EQ(file.open(), 0);
  ASSERT_FALSE(files.planted.empty());
  EXPECT_NE(file.temporary_path(), files.planted.front());
  ASSERT_EQ(file.write(bytes_of("new")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);

  EXPECT_EQ(testsupport::read_file(path("dest")), "new");
  EXPECT_EQ(testsupport::read_file(path("victim")), "not yours");
  EXPECT_TRUE(fs::is_symlink(files.planted.front())) << "someone else's link is left alone";
  EXPECT_EQ(names().size(), 3u);  // dest, victim and the planted link
}

// The destination's name may be as long as the file system allows: the
// temporary name does not grow with it.
TEST_F(Replacement, ADestinationOfTheLongestNameCanBeWritten) {
  for (const Way& way : kWays) {
    for (std::size_t length : {239, 251, 255}) {
      SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(length));
      const std::string name = std::string(length - 4, 'n') + ".TAG";
      for (bool existing : {false, true}) {
        if (existing) spit(path(name.c_str()), "old", 0600);
        ReplacementFile file(way.files, path(name.c_str()));
        ASSERT_EQ(file.open(), 0);
        ASSERT_EQ(file.write(bytes_of("new")), 0);
        ASSERT_EQ(file.commit(Durability::kReported), 0);
        EXPECT_EQ(testsupport::read_file(path(name.c_str())), "new");
        EXPECT_EQ(names(), std::vector<std::string>{name});
      }
      fs::remove(path(name.c_str()));
    }
  }
}

// The mode of the file held open by `pid` that has no name yet, or of the
// one under a temporary name in `dir`; -1 if there is none.
int new_file_mode(pid_t pid, const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (is_temporary_name(entry.path().filename().string())) {
      return static_cast<int>(fs::status(entry.path()).permissions());
    }
  }
  if (const std::optional<testsupport::OpenFile> open = testsupport::new_file_written(pid, dir)) {
    struct stat st;
    if (::stat(open->descriptor.c_str(), &st) == 0) return static_cast<int>(st.st_mode & 07777);
  }
  return -1;
}

// A process killed while it writes leaves no name behind where the file
// system has unnamed files, and at most a private file under a temporary
// name where it has not; the destination is as it was either way.
TEST_F(Replacement, AKillWhileWritingLeavesNoCopyOrOnlyAPrivateOne) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    spit(path("dest"), "old", 0644);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplacementFile file(way.files, path("dest"));
      if (file.open() != 0 || file.write(bytes_of("partial")) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(new_file_mode(child, dir), 0600);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(testsupport::read_file(path("dest")), "old");
    std::vector<std::string> left = names();
    if (std::string(way.name) == "unnamed") {
      EXPECT_EQ(left, std::vector<std::string>{"dest"});
    } else {
      ASSERT_EQ(left.size(), 2u);
      EXPECT_TRUE(is_temporary_name(left[1]) || is_temporary_name(left[0]));
      for (const std::string& name : left) {
        if (name != "dest") fs::remove(path(name.c_str()));
      }
    }
  }
}

TEST(TemporaryName, IsTheFixedPatternOnly) {
  EXPECT_TRUE(is_temporary_name("quipset-ab12cd34.tmp"));
  for (const char* name : {"quipset-ab12cd3.tmp", "quipset-ab12cd345.tmp", "quipset-AB12CD34.tmp",
                           "quipset-ab12cd34.tm", "xquipset-ab12cd34.tmp", "Q.TAG.tmp-ab12cd34"}) {
    EXPECT_FALSE(is_temporary_name(name)) << name;
  }
}

}  // namespace
}  // namespace quipset::platform
