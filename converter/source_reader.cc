#include "converter/source_reader.h"

#include <algorithm>

namespace quipset::converter {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

}  // namespace

SourceReader::SourceReader(console::FileSystem& files, std::size_t buffer_size)
    : files_(files), buffer_(std::max<std::size_t>(buffer_size, 1)) {
  line_.reserve(kMaxLineLength);
}

SourceReader::~SourceReader() {
  if (handle_ >= 0) files_.close(handle_);
}

int SourceReader::open(const std::string& path) {
  console::Result<console::FileHandle> opened = files_.open_read(path);
  if (!opened.ok()) return opened.error;
  handle_ = opened.value;
  position_ = length_ = 0;
  physical_end_ = stopped_ = at_end_ = false;
  return 0;
}

console::Result<std::uint64_t> SourceReader::size() {
  console::Result<console::FileInfo> info = files_.info(handle_);
  return {info.value.size, info.error};
}

int SourceReader::close() {
  console::FileHandle handle = handle_;
  handle_ = -1;
  return files_.close(handle);
}

int SourceReader::fill() {
  if (has_byte() || physical_end_) return 0;
  console::Result<std::size_t> got = files_.read(handle_, buffer_);
  if (!got.ok()) return got.error;
  position_ = 0;
  length_ = got.value;
  if (length_ == 0) physical_end_ = true;
  return 0;
}

int SourceReader::read_line() {
  line_.clear();
  ended_by_lone_lf_ = false;
  while (!stopped_) {
    if (int error = fill()) return error;
    if (!has_byte()) break;
    const std::uint8_t* start = buffer_.data() + position_;
    const std::uint8_t* end = buffer_.data() + length_;
    const std::uint8_t* stop = std::find_if(
        start, end, [](std::uint8_t b) { return b == kCr || b == kLf || b == kCtrlZ; });
    // Text past 255 bytes is skipped, not kept.
    std::size_t room = kMaxLineLength - line_.size();
    std::size_t keep = std::min<std::size_t>(room, static_cast<std::size_t>(stop - start));
    line_.append(reinterpret_cast<const char*>(start), keep);
    position_ = static_cast<std::size_t>(stop - buffer_.data());
    if (stop == end) continue;
    std::uint8_t terminator = *stop;
    if (terminator == kCtrlZ) {
      stopped_ = true;
      break;
    }
    ++position_;
    if (terminator == kLf) {
      ended_by_lone_lf_ = true;
    } else {
      if (int error = fill()) return error;
      if (has_byte() && buffer_[position_] == kLf) ++position_;
    }
    break;
  }
  if (!stopped_) {
    if (int error = fill()) return error;
    if (has_byte() && buffer_[position_] == kCtrlZ) stopped_ = true;
  }
  at_end_ = stopped_ || !has_byte();
  return 0;
}

}  // namespace quipset::converter
