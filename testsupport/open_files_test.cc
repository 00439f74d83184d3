/*
 * Checks the /proc lookups on the test's own process, opening and closing descriptors itself so
 * that it knows what each lookup must find.
 */
#include "testsupport/open_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {
namespace {

TEST(OpenFiles, SeesAFileHeldOpenAndANewOneWithoutAName) {
  TempDir dir;
  write_file(dir / "held", "x");
  const pid_t self = ::getpid();
  // The file exists but no descriptor is on it: write_file has left none open.
  EXPECT_FALSE(holds_open(self, dir / "held"));
  EXPECT_FALSE(new_file_written(self, dir.path()));

  const int held = ::open((dir / "held").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  EXPECT_TRUE(holds_open(self, dir / "held"));
  EXPECT_EQ(descriptor_path(self, held), std::filesystem::canonical(dir / "held"));
  EXPECT_FALSE(new_file_written(self, dir.path())) << "a named file is not a new one";

  // Not every file system supports O_TMPFILE, so where the open fails this part is skipped and the
  // test goes on.
  const int unnamed = ::open(dir.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    const std::optional<OpenFile> found = new_file_written(self, dir.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->descriptor,
              "/proc/" + std::to_string(self) + "/fd/" + std::to_string(unnamed));
    ::close(unnamed);
  }
  ::close(held);
  // With the descriptor closed its link is gone, so the lookup by number gives an empty path.
  EXPECT_FALSE(holds_open(self, dir / "held"));
  EXPECT_EQ(descriptor_path(self, held), std::filesystem::path());
}

}  // namespace
}  // namespace quipset::testsupport
