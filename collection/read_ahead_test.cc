#include "collection/read_ahead.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testsupport/memory_bytes.h"

namespace quipset::collection {
namespace {

// Bytes in memory that count the reads made of them.
class CountedBytes final : public ByteSource {
 public:
  explicit CountedBytes(std::string_view bytes) : inner_(bytes) {}
  std::uint64_t size() const override { return inner_.size(); }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    ++reads;
    return inner_.read_at(offset, out);
  }
  int reads = 0;

 private:
  testsupport::MemoryBytes inner_;
};

std::string numbered_bytes(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>('a' + i % 26);
  return bytes;
}

// Asks that go forward are served from one read ahead of them; an ask far
// from the last reads what it asks alone, and each gives the file's bytes.
TEST(ReadAhead, ReadsAheadWhileTheAsksGoForward) {
  const std::string file = numbered_bytes(3 * ReadAhead::kAhead);
  CountedBytes bytes(file);
  ReadAhead ahead(bytes);
  // The first ask reads itself alone.
  EXPECT_EQ(ahead.read(100, 10).value, file.substr(100, 10));
  EXPECT_EQ(bytes.reads, 1);
  // On from there: one read ahead serves the next thousand asks.
  for (std::uint64_t at = 200; at < 200 + 1000 * 50; at += 50) {
    const platform::Result<std::string_view> got = ahead.read(at, 20);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got.value, file.substr(at, 20));
  }
  EXPECT_EQ(bytes.reads, 2);
  // Far back and far on, each alone, and asks going forward far apart;
  // none past the end of the file.
  EXPECT_EQ(ahead.read(5, 3).value, file.substr(5, 3));
  EXPECT_EQ(ahead.read(file.size() - 4, 4).value, file.substr(file.size() - 4));
  EXPECT_EQ(bytes.reads, 4);
  for (std::uint64_t at = 10; at < 10 + 4 * 10000; at += 10000) {
    EXPECT_EQ(ahead.read(at, 4).value, file.substr(at, 4));
  }
  EXPECT_EQ(bytes.reads, 8);
  EXPECT_EQ(ahead.read(file.size() - 4, 5).error, EINVAL);
  EXPECT_EQ(bytes.reads, 8);
}

TEST(ReadAhead, SaysAReadThatFails) {
  const std::string file = numbered_bytes(1000);
  testsupport::FailingBytes bytes(file, 500);
  ReadAhead ahead(bytes);
  EXPECT_EQ(ahead.read(10, 10).value, file.substr(10, 10));
  EXPECT_EQ(ahead.read(600, 10).error, EIO);
  EXPECT_EQ(ahead.read(20, 10).value, file.substr(20, 10));
}

}  // namespace
}  // namespace quipset::collection
