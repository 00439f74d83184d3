// Random access to the bytes of a file, so the readers of a Quipset file can
// be tested on bytes built in memory and run on files of any size without
// holding them whole.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"

namespace quipset::companion {

// The error of a path that names a device, a FIFO or a socket: refused
// before it is opened, since opening a FIFO would wait for a writer. ESPIPE,
// as such a file cannot be read at any offset; neither looking at a path nor
// opening it fails with ESPIPE, so here it stands for nothing else.
inline constexpr int kNotRegularFile = ESPIPE;

// The reason an error stands for, as a message gives it.
std::string error_text(int error);

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Fills `out` with the bytes from `offset` on. The range must lie inside
  // size(); returns an errno value, 0 on success.
  virtual int read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  std::string bytes_;
};

// A file read through the file layer, with a read-ahead window so that the
// many small reads of an index cost few system calls.
class FileBytes final : public ByteSource {
 public:
  // Opens `path`; fails with an errno value, EISDIR for a directory or
  // kNotRegularFile.
  static console::Result<std::unique_ptr<FileBytes>> open(console::FileSystem& files,
                                                          const std::string& path);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t size() const override { return size_; }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  FileBytes(console::FileSystem& files, console::FileHandle handle, std::uint64_t size)
      : files_(files), handle_(handle), size_(size) {}
  int fill(std::uint64_t offset);

  static constexpr std::size_t kWindow = 64 * 1024;
  console::FileSystem& files_;
  console::FileHandle handle_;
  std::uint64_t size_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_offset_ = 0;
};

// Hands the bytes of `bytes` to `take` in order, up to 64 KiB at a time,
// `last` set with the last piece (an empty one for an empty source), so
// that a reader of a file of any size holds only a piece of it. Returns an
// errno value, 0 on success.
int read_pieces(ByteSource& bytes,
                const std::function<void(std::string_view piece, bool last)>& take);

}  // namespace quipset::companion
