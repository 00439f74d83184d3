/*
 * Tests FaultInjectingFileSystem, which asks a FaultPlan before an operation and answers with the
 * given error code where the plan says to fail. The first test checks which call fails, using
 * current_directory() as a harmless operation to repeat. The second makes one call of each kind
 * over a MemoryFileSystem and compares the plan's count.
 */
#include "testsupport/fault_injecting_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testsupport/memory_file_system.h"

namespace quipset::testsupport {
namespace {

TEST(FaultInjectingFileSystem, FailsTheNthOperationOnceOrFromThenOn) {
  FaultPlan once(2, /*persistent=*/false);
  FaultInjectingFileSystem files(console::posix_file_system(), once, EIO);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_EQ(files.current_directory().error, EIO);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_TRUE(once.fired());

  FaultPlan on(2, /*persistent=*/true);
  // The new plan starts from its own count of 0, so the three calls already made do not bring its
  // failure nearer: the next call passes and the one after it fails.
  files.fail(on, ENOSPC);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_EQ(files.current_directory().error, ENOSPC);
  EXPECT_EQ(files.current_directory().error, ENOSPC);
  // A failed call counts as well: one that passed and two that failed make 3.
  EXPECT_EQ(on.count(), 3);
}

// Every operation but remove counts, and the one that fails never reaches
// the file system below (a failed close excepted: it still closes).
TEST(FaultInjectingFileSystem, CountsEveryOperationButRemove) {
  MemoryFileSystem memory;
  FaultPlan counting;
  FaultInjectingFileSystem files(memory, counting);
  console::FileHandle file = files.create_new("f", 0644).value;
  std::uint8_t byte = 'x';
  ASSERT_EQ(files.write(file, {&byte, 1}), 0);
  ASSERT_EQ(files.seek(file, 0), 0);
  ASSERT_TRUE(files.read(file, {&byte, 1}).ok());
  ASSERT_TRUE(files.info(file).ok());
  ASSERT_TRUE(files.info("f").ok());
  ASSERT_EQ(files.set_mode(file, 0600), 0);
  ASSERT_EQ(files.sync(file), 0);
  ASSERT_EQ(files.lock(file), 0);
  ASSERT_EQ(files.close(file), 0);
  ASSERT_EQ(files.rename("f", "g"), 0);
  ASSERT_TRUE(files.open_read("g").ok());
  ASSERT_TRUE(files.current_directory().ok());
  // Only the count matters for this call, for link and for names_in, so their results are not
  // checked.
  files.create_unnamed(".", 0644);
  files.link(-1, "h");
  ASSERT_EQ(files.sync_directory("."), 0);
  files.names_in(".");
  ASSERT_EQ(files.remove("g"), 0);
  // Seventeen calls from create_new to names_in, the two info overloads counted one each; the
  // remove just before adds nothing.
  EXPECT_EQ(counting.count(), 17);

  FaultPlan first(1, false);
  files.fail(first, EACCES);
  EXPECT_EQ(files.create_new("new", 0644).error, EACCES);
  // Asked of the memory layer directly, which shows that the failed create_new left no file there.
  EXPECT_FALSE(memory.info("new").ok());
}

}  // namespace
}  // namespace quipset::testsupport
