#include "collection/file_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testsupport/counting_file_system.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::collection {
namespace {

using testsupport::FailingBytes;
using testsupport::MemoryBytes;
using testsupport::TempDir;
using testsupport::write_file;

// Bytes that tell their place: no two windows of the file read the same.
std::string numbered_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Views and reads anywhere in a file several windows long, backwards and
// forwards, across the edges of the read-ahead window, give the file's
// bytes at that place.
TEST(FileBytes, ViewsAndReadsGiveTheBytesAtTheirPlace) {
  TempDir dir;
  const std::string bytes = numbered_bytes(600 * 1024 + 13);
  write_file(dir / "big", bytes);
  platform::Result<std::unique_ptr<FileBytes>> file =
      FileBytes::open(platform::posix_file_system(), dir.file("big"));
  ASSERT_TRUE(file.ok());
  ASSERT_EQ(file.value->size(), bytes.size());
  const std::uint64_t places[] = {0,      1,   128 * 1024 - 1,       128 * 1024 - 40000, 128 * 1024,
                                  500000, 300, bytes.size() - 65537, bytes.size() - 1,   131000,
                                  262143};
  for (std::uint64_t at : places) {
    SCOPED_TRACE(at);
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(ByteSource::kLongestView, bytes.size() - at));
    platform::Result<std::string_view> view = file.value->view(at, length);
    ASSERT_TRUE(view.ok()) << view.error;
    EXPECT_TRUE(view.value == std::string_view(bytes).substr(at, length));
    std::string copy(std::min<std::size_t>(length, 200000), '\0');
    ASSERT_EQ(file.value->read_at(
                  at, std::span(reinterpret_cast<std::uint8_t*>(copy.data()), copy.size())),
              0);
    EXPECT_TRUE(copy == bytes.substr(at, copy.size()));
  }
  // Past the size the file had at the open nothing is read.
  EXPECT_EQ(file.value->view(bytes.size() - 1, 2).error, EINVAL);
  std::uint8_t byte;
  EXPECT_EQ(file.value->read_at(bytes.size(), std::span(&byte, 1)), EINVAL);
}

// A walk reads a window at a time; the first read (a header) and a read
// away from the window (one entry, then its record) read what they ask
// for, a page at least, and no more; what carries on from them is a walk,
// which keeps what it holds of the view and reads on from the window's end.
// The file is read where it stands with no seek.
TEST(FileBytes, AReadAwayFromTheWindowReadsAPageNotAWindow) {
  TempDir dir;
  const std::string bytes = numbered_bytes(1024 * 1024);
  write_file(dir / "big", bytes);
  testsupport::CountingFileSystem files(platform::posix_file_system());
  platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(files, dir.file("big"));
  ASSERT_TRUE(file.ok());
  std::uint8_t header[8];
  ASSERT_EQ(file.value->read_at(0, header), 0);
  EXPECT_EQ(files.bytes("read"), FileBytes::kJump);
  EXPECT_EQ(files.calls("seek"), 0);
  struct Step {
    std::uint64_t at;
    std::size_t length;
    std::uint64_t read;  // by the file layer for it
  };
  const Step steps[] = {
      // Past the page, from inside it: a window, the page's bytes from
      // there on kept, not read again.
      {192, 65536, FileBytes::kWindow - (FileBytes::kJump - 192)},
      {700000, 8, FileBytes::kJump},                          // away: a page
      {300001, 5000, 5000},                                   // away, more than a page
      {305001, 100, FileBytes::kWindow},                      // carries on: a window
      {305001 + FileBytes::kWindow, 10, FileBytes::kWindow},  // and on
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    const std::uint64_t before = files.bytes("read");
    platform::Result<std::string_view> view = file.value->view(step.at, step.length);
    ASSERT_TRUE(view.ok());
    EXPECT_TRUE(view.value == std::string_view(bytes).substr(step.at, step.length));
    EXPECT_EQ(files.bytes("read") - before, step.read);
  }
}

