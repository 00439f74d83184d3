/*
 * Reads bounded pieces of one file through the given file system and compares its signature bytes.
 * A successful open() sets the handle and size that read_at() checks; before it, or after close(),
 * reads return 0.
 */
#include "bootshow/quipset_file.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "format/layout.h"

namespace quipset::bootshow {

int QuipsetFile::open(const std::string& path) {
  close();
  console::Result<console::FileHandle> opened = files_.open_read(path);
  if (!opened.ok()) return opened.error;
  console::Result<console::FileInfo> info = files_.info(opened.value);
  int error = info.error;
  if (error == 0 && info.value.directory) error = EISDIR;
  if (error != 0) {
    // handle_ is not set yet, so close() would not release this handle.
    files_.close(opened.value);
    return error;
  }
  handle_ = opened.value;
  size_ = info.value.size;
  info_ = info.value;
  return 0;
}

void QuipsetFile::close() {
  if (handle_ >= 0) files_.close(handle_);
  handle_ = -1;
  size_ = 0;
  info_ = {};
}

std::size_t QuipsetFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (handle_ < 0 || offset >= size_) return 0;
  // The check above keeps the subtraction from wrapping: at offset 90 of 100 bytes, a 16-byte
  // buffer gets 10.
  std::uint64_t wanted = std::min<std::uint64_t>(buffer.size(), size_ - offset);
  if (files_.seek(handle_, offset) != 0) return 0;
  std::size_t done = 0;
  while (done < wanted) {
    console::Result<std::size_t> got =
        files_.read(handle_, buffer.subspan(done, static_cast<std::size_t>(wanted) - done));
    // A read may deliver less than asked, hence the loop; an error or end of file keeps the bytes
    // already read.
    if (!got.ok() || got.value == 0) break;
    done += got.value;
  }
  return done;
}

bool has_signature(QuipsetFile& file) {
  std::array<std::uint8_t, format::kSignatureSize> bytes{};
  if (file.read_at(format::kSignatureOffset, bytes) != bytes.size()) return false;
  return std::equal(bytes.begin(), bytes.end(), format::kSignature.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace quipset::bootshow
