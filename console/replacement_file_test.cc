#include "console/replacement_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quipset::console {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class Replacement : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("replacement_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A known umask, so a file that lost the old mode cannot get it back by
    // chance.
    saved_umask = ::umask(022);
  }
  void TearDown() override {
    ::umask(saved_umask);
    fs::remove_all(dir);
  }

  std::string path(const char* name) const { return (dir / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void spit(const std::string& p, const std::string& text, unsigned mode) {
    fs::remove(p);
    std::ofstream(p, std::ios::binary) << text;
    fs::permissions(p, fs::perms(mode));
  }
  static unsigned mode_of(const std::string& p) {
    return static_cast<unsigned>(fs::status(p).permissions());
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
  mode_t saved_umask = 0;
};

TEST_F(Replacement, CommitReplacesAndKeepsTheOldMode) {
  spit(path("dest"), "old", 0600);
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  EXPECT_EQ(slurp(path("dest")), "old");  // untouched until the commit
  ASSERT_EQ(file.write(bytes_of("new contents")), 0);
  ASSERT_EQ(file.seek(0), 0);
  ASSERT_EQ(file.write(bytes_of("NEW")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);
  EXPECT_EQ(slurp(path("dest")), "NEW contents");
  EXPECT_EQ(mode_of(path("dest")), 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

TEST_F(Replacement, ANewFileGetsTheModeTheUmaskGives) {
  ReplacementFile file(posix_file_system(), path("dest"));
  ASSERT_EQ(file.open(), 0);
  ASSERT_EQ(file.write(bytes_of("first")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);
  EXPECT_EQ(slurp(path("dest")), "first");
  EXPECT_EQ(mode_of(path("dest")), 0644u);
}

TEST_F(Replacement, AbandonedFileLeavesNoTrace) {
  spit(path("dest"), "old", 0644);
  {
    ReplacementFile file(posix_file_system(), path("dest"));
    ASSERT_EQ(file.open(), 0);
    ASSERT_EQ(file.write(bytes_of("partial")), 0);
  }
  EXPECT_EQ(slurp(path("dest")), "old");
  EXPECT_EQ(names(), std::vector<std::string>{"dest"});
}

// Every operation of a write and commit, failing once or from then on:
// either the new file is in place whole with the old file's mode, or the
// old one is byte for byte as it was (or still absent), and no temporary
// file is left.
TEST_F(Replacement, AFailureAnywhereLeavesTheOldFileOrTheNewOneWhole) {
  for (bool existing : {true, false}) {
    for (bool persistent : {false, true}) {
      for (int point = 1;; ++point) {
        fs::remove(path("dest"));
        if (existing) spit(path("dest"), "old contents", 0600);
        FaultInjectingFileSystem files(posix_file_system());
        files.fail_at(point, persistent, EIO);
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
        std::string where = std::string("fault at ") + std::to_string(point) +
                            (persistent ? " on" : " once") +
                            (existing ? ", replacing" : ", creating");
        // Only the directory's sync comes after the new file is in place.
        if (error == 0 || in_place) {
          EXPECT_EQ(slurp(path("dest")), "new contents") << where;
          EXPECT_EQ(mode_of(path("dest")), existing ? 0600u : 0644u) << where;
          EXPECT_EQ(names(), std::vector<std::string>{"dest"}) << where;
        } else if (existing) {
          EXPECT_EQ(slurp(path("dest")), "old contents") << where;
          EXPECT_EQ(mode_of(path("dest")), 0600u) << where;
          EXPECT_EQ(names(), std::vector<std::string>{"dest"}) << where;
        } else {
          EXPECT_TRUE(names().empty()) << where;
        }
        if (!files.fault_fired()) break;
      }
    }
  }
}

// Plants a symlink at the first temporary name asked for, just before it is
// created, as another user racing for the name would.
class PlantingFileSystem final : public FileSystem {
 public:
  explicit PlantingFileSystem(std::string target) : target_(std::move(target)) {}
  std::string planted;

  Result<FileHandle> create_new(const std::string& path, unsigned mode) override {
    if (planted.empty()) {
      planted = path;
      fs::create_symlink(target_, path);
    }
    return real().create_new(path, mode);
  }
  Result<FileHandle> open_read(const std::string& path) override { return real().open_read(path); }
  Result<std::size_t> read(FileHandle file, std::span<std::uint8_t> buffer) override {
    return real().read(file, buffer);
  }
  int write(FileHandle file, std::span<const std::uint8_t> bytes) override {
    return real().write(file, bytes);
  }
  int seek(FileHandle file, std::uint64_t position) override { return real().seek(file, position); }
  Result<FileInfo> info(FileHandle file) override { return real().info(file); }
  Result<FileInfo> info(const std::string& path) override { return real().info(path); }
  int set_mode(FileHandle file, unsigned mode) override { return real().set_mode(file, mode); }
  int sync(FileHandle file) override { return real().sync(file); }
  int close(FileHandle file) override { return real().close(file); }
  int rename(const std::string& from, const std::string& to) override {
    return real().rename(from, to);
  }
  int remove(const std::string& path) override { return real().remove(path); }
  Result<std::string> current_directory() override { return real().current_directory(); }

 private:
  static FileSystem& real() { return posix_file_system(); }
  std::string target_;
};

TEST_F(Replacement, APlantedSymlinkIsNeverFollowed) {
  spit(path("dest"), "old", 0644);
  spit(path("victim"), "not yours", 0644);
  PlantingFileSystem files(path("victim"));
  ReplacementFile file(files, path("dest"));
  ASSERT_EQ(file.open(), 0);
  ASSERT_FALSE(files.planted.empty());
  EXPECT_NE(file.temporary_path(), files.planted);
  ASSERT_EQ(file.write(bytes_of("new")), 0);
  ASSERT_EQ(file.commit(Durability::kReported), 0);

  EXPECT_EQ(slurp(path("dest")), "new");
  EXPECT_EQ(slurp(path("victim")), "not yours");
  EXPECT_TRUE(fs::is_symlink(files.planted)) << "someone else's link is left alone";
  EXPECT_EQ(names().size(), 3u);  // dest, victim and the planted link
}

}  // namespace
}  // namespace quipset::console
