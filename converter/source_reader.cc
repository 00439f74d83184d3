#include "converter/source_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>

#include "console/signals.h"

namespace quipset::converter {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

constexpr bool ends_text(std::uint8_t b) { return b == kCr || b == kLf || b == kCtrlZ; }

// Past the bytes read the buffer holds a line end, then room for the rest
// of a word: the search needs no bound of its own.
constexpr std::size_t kSentinelRoom = 8;

// The first CR, LF or Ctrl-Z from p on. All three are control bytes, which
// text rarely holds, so the search takes eight bytes at a time and looks
// closer only at a word holding a byte below 0x20. The lowest byte the
// test flags is always one below 0x20 (a borrow only runs upward), so on a
// little-endian machine it is found without a byte loop.
const std::uint8_t* find_line_stop(const std::uint8_t* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  for (;;) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    std::uint64_t flagged = (word - kOnes * 0x20) & ~word & kHighBits;
    if (flagged == 0) {
      p += 8;
    } else if constexpr (std::endian::native == std::endian::little) {
      p += std::countr_zero(flagged) / 8;
      if (ends_text(*p)) return p;
      ++p;
    } else {
      for (const std::uint8_t* stop = p + 8; p < stop; ++p) {
        if (ends_text(*p)) return p;
      }
    }
  }
}

}  // namespace

SourceReader::SourceReader(console::FileSystem& files, std::size_t buffer_size)
    : files_(files), buffer_(std::max<std::size_t>(buffer_size, 1) + kSentinelRoom) {
  held_.reserve(kMaxLineLength);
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

int SourceReader::refill() {
  // A line may run for gigabytes; a termination signal must not wait for
  // its end.
  if (console::pending_termination_signal() != 0) return EINTR;
  console::Result<std::size_t> got =
      files_.read(handle_, std::span(buffer_).first(buffer_.size() - kSentinelRoom));
  if (!got.ok()) return got.error;
  position_ = 0;
  length_ = got.value;
  buffer_[length_] = kCr;
  if (length_ == 0) physical_end_ = true;
  return 0;
}

int SourceReader::fill_keeping_line() {
  if (!has_byte() && !physical_end_ && !line_held_) {
    held_.assign(line_);
    line_ = held_;
    line_held_ = true;
  }
  return fill();
}

int SourceReader::read_line() {
  ended_by_lone_lf_ = false;
  if (!stopped_ && has_byte()) {
    // Mostly the line, its line end and the byte after that lie in the
    // buffer, and the line is no longer than it may be: no refill to wait
    // for, nothing to cut.
    const std::uint8_t* start = buffer_.data() + position_;
    const std::uint8_t* end = buffer_.data() + length_;
    const std::uint8_t* stop = find_line_stop(start);
    const auto length = static_cast<std::size_t>(stop - start);
    if (end - stop >= 3 && length <= kMaxLineLength && *stop != kCtrlZ) {
      const std::uint8_t* next = stop + 1;
      if (*stop == kLf) {
        ended_by_lone_lf_ = true;
      } else if (*next == kLf) {
        ++next;
      }
      line_ = std::string_view(reinterpret_cast<const char*>(start), length);
      line_held_ = false;
      position_ = static_cast<std::size_t>(next - buffer_.data());
      stopped_ = *next == kCtrlZ;
      at_end_ = stopped_;
      return 0;
    }
  }
  return read_line_across_refills();
}

int SourceReader::read_line_across_refills() {
  line_ = {};
  held_.clear();
  line_held_ = false;
  while (!stopped_) {
    if (int error = fill()) return error;
    if (!has_byte()) break;
    const std::uint8_t* start = buffer_.data() + position_;
    const std::uint8_t* end = buffer_.data() + length_;
    const std::uint8_t* stop = find_line_stop(start);
    // Text past 255 bytes is skipped, not kept.
    std::size_t room = kMaxLineLength - held_.size();
    std::size_t keep = std::min<std::size_t>(room, static_cast<std::size_t>(stop - start));
    position_ = static_cast<std::size_t>(stop - buffer_.data());
    if (stop == end || line_held_) {
      // The line runs on past the buffer, or already did.
      held_.append(reinterpret_cast<const char*>(start), keep);
      line_ = held_;
      line_held_ = true;
      if (stop == end) continue;
    } else {
      line_ = std::string_view(reinterpret_cast<const char*>(start), keep);
    }
    std::uint8_t terminator = *stop;
    if (terminator == kCtrlZ) {
      stopped_ = true;
      break;
    }
    ++position_;
    if (terminator == kLf) {
      ended_by_lone_lf_ = true;
    } else {
      if (int error = fill_keeping_line()) return error;
      if (has_byte() && buffer_[position_] == kLf) ++position_;
    }
    break;
  }
  if (!stopped_) {
    if (int error = fill_keeping_line()) return error;
    if (has_byte() && buffer_[position_] == kCtrlZ) stopped_ = true;
  }
  at_end_ = stopped_ || !has_byte();
  return 0;
}

}  // namespace quipset::converter
