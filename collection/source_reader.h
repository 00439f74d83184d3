// Reads a tagline source line by line, the way DOS text files are read:
//  - a line ends at a CR (an LF right after it is taken with it) or at a
//    lone LF, so Unix and DOS sources read alike;
//  - the file ends at its physical end or at its first Ctrl-Z;
//  - a line is cut to its first 255 bytes, the rest of it skipped;
//  - reading at the end of the file yields an empty line.
// Both passes of the converter read through this, so they see the same lines.
//
// Where lines end is found a couple of kilobytes at a time, 64 bytes a
// step with vector compares, and written to an index that read_line(),
// inline, takes the next line end from. So no branch waits on where a line
// ends, but the one that runs out of the index every few dozen lines. A
// caller that looks at many lines at once takes them in spans of whole
// lines (whole_lines) or passes over them to the one it looks for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace quipset::collection {

inline constexpr std::size_t kMaxLineLength = 255;

namespace source_reader_detail {

inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCtrlZ = 0x1A;
inline constexpr std::size_t kBlockSize = 64;

// Writes to `out`, in order, the positions p in [from, to) where a line
// may end: every CR, and every LF or Ctrl-Z that does not follow a CR (an
// LF after a CR goes with it; a Ctrl-Z after a CR is met as the byte after
// that line end). Returns how many. Reads data[from - 1], and blocks of 64
// bytes from `from` on up to the one holding to - 1; writes up to three
// entries past the last. The reader takes the fastest of these the machine
// runs: 64-bit words (any machine), the compiler's vectors (machines with
// vector instructions but none of those below), SSE2, AVX2. Declared here
// for the tests.
using IndexLineEnds = std::size_t (*)(const std::uint8_t* data, std::size_t from, std::size_t to,
                                      std::uint32_t* out);
std::size_t index_line_ends_portable(const std::uint8_t* data, std::size_t from, std::size_t to,
                                     std::uint32_t* out);
std::size_t index_line_ends_vector(const std::uint8_t* data, std::size_t from, std::size_t to,
                                   std::uint32_t* out);
#if defined(__SSE2__)
std::size_t index_line_ends_sse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                                 std::uint32_t* out);
#endif
#if defined(__x86_64__)
#define QUIPSET_SOURCE_READER_AVX2 1
// Needs AVX2, BMI1 and POPCNT.
std::size_t index_line_ends_avx2(const std::uint8_t* data, std::size_t from, std::size_t to,
                                 std::uint32_t* out);
bool avx2_available();
#endif

// The first CR, LF or Ctrl-Z from p on, which must come within the bytes
// set; reads up to 15 bytes past it. Eight bytes a step on any machine,
// sixteen with SSE2, whatever the other bytes are. Declared here for the
// tests.
const std::uint8_t* find_line_stop_portable(const std::uint8_t* p);
#if defined(__SSE2__)
const std::uint8_t* find_line_stop_sse2(const std::uint8_t* p);
#endif

}  // namespace source_reader_detail

// Bytes appended up to a fixed capacity, lines among them copied in by
// SourceReader::copy_line. The copy may write past the line, into room
// not yet used: the buffer keeps slack past its capacity for that, so the
// copy stays within it however full the buffer is. Not zeroed: only the
// pages used are touched.
class LineCopyBuffer {
 public:
  // Inline, so that the buffer's address is not seen to leave the caller
  // and its size may be kept in a register.
  explicit LineCopyBuffer(std::size_t capacity);

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return size_; }
  std::size_t room() const { return capacity_ - size_; }
  std::span<const std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

  // Each appends nothing and gives false when the bytes do not fit in the
  // room.
  [[nodiscard]] bool append(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > room()) return false;
    if (!bytes.empty()) std::memcpy(bytes_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    return true;
  }
  [[nodiscard]] bool append(std::string_view text) {
    return append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }

  void clear() { size_ = 0; }

 private:
  friend class SourceReader;

  std::size_t capacity_;
  std::size_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

class SourceReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;

  explicit SourceReader(platform::FileSystem& files, std::size_t buffer_size = kDefaultBufferSize);
  ~SourceReader();  // closes the file if still open
  SourceReader(const SourceReader&) = delete;
  SourceReader& operator=(const SourceReader&) = delete;

  // Each returns an errno value, 0 on success.
  int open(const std::string& path);
  int read_line();
  int close();

  // The size of the open file.
  platform::Result<std::uint64_t> size();

  // The line just read (at most 255 bytes, never a CR or an LF), valid
  // until the next read_line or close.
  std::string_view line() const { return line_; }
  // The line's length in the file, the bytes past the 255 kept included.
  std::uint64_t length_in_file() const {
    return line_.size() < kMaxLineLength ? line_.size() : length_in_file_;
  }
  bool line_starts_with(std::string_view prefix) const { return line_.starts_with(prefix); }

  // A line of up to this width is copied in a few fixed moves, with no
  // branch on its length, writing this many bytes whatever its length.
  static constexpr std::size_t kLineCopyWidth = 80;

  // Appends `before`, the line and `after` to `to`; appends nothing and
  // gives false when they do not fit in the room.
  [[nodiscard]] bool copy_line(LineCopyBuffer& to, std::string_view before = {},
                               std::string_view after = {}) const {
    return copy_line(line_, to, before, after);
  }
  // The same for a line take_lines() hands out, while it is handed out.
  [[nodiscard]] bool copy_line(std::string_view line, LineCopyBuffer& to,
                               std::string_view before = {}, std::string_view after = {}) const;

  // Reads on, as read_line() would, the lines that lie whole in the buffer
  // with the byte after their line end, short of the first Ctrl-Z and of
  // the most kept, for as long as `take(line, counted_bytes)` takes them
  // (returns true): where a source's lines are most of the time. The first
  // line `take` refuses, and any line past those, is left to read_line().
  // The reader's state stays in registers through the loop, and `take` may
  // read the 8 bytes from each line's start (the line end among them, when
  // the line is shorter). The last line taken is then line(); none of
  // them is the last of the file.
  template <typename Take>
  void take_lines(Take&& take);

  // The bytes from where read_line() reads next to the end of the last line
  // within `most` bytes that lies whole in the buffer with the byte after
  // its line end, short of the first Ctrl-Z: whole lines, none of them the
  // last of the file, for a caller that looks at many lines at once. Empty
  // when there is no such line. kSpanSlack bytes past them may be read.
  // Valid until the next read.
  std::string_view whole_lines(std::size_t most) const;
  static constexpr std::size_t kSpanSlack = 128;
  // Reads on past lines whole_lines() gave: read_line() reads the line after
  // them. line() is then empty.
  void skip_whole_lines(std::string_view lines);
  // Reads on past the lines that lie whole in the buffer, short of the
  // first Ctrl-Z, before the first one that starts with `prefix` (which
  // starts with neither CR nor LF): read_line() then reads that one, or the
  // first line not whole in the buffer. For a caller that looks for a line
  // and not at those before it. line() is then empty.
  void skip_lines_before(std::string_view prefix);
  // Where in the file read_line() reads next.
  std::uint64_t offset() const { return buffer_offset_ + position_; }

  // What the line adds to the bytes-read counter: its length + 2, as for a
  // line ending in CR LF, except that a line ended by a lone LF adds its
  // length + 1, so an LF-only source still counts up to its size.
  std::size_t counted_bytes() const { return line_.size() + (ended_by_lone_lf_ ? 1 : 2); }

  // True once nothing but the end of the file (or a Ctrl-Z) lies ahead.
  // Known after every read_line.
  bool at_end() const { return at_end_; }

 private:
  // The line to `out`, writing max(length, kLineCopyWidth) bytes there.
  void copy_line_to(std::string_view line, std::uint8_t* out) const;

  // Line ends are indexed this many bytes at a time.
  static constexpr std::size_t kIndexedBytes = 2048;
  static constexpr std::size_t kIndexRoom = kIndexedBytes + 3;
  // Positions in the buffer are kept in 32 bits.
  static constexpr std::size_t kMaxBufferSize = std::size_t{1} << 30;
  static constexpr std::size_t kNotIndexed = ~std::size_t{0};
  static constexpr std::size_t kFrontRoom = 16;
  // Past the bytes read: the blocks the index loads, and what copy_line
  // reads of the buffer past a line that ends there.
  static constexpr std::size_t kBackRoom = source_reader_detail::kBlockSize + kLineCopyWidth;
  static_assert(kBackRoom > kSpanSlack);

  // read_line() for what the inline part leaves: a line that is not all
  // in the buffer with the byte after its line end, or is to be cut, or
  // comes near a Ctrl-Z; the first line after a refill; the end of the
  // file.
  int read_line_across_refills();
  // read_line() once the index is used up.
  int read_line_indexing();
  void index_line_ends();
  // Sends the next read_line to the slow path.
  void drop_index() {
    next_end_ = last_end_ = nullptr;
    indexed_to_ = kNotIndexed;
  }
  // Makes sure a byte is buffered unless the file is at its end.
  int fill() { return has_byte() || physical_end_ ? 0 : refill(); }
  int refill();
  // As fill(), first moving the line out of the buffer when it is to be
  // refilled.
  int fill_keeping_line();
  bool has_byte() const { return position_ < length_; }

  platform::FileSystem& files_;
  platform::FileHandle handle_ = -1;
  // capacity_ bytes are read at a time, to data_. Before them lies a byte
  // that is not a CR, for the index to look back at; past the bytes read,
  // the sentinel CR the slow path's search stops at, and the rest of the
  // block the index loads it in.
  std::size_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint8_t* data_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  // Where in the file the buffer's bytes start.
  std::uint64_t buffer_offset_ = 0;
  // Where the buffer's first Ctrl-Z lies, else length_.
  std::size_t ctrl_z_ = 0;
  // Where the lines from position_ on end, as far as the buffer has been
  // indexed (up to indexed_to_, which may take in the sentinel): those yet
  // to be handed out are [next_end_, last_end_) in line_ends_. The slow
  // path drops the index, and when done says where indexing goes on;
  // kNotIndexed keeps read_line on the slow path.
  std::unique_ptr<std::uint32_t[]> line_ends_;
  const std::uint32_t* next_end_ = nullptr;
  const std::uint32_t* last_end_ = nullptr;
  std::size_t indexed_to_ = kNotIndexed;
  source_reader_detail::IndexLineEnds index_;
  bool physical_end_ = false;
  bool stopped_ = false;  // a Ctrl-Z was met: the file ends there
  bool at_end_ = false;
  bool ended_by_lone_lf_ = false;
  // Set by the slow path, which takes every line of 255 bytes or more.
  std::uint64_t length_in_file_ = 0;
  // The line is handed out where it lies in the buffer; only one that runs
  // across a refill is copied, into held_. (Only the slow path looks at
  // line_held_, and it sets it first.)
  std::string_view line_;
  std::string held_;
  bool line_held_ = false;
};

