#include "collection/collection_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "collection/file_bytes.h"
#include "collection/pointer.h"
#include "format/layout.h"
#include "platform/files.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::collection {
namespace {

using testsupport::MemoryBytes;
using testsupport::read_file;
using testsupport::write_file;

// Whether another open of the lock file could take the lock now.
bool lock_is_free(const std::string& lock_path) {
  const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

class Lock : public ::testing::Test {
 protected:
  platform::FileSystem& files_ = platform::posix_file_system();
  testsupport::TempDir dir_;
  std::string tag_ = dir_.file("Q.TAG");
  std::string lock_path_ = dir_.file(".quipset.lock");
};

// The lock is held on a file the replacement of the collection never
// touches: one who comes after the rename still waits.
TEST_F(Lock, HeldThroughTheReplacementOfTheCollection) {
  write_file(tag_, testsupport::numbered_quipset(2));
  const mode_t mask = ::umask(077);
  {
    CollectionLock lock(files_, dir_.file("Q"));
    ::umask(mask);
    ASSERT_EQ(lock.error(), 0) << lock.problem();
    EXPECT_FALSE(lock_is_free(lock_path_));
    // Another collection of the directory shares the lock.
    write_file(tag_ + ".new", testsupport::numbered_quipset(3));
    std::filesystem::rename(tag_ + ".new", tag_);
    EXPECT_FALSE(lock_is_free(lock_path_));
  }
  EXPECT_TRUE(lock_is_free(lock_path_));
  // Empty, and open to all who share the directory whatever the umask.
  struct stat st;
  ASSERT_EQ(::stat(lock_path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(lock_file_of("Q.TAG"), ".quipset.lock");
  EXPECT_EQ(lock_file_of("/Q.TAG"), "/.quipset.lock");
  EXPECT_EQ(lock_file_of("a/b/Q.TAG"), "a/b/.quipset.lock");
}

// With patience, a lock another holds is waited for only so long, and one
// let go meanwhile is taken.
TEST_F(Lock, WithPatienceGivesUpOnALockHeldElsewhere) {
  write_file(tag_, testsupport::numbered_quipset(2));
  CollectionLock first(files_, tag_);
  ASSERT_EQ(first.error(), 0) << first.problem();
  std::string problem;
  CollectionLock second(files_);
  EXPECT_EQ(second.take(derive_names(tag_), problem, std::chrono::milliseconds(50)), EWOULDBLOCK);
  EXPECT_NE(problem, "");
  CollectionLock third(files_);
  EXPECT_EQ(third.take(derive_names(tag_), problem, std::chrono::milliseconds(0)), EWOULDBLOCK);
}

TEST_F(Lock, WithPatienceTakesAFreeLock) {
  write_file(tag_, testsupport::numbered_quipset(2));
  std::string problem;
  {
    CollectionLock lock(files_);
    EXPECT_EQ(lock.take(derive_names(tag_), problem, std::chrono::milliseconds(0)), 0) << problem;
    EXPECT_FALSE(lock_is_free(lock_path_));
  }
  EXPECT_TRUE(lock_is_free(lock_path_));
}

// What stands under the lock file's name must be a file the lock can be
// held on, and never the collection itself.
TEST_F(Lock, RefusesALockFileThatIsNoPlainFileOrIsTheCollection) {
  write_file(tag_, testsupport::numbered_quipset(2));
  std::filesystem::create_directory(lock_path_);
  CollectionLock on_directory(files_, tag_);
  EXPECT_NE(on_directory.error(), 0);
  EXPECT_NE(on_directory.problem().find("not a regular file"), std::string::npos);
  std::filesystem::remove(lock_path_);

  write_file(lock_path_, testsupport::numbered_quipset(2));
  CollectionLock on_itself(files_, lock_path_);
  EXPECT_NE(on_itself.error(), 0);
  EXPECT_NE(on_itself.problem().find("would be the collection itself"), std::string::npos);

  // A collection in a directory that is not there: said as that.
  CollectionLock missing(files_, dir_.file("missing/Q.TAG"));
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.problem(), "no directory " + dir_.file("missing") + " to hold it");
}

// A pointer file left pending (its collection's replacement cut short)
// settles when the lock is taken: the number that fits the collection
// there, as five digits. Any other pointer file is left as it is.
TEST_F(Lock, SettlesAPendingPointerFile) {
  const std::string pointer = dir_.file("Q.POI");
  const std::string old_collection = testsupport::numbered_quipset(4);
  const std::string new_collection = testsupport::numbered_quipset(3);
  MemoryBytes bytes(new_collection);
  std::vector<std::uint8_t> head(format::first_record_position(3));
  ASSERT_EQ(bytes.read_at(0, head), 0);
  const CollectionMark mark = mark_of(head, new_collection.size());
  const std::string pending = pending_pointer_text({2, 1, mark});
  EXPECT_EQ(parse_pending_pointer(pending)->mark, mark);
  struct Case {
    const char* name;
    const std::string& collection;
    std::string pointer_before;
    std::string pointer_after;
  };
  const Case cases[] = {
      {"replaced", new_collection, pending, "00001"},
      {"not replaced", old_collection, pending, "00002"},
      {"plain", new_collection, "00002", "00002"},
      {"cut short", new_collection, pending.substr(0, pending.size() - 1),
       pending.substr(0, pending.size() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, c.collection);
    write_file(pointer, c.pointer_before);
    CollectionLock lock(files_, tag_);
    ASSERT_EQ(lock.error(), 0) << lock.problem();
    EXPECT_EQ(read_file(pointer), c.pointer_after);
  }
  EXPECT_EQ(mark_of_file(files_, tag_), mark);
}

}  // namespace
}  // namespace quipset::collection
