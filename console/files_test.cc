/*
 * Runs the POSIX file layer on real files in a temporary directory and checks the results and the
 * errno values it reports. The tests share the one object posix_file_system() returns, so what
 * keeps them apart is the fixture's directory. std::filesystem and the testsupport helpers set up
 * files and look at the outcome from outside the layer.
 */
#include "console/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::console {
namespace {

namespace fs = std::filesystem;

class PosixFiles : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return temp_.file(name); }

  testsupport::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it: members are initialised in the
  // order they are declared.
  const fs::path& dir = temp_.path();
};

using testsupport::bytes_of;

TEST_F(PosixFiles, ReadWriteSeekInfoRename) {
  FileSystem& files = posix_file_system();
  Result<FileHandle> out = files.create_new(path("a"), 0644);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(files.write(out.value, bytes_of("hello world")), 0);
  // Position 6 is the 'w' of "hello world", so the five bytes written next replace "world" in
  // place. The size stays 11; a write that appended would make it 16.
  EXPECT_EQ(files.seek(out.value, 6), 0);
  EXPECT_EQ(files.write(out.value, bytes_of("WORLD")), 0);
  EXPECT_EQ(files.info(out.value).value.size, 11u);
  EXPECT_EQ(files.set_mode(out.value, 0600), 0);
  EXPECT_EQ(files.sync(out.value), 0);
  EXPECT_EQ(files.close(out.value), 0);

  EXPECT_EQ(files.rename(path("a"), path("b")), 0);
  Result<FileInfo> info = files.info(path("b"));
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info.value.regular);
  EXPECT_FALSE(info.value.directory);
  EXPECT_EQ(info.value.size, 11u);
  EXPECT_EQ(info.value.mode, 0600u);
  EXPECT_FALSE(fs::exists(path("a")));

  Result<FileHandle> in = files.open_read(path("b"));
  ASSERT_TRUE(in.ok());
  std::uint8_t buffer[32];
  // The buffer is larger than the file, so this read comes back short and got.value, not the
  // buffer size, bounds the text.
  Result<std::size_t> got = files.read(in.value, buffer);
  EXPECT_EQ(std::string(buffer, buffer + got.value), "hello WORLD");
  EXPECT_EQ(files.read(in.value, buffer).value, 0u);  // end of file
  EXPECT_EQ(files.close(in.value), 0);

  EXPECT_EQ(files.remove(path("b")), 0);
  EXPECT_EQ(files.info(path("b")).error, ENOENT);
  EXPECT_EQ(files.open_read(path("missing")).error, ENOENT);
  EXPECT_EQ(files.remove(path("missing")), ENOENT);
  EXPECT_TRUE(files.info(dir.string()).value.directory);
  EXPECT_EQ(files.current_directory().value, fs::current_path().string());
}

TEST_F(PosixFiles, NamesInADirectoryAreItsEntriesWithoutDotAndDotDot) {
  FileSystem& files = posix_file_system();
  testsupport::write_file(path("A.TAG"), "a");
  fs::create_directory(path("sub"));
  fs::create_symlink("A.TAG", path("link"));
  Result<std::vector<std::string>> names = files.names_in(dir.string());
  ASSERT_TRUE(names.ok()) << names.error;
  // names_in promises no order. Sorted by byte value, capitals come before small letters, hence
  // "A.TAG" first.
  std::sort(names.value.begin(), names.value.end());
  EXPECT_EQ(names.value, (std::vector<std::string>{"A.TAG", "link", "sub"}));
  EXPECT_EQ(files.names_in(path("missing")).error, ENOENT);
  EXPECT_EQ(files.names_in(path("A.TAG")).error, ENOTDIR);
}

TEST_F(PosixFiles, CreateNewRefusesAnExistingNameAndASymlink) {
  FileSystem& files = posix_file_system();
  testsupport::write_file(path("existing"), "keep");
  // The link dangles on purpose: a create that followed it would succeed and make "target", which
  // the checks below would notice.
  fs::create_symlink(path("target"), path("link"));
  EXPECT_EQ(files.create_new(path("existing"), 0644).error, EEXIST);
  EXPECT_EQ(files.create_new(path("link"), 0644).error, EEXIST);
  EXPECT_FALSE(fs::exists(path("target")));  // the link was not followed
  EXPECT_EQ(testsupport::read_file(path("existing")), "keep");
}

}  // namespace
}  // namespace quipset::console
