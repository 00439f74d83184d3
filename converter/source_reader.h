// Reads a tagline source line by line, the way DOS text files are read:
//  - a line ends at a CR (an LF right after it is taken with it) or at a
//    lone LF, so Unix and DOS sources read alike;
//  - the file ends at its physical end or at its first Ctrl-Z;
//  - a line is cut to its first 255 bytes, the rest of it skipped;
//  - reading at the end of the file yields an empty line.
// Both passes of the converter read through this, so they see the same lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/files.h"

namespace quipset::converter {

inline constexpr std::size_t kMaxLineLength = 255;

class SourceReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  explicit SourceReader(console::FileSystem& files, std::size_t buffer_size = kDefaultBufferSize);
  ~SourceReader();  // closes the file if still open
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Each returns an errno value, 0 on success.
  int open(const std::string& path);
  int read_line();
  int close();

  // The size of the open file.
  console::Result<std::uint64_t> size();

  // The line just read (at most 255 bytes, never a CR or an LF), valid
  // until the next read_line or close.
  std::string_view line() const { return line_; }
  bool line_starts_with(std::string_view prefix) const { return line_.starts_with(prefix); }

  // What the line adds to the bytes-read counter: its length + 2, as for a
  // line ending in CR LF, except that a line ended by a lone LF adds its
  // length + 1, so an LF-only source still counts up to its size.
  std::size_t counted_bytes() const { return line_.size() + (ended_by_lone_lf_ ? 1 : 2); }

  // True once nothing but the end of the file (or a Ctrl-Z) lies ahead.
  // Known after every read_line.
  bool at_end() const { return at_end_; }

 private:
  // read_line() for a line that is not all in the buffer with the byte
  // after its line end, or is to be cut, or ends at a Ctrl-Z.
  int read_line_across_refills();
  // Makes sure a byte is buffered unless the file is at its end.
  int fill() { return has_byte() || physical_end_ ? 0 : refill(); }
  int refill();
  // As fill(), first moving the line out of the buffer when it is to be
  // refilled.
  int fill_keeping_line();
  bool has_byte() const { return position_ < length_; }

  console::FileSystem& files_;
  console::FileHandle handle_ = -1;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool physical_end_ = false;
  bool stopped_ = false;  // a Ctrl-Z was met: the file ends there
  bool at_end_ = false;
  bool ended_by_lone_lf_ = false;
  // The line is handed out where it lies in the buffer; only one that runs
  // across a refill is copied, into held_.
  std::string_view line_;
  std::string held_;
  bool line_held_ = false;
};

}  // namespace quipset::converter