// A read aside, through a file layer that seeks for it, leaves a walk
// reading on where it was.
TEST(FileBytes, AReadAsideLeavesTheWalkWhereItWas) {
  TempDir dir;
  const std::string bytes = numbered_bytes(3 * FileBytes::kWindow);
  write_file(dir / "big", bytes);
  testsupport::CountingFileSystem files(platform::posix_file_system());
  platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(files, dir.file("big"));
  ASSERT_TRUE(file.ok());
  // Records end to end, the window's edge between two of them.
  for (std::uint64_t at = 0; at + 1024 <= bytes.size(); at += 1024) {
    SCOPED_TRACE(at);
    const platform::Result<std::string_view> view = file.value->view(at, 1024);
    ASSERT_TRUE(view.ok());
    ASSERT_TRUE(view.value == std::string_view(bytes).substr(at, 1024));
    std::uint8_t aside[10];
    const std::uint64_t elsewhere = (at * 7919) % (bytes.size() - sizeof aside);
    ASSERT_EQ(file.value->read_aside(elsewhere, aside), 0);
    ASSERT_TRUE(std::string_view(reinterpret_cast<const char*>(aside), sizeof aside) ==
                std::string_view(bytes).substr(elsewhere, sizeof aside));
  }
}

TEST(FileBytes, AFileCutShortWhileOpenIsAReadError) {
  TempDir dir;
  write_file(dir / "shrinking", numbered_bytes(400 * 1024));
  platform::Result<std::unique_ptr<FileBytes>> file =
      FileBytes::open(platform::posix_file_system(), dir.file("shrinking"));
  ASSERT_TRUE(file.ok());
  std::filesystem::resize_file(dir / "shrinking", 100 * 1024);
  EXPECT_EQ(file.value->view(300 * 1024, 100).error, EIO);
  std::uint8_t bytes[100];
  EXPECT_EQ(file.value->read_at(200 * 1024, bytes), EIO);
  EXPECT_TRUE(file.value->view(50 * 1024, 100).ok());
}

// What a path may name: quipset refuses anything but a regular file before
// opening it (a FIFO would wait for a writer); dawnlit opens what is there
// and refuses only a directory.
TEST(FileBytes, OpensWhatThePathMayName) {
  TempDir dir;
  write_file(dir / "file", "abc");
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "directory");
  platform::FileSystem& files = platform::posix_file_system();
  struct Case {
    const char* name;
    Openable openable;
    int error;
  };
  const Case cases[] = {
      {"file", Openable::kRegularFile, 0},
      {"file", Openable::kAnyButDirectory, 0},
      {"fifo", Openable::kRegularFile, kNotRegularFile},
      {"fifo", Openable::kAnyButDirectory, 0},
      {"directory", Openable::kRegularFile, EISDIR},
      {"directory", Openable::kAnyButDirectory, EISDIR},
      {"missing", Openable::kRegularFile, ENOENT},
      {"missing", Openable::kAnyButDirectory, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) +
                 (c.openable == Openable::kRegularFile ? " regular" : " any"));
    platform::Result<std::unique_ptr<FileBytes>> file =
        FileBytes::open(files, dir.file(c.name), c.openable);
    EXPECT_EQ(file.error, c.error);
    EXPECT_EQ(file.value != nullptr, c.error == 0);
  }
  EXPECT_EQ(error_text(kNotRegularFile), "not a regular file");
}

TEST(ByteSource, ViewsOfBytesInMemoryAndThroughACopy) {
  const std::string bytes = numbered_bytes(70000);
  MemoryBytes memory(bytes);
  // A source with no view of its own views through a copy.
  FailingBytes reads(bytes, bytes.size());
  for (ByteSource* source : {static_cast<ByteSource*>(&memory), static_cast<ByteSource*>(&reads)}) {
    platform::Result<std::string_view> view = source->view(3, 65537);
    ASSERT_TRUE(view.ok());
    EXPECT_TRUE(view.value == std::string_view(bytes).substr(3, 65537));
    EXPECT_EQ(source->view(69999, 2).error, EINVAL);
  }
  EXPECT_EQ(reads.view(0, ByteSource::kLongestView + 1).error, EINVAL);
}

}  // namespace
}  // namespace quipset::collection
