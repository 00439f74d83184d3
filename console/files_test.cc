#include "console/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/replacement_file.h"

namespace quipset::console {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("files_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string path(const char* name) const { return (dir / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void spit(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using PosixFiles = TempDir;

TEST_F(PosixFiles, ReadWriteSeekInfoRename) {
  FileSystem& files = posix_file_system();
  Result<FileHandle> out = files.create_new(path("a"), 0644);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(files.write(out.value, bytes_of("hello world")), 0);
  EXPECT_EQ(files.seek(out.value, 6), 0);
  EXPECT_EQ(files.write(out.value, bytes_of("WORLD")), 0);
  EXPECT_EQ(files.info(out.value).value.size, 11u);
  EXPECT_EQ(files.close(out.value), 0);

  EXPECT_EQ(files.rename(path("a"), path("b")), 0);
  Result<FileInfo> info = files.info(path("b"));
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info.value.regular);
  EXPECT_EQ(info.value.size, 11u);

  Result<FileHandle> in = files.open_read(path("b"));
  ASSERT_TRUE(in.ok());
  std::uint8_t buffer[32];
  Result<std::size_t> got = files.read(in.value, buffer);
  EXPECT_EQ(std::string(buffer, buffer + got.value), "hello WORLD");
  EXPECT_EQ(files.read(in.value, buffer).value, 0u);  // end of file
  EXPECT_EQ(files.close(in.value), 0);

  EXPECT_EQ(files.open_read(path("missing")).error, ENOENT);
  EXPECT_TRUE(files.info(dir.string()).value.directory);
  EXPECT_EQ(files.current_directory().value, fs::current_path().string());
}

TEST_F(PosixFiles, CreateNewRefusesAnExistingNameAndASymlink) {
  FileSystem& files = posix_file_system();
  spit(path("existing"), "keep");
  fs::create_symlink(path("target"), path("link"));
  EXPECT_EQ(files.create_new(path("existing"), 0644).error, EEXIST);
  EXPECT_EQ(files.create_new(path("link"), 0644).error, EEXIST);
  EXPECT_FALSE(fs::exists(path("target")));  // the link was not followed
  EXPECT_EQ(slurp(path("existing")), "keep");
}

TEST(FaultInjection, FailsTheNthOperationOnceOrFromThenOn) {
  FaultInjectingFileSystem files(posix_file_system());
  files.fail_at(2, /*persistent=*/false, EIO);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_EQ(files.current_directory().error, EIO);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_TRUE(files.fault_fired());

  files.fail_at(2, /*persistent=*/true, ENOSPC);
  EXPECT_TRUE(files.current_directory().ok());
  EXPECT_EQ(files.current_directory().error, ENOSPC);
  EXPECT_EQ(files.current_directory().error, ENOSPC);
  EXPECT_EQ(files.operations(), 3);
}

using Replacement = TempDir;

TEST_F(Replacement, CommitReplacesAndKeepsTheOldMode) {
  spit(path("dest"), "old");
  fs::permissions(path("dest"), fs::perms(0640));
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  EXPECT_EQ(slurp(path("dest")), "old");  // untouched until the commit
  ASSERT_EQ(file.write(bytes_of("new contents")), 0);
  ASSERT_EQ(file.commit(), 0);
  EXPECT_EQ(slurp(path("dest")), "new contents");
  EXPECT_EQ(static_cast<unsigned>(fs::status(path("dest")).permissions()), 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

TEST_F(Replacement, AbandonedFileLeavesNoTrace) {
  {
    ReplacementFile file(posix_file_system(), path("dest"));
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.write(bytes_of("partial")), 0);
  }
  EXPECT_TRUE(names().empty());
}

// Every operation of a write and commit, failing once or from then on:
// either the new file is in place whole, or the old one is as it was, and
// no temporary file is left.
TEST_F(Replacement, AFailureAnywhereLeavesTheOldFileOrTheNewOneWhole) {
  for (bool persistent : {false, true}) {
    for (int point = 1;; ++point) {
      spit(path("dest"), "old contents");
      FaultInjectingFileSystem files(posix_file_system());
      files.fail_at(point, persistent, EIO);
      int error = 0;
      {
        ReplacementFile file(files, path("dest"));
        error = file.open();
        if (error == 0) error = file.write(bytes_of("new "));
        if (error == 0) error = file.write(bytes_of("contents"));
        if (error == 0) error = file.commit();
      }
      std::string now = slurp(path("dest"));
      if (error == 0) {
        EXPECT_EQ(now, "new contents") << point;
      } else {
        EXPECT_EQ(now, "old contents") << "fault at " << point << (persistent ? " on" : " once");
      }
      EXPECT_EQ(names(), std::vector<std::string>{"dest"}) << point;
      if (!files.fault_fired()) break;
    }
  }
}

}  // namespace
}  // namespace quipset::console
