#include "collection/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quipset::collection {

platform::Result<std::string_view> ByteSource::view(std::uint64_t offset, std::size_t length) {
  if (length > kLongestView) return {{}, EINVAL};
  copy_.resize(length);
  if (int error = read_at(offset, copy_)) return {{}, error};
  return {std::string_view(reinterpret_cast<const char*>(copy_.data()), length), 0};
}

namespace {

int check_kind(const platform::FileInfo& info, Openable openable) {
  if (info.directory) return EISDIR;
  if (openable == Openable::kRegularFile && !info.regular) return kNotRegularFile;
  return 0;
}

}  // namespace

std::string error_text(int error) {
  return error == kNotRegularFile ? "not a regular file" : std::strerror(error);
}

platform::Result<std::unique_ptr<FileBytes>> FileBytes::open(platform::FileSystem& files,
                                                             const std::string& path,
                                                             Openable openable,
                                                             std::size_t window) {
  // A regular file is looked at before it is opened: opening a FIFO would
  // wait for a writer.
  if (openable == Openable::kRegularFile) {
    platform::Result<platform::FileInfo> info = files.info(path);
    if (!info.ok()) return {nullptr, info.error};
    if (int error = check_kind(info.value, openable)) return {nullptr, error};
  }
  platform::Result<platform::FileHandle> handle = files.open_read(path);
  if (!handle.ok()) return {nullptr, handle.error};
  platform::Result<platform::FileInfo> info = files.info(handle.value);
  if (int error = info.ok() ? check_kind(info.value, openable) : info.error) {
    files.close(handle.value);
    return {nullptr, error};
  }
  return {std::unique_ptr<FileBytes>(
              new FileBytes(files, handle.value, info.value, std::max<std::size_t>(window, 1))),
          0};
}

FileBytes::~FileBytes() { files_.close(handle_); }

int FileBytes::fill(std::uint64_t offset, std::size_t length) {
  // No larger than the file: a small file takes a small buffer.
  const std::size_t capacity =
      static_cast<std::size_t>(std::min<std::uint64_t>(window_capacity_, size()));
  // A read that carries on from the window is a walk and takes a whole
  // window for the reads after it; the first of the file (a header), or
  // one that jumps elsewhere (an index entry, then its record), takes what
  // it asked for, at least a page, rather than a window it may not use.
  const bool carries_on =
      window_ && offset >= window_offset_ && offset - window_offset_ <= window_size_;
  const std::size_t reach = carries_on ? capacity : std::min(capacity, std::max(length, kJump));
  // The bytes of the window from `offset` on (the start of a record the
  // window ended inside) move to its front and the read carries on past
  // them: no seek back, no byte read twice.
  std::size_t got = 0;
  if (carries_on) {
    const auto start = static_cast<std::size_t>(offset - window_offset_);
    got = window_size_ - start;
    std::memmove(window_.get(), window_.get() + start, got);
  }
  window_size_ = 0;
  if (!window_) window_.reset(new std::uint8_t[capacity]);
  if (int error = seek(offset + got)) return error;
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(reach, size() - offset));
  while (got < want) {
    platform::Result<std::size_t> n =
        files_.read(handle_, std::span(window_.get() + got, want - got));
    if (!n.ok()) {
      position_ = kUnknownPosition;
      return n.error;
    }
    if (n.value == 0) break;  // the file shrank under us
    got += n.value;
    position_ += n.value;
  }
  window_size_ = got;
  window_offset_ = offset;
  return 0;
}

int FileBytes::read_aside(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > size() || out.size() > size() - offset) return EINVAL;
  // A read at a place may move the file's position (a file layer without
  // one seeks): the next fill() seeks.
  position_ = kUnknownPosition;
  while (!out.empty()) {
    platform::Result<std::size_t> n = files_.read_from(handle_, offset, out);
    if (!n.ok()) return n.error;
    if (n.value == 0) return EIO;  // shorter than it said it was
    out = out.subspan(n.value);
    offset += n.value;
  }
  return 0;
}

int FileBytes::copy_to(std::uint64_t offset, std::uint64_t length, platform::ReplacementFile& out) {
  if (offset > size() || length > size() - offset) return EINVAL;
  bool first = true;
  while (length != 0) {
    // Up to 1 GiB a call, as the kernel copies no more at once anyway.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, 1u << 30));
    platform::Result<std::size_t> n = out.copy_from(files_, handle_, offset, want);
    if (!n.ok()) {
      // Refused before a byte went: no such copy between these files.
      const int e = n.error;
      if (first && (e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == EBADF))
        return kNotCopied;
      return e;
    }
    if (n.value == 0) return EIO;  // shorter than it said it was
    first = false;
    offset += n.value;
    length -= n.value;
  }
  return 0;
}

int FileBytes::seek(std::uint64_t offset) {
  // A read that carries on where the one before ended (the header's, the
  // first after the open) needs no seek.
  if (position_ == offset) return 0;
  position_ = kUnknownPosition;
  if (int error = files_.seek(handle_, offset)) return error;
  position_ = offset;
  return 0;
}

int FileBytes::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (offset > size() || out.size() > size() - offset) return EINVAL;
  while (!out.empty()) {
    if (!holds(offset, 1)) {
      if (int error = fill(offset, out.size())) return error;
      if (window_size_ == 0) return EIO;  // shorter than it said it was
    }
    const std::size_t start = static_cast<std::size_t>(offset - window_offset_);
    const std::size_t n = std::min(out.size(), window_size_ - start);
    std::memcpy(out.data(), window_.get() + start, n);
    out = out.subspan(n);
    offset += n;
  }
  return 0;
}

platform::Result<std::string_view> FileBytes::view(std::uint64_t offset, std::size_t length) {
  if (length > kLongestView || offset > size() || length > size() - offset) return {{}, EINVAL};
  if (!holds(offset, length)) {
    if (int error = fill(offset, length)) return {{}, error};
    if (window_size_ < length) return {{}, EIO};  // shorter than it said it was
  }
  const std::size_t start = static_cast<std::size_t>(offset - window_offset_);
  return {std::string_view(reinterpret_cast<const char*>(window_.get()) + start, length), 0};
}

int read_pieces(ByteSource& bytes,
                const std::function<void(std::string_view piece, bool last)>& take) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes.size())));
  std::uint64_t offset = 0;
  for (;;) {
    // A source of 150000 bytes comes as pieces of 65536, 65536 and 18928. Each piece points into
    // the one buffer, which the next round overwrites.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, bytes.size() - offset));
    if (int error = bytes.read_at(offset, std::span(buffer).first(n))) return error;
    offset += n;
    const bool last = offset == bytes.size();
    take(std::string_view(reinterpret_cast<const char*>(buffer.data()), n), last);
    if (last) return 0;
  }
}

}  // namespace quipset::collection
