/*
 * Reads ranges of bytes from memory or from a file, and passes a whole source on in pieces. A
 * FileBytes owns its open handle and keeps one window of the file: read_at copies from the window
 * and calls fill when the offset lies outside it. The size is taken once, at opening, and bounds
 * later reads.
 */
#include "companion/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quipset::companion {

int MemoryBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  // Subtracting avoids a sum that could wrap, and the first test keeps the difference from going
  // below zero. An empty read at the very end passes.
  if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return EINVAL;
  std::copy_n(bytes_.data() + offset, out.size(), out.data());  // also for an empty span
  return 0;
}

namespace {

int check_regular(const console::FileInfo& info) {
  // Tested first, so that a directory gives EISDIR and not kNotRegularFile.
  if (info.directory) return EISDIR;
  if (!info.regular) return kNotRegularFile;
  return 0;
}

// Opens a regular file for reading, looking at what the path names first.
console::Result<console::FileHandle> open_regular(console::FileSystem& files,
                                                  const std::string& path) {
  console::Result<console::FileInfo> info = files.info(path);
  if (!info.ok()) return {{}, info.error};
  if (int error = check_regular(info.value)) return {{}, error};
  return files.open_read(path);
}

}  // namespace

std::string error_text(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

console::Result<std::unique_ptr<FileBytes>> FileBytes::open(console::FileSystem& files,
                                                            const std::string& path) {
  console::Result<console::FileHandle> handle = open_regular(files, path);
  if (!handle.ok()) return {nullptr, handle.error};
  // Looks again through the handle, since the path could have come to name another file before it
  // was opened. The size comes from the file really open.
  console::Result<console::FileInfo> info = files.info(handle.value);
  if (int error = info.ok() ? check_regular(info.value) : info.error) {
    // No FileBytes owns the handle yet, so it is closed here.
    files.close(handle.value);
    return {nullptr, error};
  }
  return {std::unique_ptr<FileBytes>(new FileBytes(files, handle.value, info.value.size)), 0};
}

// files_ is a reference, so the file layer must outlive this object.
FileBytes::~FileBytes() { files_.close(handle_); }

int FileBytes::fill(std::uint64_t offset) {
  // An empty window holds no offset, so after a failed seek or read no stale bytes are served.
  window_.clear();
  if (int error = files_.seek(handle_, offset)) return error;
  // read_at has checked that offset is below size_. With 100000 bytes and offset 70000, want is
  // 30000.
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, size_ - offset));
  window_.resize(want);
  std::size_t got = 0;
  while (got < want) {
    console::Result<std::size_t> n = files_.read(handle_, std::span(window_).subspan(got));
    if (!n.ok()) {
      window_.clear();
      return n.error;
    }
    if (n.value == 0) break;  // the file shrank under us
    got += n.value;
  }
  window_.resize(got);
  window_offset_ = offset;
  return 0;
}

int FileBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > size_ || out.size() > size_ - offset) return EINVAL;
  while (!out.empty()) {
    bool inside = offset >= window_offset_ && offset < window_offset_ + window_.size();
    if (!inside) {
      if (int error = fill(offset)) return error;
      // Without this, n would be 0 below and the loop would never end.
      if (window_.empty()) return EIO;  // shorter than it said it was
    }
    std::size_t start = static_cast<std::size_t>(offset - window_offset_);
    // A read may cross windows: 10 bytes at 65530 from a window at 0 take 6, then a refill at
    // 65536 gives 4.
    std::size_t n = std::min(out.size(), window_.size() - start);
    std::memcpy(out.data(), window_.data() + start, n);
    out = out.subspan(n);
    offset += n;
  }
  return 0;
}

int read_pieces(ByteSource& bytes,
                const std::function<void(std::string_view piece, bool last)>& take) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes.size())));
  std::uint64_t offset = 0;
  // Runs at least once, so an empty source still gets its last piece. The buffer is reused, so a
  // piece is good only during the call to take.
  for (;;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes.size() - offset));
    if (int error = bytes.read_at(offset, std::span(buffer).first(n))) return error;
    offset += n;
    const bool last = offset == bytes.size();
    take(std::string_view(reinterpret_cast<const char*>(buffer.data()), n), last);
    if (last) return 0;
  }
}

}  // namespace quipset::companion