// The common case: the line's end is indexed, the line is shorter than
// the most kept (so length_in_file() needs no count of its own), and the byte after its line end
// lies in the buffer, short of the first Ctrl-Z. Then neither the line end nor that byte is a
// Ctrl-Z, and the file goes on after them.
inline int SourceReader::read_line() {
  using source_reader_detail::kLf;
  constexpr std::uint16_t kCrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
  const std::uint32_t* end = next_end_;
  if (end == last_end_) [[unlikely]]
    return read_line_indexing();
  const std::uint8_t* data = data_;
  std::size_t start = position_;
  std::size_t stop = *end;
  if (stop - start < kMaxLineLength && stop + 2 < ctrl_z_) [[likely]] {
    std::uint16_t pair;  // the line end and the byte after it
    std::memcpy(&pair, data + stop, sizeof pair);
    line_ = std::string_view(reinterpret_cast<const char*>(data + start), stop - start);
    ended_by_lone_lf_ = data[stop] == kLf;
    position_ = stop + 1 + (pair == kCrLf);
    next_end_ = end + 1;
    return 0;
  }
  return read_line_across_refills();
}

inline LineCopyBuffer::LineCopyBuffer(std::size_t capacity)
    : capacity_(capacity),
      bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity +
                                                            SourceReader::kLineCopyWidth)) {}

template <typename Take>
inline void SourceReader::take_lines(Take&& take) {
  using source_reader_detail::kLf;
  constexpr std::uint16_t kCrLf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;
  const std::uint32_t* end = next_end_;
  const std::uint32_t* const last = last_end_;
  if (end == last) return;
  const std::uint8_t* const data = data_;
  const std::size_t ctrl_z = ctrl_z_;
  std::size_t start = position_;
  std::string_view line = line_;
  bool lone_lf = ended_by_lone_lf_;
  for (; end != last; ++end) {
    const std::size_t stop = *end;
    if (stop - start >= kMaxLineLength || stop + 2 >= ctrl_z) break;
    const bool lf = data[stop] == kLf;
    const std::string_view here(reinterpret_cast<const char*>(data + start), stop - start);
    if (!take(here, here.size() + (lf ? 1 : 2))) break;
    std::uint16_t pair;  // the line end and the byte after it
    std::memcpy(&pair, data + stop, sizeof pair);
    line = here;
    lone_lf = lf;
    start = stop + 1 + (pair == kCrLf);
  }
  if (start != position_) {
    position_ = start;
    line_ = line;
    ended_by_lone_lf_ = lone_lf;
    at_end_ = false;
  }
  next_end_ = end;
}

inline bool SourceReader::copy_line(std::string_view line, LineCopyBuffer& to,
                                    std::string_view before, std::string_view after) const {
  const std::size_t length = line.size();
  const std::size_t size = to.size_;
  const std::size_t count = before.size() + length + after.size();
  if (count > to.capacity_ - size) return false;
  // The buffer's size is stored once, before the copies: a store through
  // the byte pointer could be its size, for all the compiler knows.
  to.size_ = size + count;
  std::uint8_t* out = to.bytes_.get() + size;
  if (!before.empty()) std::memcpy(out, before.data(), before.size());
  out += before.size();
  copy_line_to(line, out);
  if (!after.empty()) std::memcpy(out + length, after.data(), after.size());
  return true;
}

inline void SourceReader::copy_line_to(std::string_view line, std::uint8_t* out) const {
  const char* const from = line.data();
  const std::size_t length = line.size();
  // A line in the buffer may be read kBackRoom bytes past the buffer's end;
  // a held line, or the empty one at the end of the file, not past its own.
  const auto at = reinterpret_cast<std::uintptr_t>(from);
  const auto buffer = reinterpret_cast<std::uintptr_t>(data_);
  if (length <= kLineCopyWidth && at - buffer <= capacity_) [[likely]] {
    for (std::size_t i = 0; i < kLineCopyWidth; i += 16) std::memcpy(out + i, from + i, 16);
  } else if (length > 0) {
    std::memcpy(out, from, length);
  }
}

}  // namespace quipset::collection
