// What a tagline source must be for the converter to take it: the line that
// starts a tagline, the longest author line and tagline line, the largest
// tagline, and the name a source may not carry. The questions below are the
// rules one line or one tagline at a time; source_findings.h applies them to
// a whole source.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "format/layout.h"

namespace quipset::collection {

// A line that starts with these five hyphens starts a new tagline.
inline constexpr std::string_view kSeparator = "-----";
inline constexpr std::size_t kMaxAuthorLength = 40;
// The author line's characters the file keeps: the author field holds
// " \xFE " and the line, the two cut to 40 bytes together.
inline constexpr std::size_t kKeptAuthorLength =
    format::kAuthorSignatureLimit - format::kAuthorPrefix.size();
// The bytes of the author field the boot screen's footer shows, and the
// author line's characters among them.
inline constexpr std::size_t kFooterAuthorBytes = 30;
inline constexpr std::size_t kShownAuthorLength = kFooterAuthorBytes - format::kAuthorPrefix.size();
inline constexpr std::size_t kMaxTaglineLineLength = 70;
// The most lines of a tagline the boot screen has room for; dawnlit refuses
// a tagline that reaches one more.
inline constexpr std::size_t kMostShownLines = 8;
// The author line that stands for no signature: the converter says nothing
// of an author, and the companion writes no "-- NAME" line.
inline constexpr std::string_view kNoAuthor = "NONE";

inline bool is_separator(std::string_view line) { return line.starts_with(kSeparator); }

// is_separator() of a line of which the 8 bytes from its start may be read,
// its line end among them when it is shorter than that: one compare, no
// branch. (A line of fewer than five bytes has its CR or LF among the five
// compared.)
inline bool is_separator_at(const char* line) {
  constexpr std::uint64_t kDashes = 0x2D2D2D2D2Du;
  constexpr std::uint64_t kFive = 0xFFFFFFFFFFu;
  std::uint64_t word;
  std::memcpy(&word, line, sizeof word);
  if constexpr (std::endian::native == std::endian::little) {
    return (word & kFive) == kDashes;
  } else {
    return (word >> 24) == kDashes;
  }
}

// Only an author line that is the separator itself is refused: one that
// merely starts with it converts.
inline bool is_separator_as_author(std::string_view author) { return author == kSeparator; }

inline bool author_fits(std::uint64_t length) { return length <= kMaxAuthorLength; }
inline bool tagline_line_fits(std::uint64_t length) { return length <= kMaxTaglineLineLength; }

// A tagline as the converter stores it: each line takes its length and the
// line prefix and end, and the record's length must fit its 16 bits.
class StoredTagline {
 public:
  StoredTagline() = default;
  StoredTagline(std::uint64_t lines, std::uint64_t record_length)
      : lines_(lines), record_length_(record_length) {}

  void add_line(std::uint64_t length) {
    lines_ += 1;
    record_length_ += length + format::kLineOverhead;
  }

  std::uint64_t lines() const { return lines_; }
  std::uint64_t record_length() const { return record_length_; }
  bool fits() const { return record_length_ <= format::kMaxRecordLength; }
  // Whether dawnlit shows it, rather than refusing it at boot.
  bool shown() const { return lines_ <= kMostShownLines; }

 private:
  std::uint64_t lines_ = 0;
  std::uint64_t record_length_ = 0;
};

// Whether the extension is ".TAG" in any case: such a file is a Quipset
// file already, and converting it would overwrite it with itself.
bool is_quipset_extension(std::string_view extension);

}  // namespace quipset::collection
