// A file system holding one file in memory, read-only: lets a benchmark
// time the converter's reading without the kernel's share of it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "console/files.h"

namespace quipset::bench {

// All handles share one read position, so this serves a single reader going from start to end, and
// a second open rewinds the first.
class MemoryFileSystem final : public console::FileSystem {
 public:
  MemoryFileSystem(std::string path, std::string bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}

  // Rewinds to the start, so a benchmark can open and read the same object on every iteration. Any
  // path but the stored one gives ENOENT.
  console::Result<console::FileHandle> open_read(const std::string& path) override {
    if (path != path_) return {-1, ENOENT};
    position_ = 0;
    return {kHandle, 0};
  }
  console::Result<std::size_t> read(console::FileHandle, std::span<std::uint8_t> buffer) override {
    // position_ never passes bytes_.size(), so the subtraction cannot wrap. Ten bytes read through
    // a buffer of four come as 4, 4, 2 and then 0, and that zero count with error 0 is the end of
    // the file.
    std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, count);
    position_ += count;
    return {count, 0};
  }
  console::Result<console::FileInfo> info(console::FileHandle) override { return {file_info(), 0}; }
  console::Result<console::FileInfo> info(const std::string& path) override {
    if (path != path_) return {{}, ENOENT};
    return {file_info(), 0};
  }
  int close(console::FileHandle) override { return 0; }

  // Every call that would change something is refused with EROFS. seek is refused too, so
  // reopening is the one way back to the start.
  console::Result<console::FileHandle> create_new(const std::string&, unsigned) override {
    return {-1, EROFS};
  }
  int write(console::FileHandle, std::span<const std::uint8_t>) override { return EROFS; }
  int seek(console::FileHandle, std::uint64_t) override { return EROFS; }
  int set_mode(console::FileHandle, unsigned) override { return EROFS; }
  int sync(console::FileHandle) override { return EROFS; }
  int rename(const std::string&, const std::string&) override { return EROFS; }
  int remove(const std::string&) override { return EROFS; }
  console::Result<std::string> current_directory() override { return {"/", 0}; }

  std::size_t size() const { return bytes_.size(); }

 private:
  static constexpr console::FileHandle kHandle = 3;
  console::FileInfo file_info() const { return {bytes_.size(), 0444, true, false}; }

  std::string path_;
  std::string bytes_;
  std::size_t position_ = 0;
};

}  // namespace quipset::bench
