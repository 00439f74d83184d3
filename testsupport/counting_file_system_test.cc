#include "testsupport/counting_file_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "testsupport/memory_file_system.h"

namespace quipset::testsupport {
namespace {

// Each call counts on the path of the file it concerns, an open file's
// calls on the path it was opened under, until it is closed; the bytes
// are those that went through.
TEST(CountingFileSystem, CountsCallsAndBytesOnEachPath) {
  MemoryFileSystem memory;
  memory.put("a", Bytes(10, 'a'));
  memory.put("b", Bytes(3, 'b'));
  CountingFileSystem files(memory);
  std::array<std::uint8_t, 4> buffer{};
  for (const char* path : {"a", "b"}) {
    const platform::Result<platform::FileHandle> file = files.open_read(path);
    ASSERT_TRUE(file.ok());
    while (files.read(file.value, buffer).value > 0) {
    }
    EXPECT_EQ(files.lock(file.value), 0);
    EXPECT_EQ(files.close(file.value), 0);
  }
  const platform::Result<platform::FileHandle> out = files.create_new("c", 0644);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(files.write(out.value, buffer), 0);
  EXPECT_EQ(files.close(out.value), 0);
  EXPECT_EQ(files.rename("c", "d"), 0);
  EXPECT_FALSE(files.open_read("missing").ok());

  EXPECT_EQ(files.calls("open_read"), 3);
  EXPECT_EQ(files.calls("open_read", "missing"), 1);
  EXPECT_EQ(files.calls("read", "a"), 4);  // 4, 4, 2, then the end
  EXPECT_EQ(files.calls("read", "b"), 2);
  EXPECT_EQ(files.calls("read"), 6);
  EXPECT_EQ(files.bytes("read", "a"), 10u);
  EXPECT_EQ(files.bytes("read"), 13u);
  EXPECT_EQ(files.calls("lock"), 2);
  EXPECT_EQ(files.calls("lock", "b"), 1);
  EXPECT_EQ(files.bytes("write", "c"), 4u);
  EXPECT_EQ(files.calls("close", "c"), 1);
  EXPECT_EQ(files.calls("rename", "c"), 1);
  EXPECT_EQ(files.calls("seek"), 0);
  EXPECT_EQ(files.bytes("read", "d"), 0u);
}

}  // namespace
}  // namespace quipset::testsupport
