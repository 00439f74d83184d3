// Random access to the bytes of a file, bounded by the size the file had
// when it was opened, so that the readers of a Quipset file can be tested on
// bytes built in memory and run on files of any size without holding them
// whole. The one error rule: a read either delivers every byte asked for or
// fails with an errno value (EIO when the file holds fewer bytes than it
// did at the open); a range outside the size is never read (EINVAL), so a
// reader checks a range against size() first and calls it damage.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/replacement_file.h"

namespace quipset::collection {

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
  // The `length` bytes from `offset` on, at most kLongestView, valid until
  // the next read. The range must lie inside size(). Fails as read_at does.
  virtual platform::Result<std::string_view> view(std::uint64_t offset, std::size_t length);
  // Fills `out` as read_at does, but leaves the view given last as it was,
  // so that a reader walking the file keeps its place while another part
  // of the file is looked at, or copied.
  virtual int read_aside(std::uint64_t offset, std::span<std::uint8_t> out) {
    return read_at(offset, out);
  }
  // Appends the `length` bytes from `offset` on to `out` without their
  // passing through this process, where the file systems make such a copy:
  // 0, kNotCopied when nothing was copied because they make none (the
  // caller reads and writes instead), or an errno value as read_at's.
  virtual int copy_to(std::uint64_t offset, std::uint64_t length, platform::ReplacementFile& out) {
    (void)offset;
    (void)length;
    (void)out;
    return kNotCopied;
  }

  static constexpr int kNotCopied = ENOSYS;

  static constexpr std::size_t kLongestView = 64 * 1024 + 1;  // a record and its mark

 private:
  std::vector<std::uint8_t> copy_;
};

// What a path may name to be opened.
enum class Openable {
  kRegularFile,      // anything else fails (EISDIR, kNotRegularFile) before it is opened
  kAnyButDirectory,  // opened as it is; a directory fails with EISDIR once open
};

// A file read through the file layer, with a read-ahead window: the many
// small reads of an index cost few system calls, and a walk through the
// records reads the file in large blocks. A read away from the window (a
// jump to one entry or one record) reads what it needs, not a window.
class FileBytes final : public ByteSource {
 public:
  static constexpr std::size_t kWindow = 128 * 1024;
  // What a read away from the window takes at least: a page.
  static constexpr std::size_t kJump = 4096;

  // Opens `path`; fails with an errno value, EISDIR for a directory or
  // kNotRegularFile. A reader that wants only the header asks for a window
  // of its size, so that nothing past it is read (a view longer than the
  // window then fails: such a reader reads the header and nothing else).
  static platform::Result<std::unique_ptr<FileBytes>> open(
      platform::FileSystem& files, const std::string& path,
      Openable openable = Openable::kRegularFile, std::size_t window = kWindow);
  ~FileBytes() override;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::uint64_t size() const override { return info_.size; }
  // The open file's, as the file system knows it.
  const platform::FileInfo& info() const { return info_; }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  platform::Result<std::string_view> view(std::uint64_t offset, std::size_t length) override;
  // Straight from the file into `out`, past the window.
  int read_aside(std::uint64_t offset, std::span<std::uint8_t> out) override;
  int copy_to(std::uint64_t offset, std::uint64_t length, platform::ReplacementFile& out) override;
  // Frees the read-ahead window until the next read that needs it: for a
  // file kept open for read_aside alone once it has been walked.
  void drop_window() {
    window_.reset();
    window_size_ = 0;
  }

 private:
  FileBytes(platform::FileSystem& files, platform::FileHandle handle,
            const platform::FileInfo& info, std::size_t window)
      : files_(files), handle_(handle), info_(info), window_capacity_(window) {}
  // Reads the window from `offset`, holding at least `length` bytes when
  // the file has them.
  int fill(std::uint64_t offset, std::size_t length);
  // Moves the file's position to `offset`, unless it is there.
  int seek(std::uint64_t offset);
  static constexpr std::uint64_t kUnknownPosition = ~std::uint64_t{0};
  bool holds(std::uint64_t offset, std::size_t length) const {
    return offset >= window_offset_ && offset - window_offset_ <= window_size_ &&
           length <= window_size_ - (offset - window_offset_);
  }

  platform::FileSystem& files_;
  platform::FileHandle handle_;
  platform::FileInfo info_;
  std::size_t window_capacity_;
  // Allocated at the first read, never cleared: only the bytes read count.
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t window_size_ = 0;
  std::uint64_t window_offset_ = 0;
  // Where the file's position is: 0 at the open, then past the last byte
  // read; kUnknownPosition after a failure.
  std::uint64_t position_ = 0;
};

// Hands the bytes of `bytes` to `take` in order, up to 64 KiB at a time,
// `last` set with the last piece (an empty one for an empty source), so
// that a reader of a file of any size holds only a piece of it. Returns an
// errno value, 0 on success.
int read_pieces(ByteSource& bytes,
                const std::function<void(std::string_view piece, bool last)>& take);

}  // namespace quipset::collection
