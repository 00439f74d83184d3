#include "collection/quipset_reader.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "format/cpu_features.h"

namespace quipset::collection {

Fault QuipsetReader::open() { return header_fault_ = judge_header(); }

Fault QuipsetReader::judge_header() {
  size_ = bytes_.size();
  header_held_ = static_cast<std::size_t>(std::min<std::uint64_t>(size_, raw_.size()));
  raw_.fill(0);
  held_ = {};
  if (int error = bytes_.read_at(0, std::span(raw_).first(header_held_))) {
    header_held_ = 0;
    return {Trouble::kUnreadable, error};
  }
  header_ = format::decode_header(raw_);
  if (header_held_ < format::kHeaderSize) return {Trouble::kShorterThanHeader};
  if (!has_signature()) return {Trouble::kNoSignature};
  if (header_.tagline_count == 0) return {Trouble::kNoTaglines};
  if (format::first_record_position(header_.tagline_count) > bytes_.size()) {
    return {Trouble::kIndexPastEnd};
  }
  return {};
}

bool QuipsetReader::has_signature() const {
  if (header_held_ < format::kSignatureOffset + format::kSignatureSize) return false;
  // Both sides are compared as unsigned bytes; with a signed char, a value of 0x80 or more would
  // never match.
  return std::equal(format::kSignature.begin(), format::kSignature.end(),
                    raw_.begin() + format::kSignatureOffset,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Fault QuipsetReader::read_index() {
  if (index_) return {};
  const std::size_t size = std::size_t{header_.tagline_count} * format::kIndexEntrySize;
  // Not cleared first: the read fills every byte or fails. Straight into
  // the buffer, past the read-ahead window, whose view stays as it was.
  std::unique_ptr<std::uint8_t[]> index(new std::uint8_t[size]);
  if (int error = bytes_.read_aside(format::kIndexOffset, std::span(index.get(), size))) {
    return {Trouble::kUnreadable, error};
  }
  index_ = std::move(index);
  return {};
}

Fault QuipsetReader::read_entries(std::uint32_t first, std::span<std::uint8_t> out) {
  if (index_) {
    std::memcpy(out.data(), index_.get() + std::size_t{first} * format::kIndexEntrySize,
                out.size());
    return {};
  }
  if (int error = bytes_.read_aside(format::index_entry_offset(first), out)) {
    return {Trouble::kUnreadable, error};
  }
  return {};
}

namespace {

// Whether the records of the `entries` index entries at `raw` all end at
// or before `size`. Branch-free over the entries, so that the compiler
// takes several at a time: an end past `size` makes `size - end` wrap
// around, which sets its top bit (an end is below 2^33, and so is `size`:
// all_inside() lets a larger one hold every end without looking). Inlined
// into each of the two below, so that the compiler takes as many entries
// at a time as the instructions it may use let it.
[[gnu::always_inline]] inline bool entries_inside(const std::uint8_t* raw, std::size_t entries,
                                                  std::uint64_t size) {
  std::uint64_t past = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = raw + i * format::kIndexEntrySize;
    std::uint64_t end;
    if constexpr (std::endian::native == std::endian::little) {
      // The entry as one word: the offset in its low 32 bits, the length
      // in the 16 above.
      std::uint64_t word;
      std::memcpy(&word, entry, sizeof word);
      end = (word & 0xFFFFFFFF) + ((word >> 32) & 0xFFFF) + 1;
    } else {
      end = std::uint64_t{format::load_u32(entry)} + 1 + format::load_u16(entry + 4);
    }
    past |= size - end;
  }
  return (past >> 63) == 0;
}

bool entries_inside_base(const std::uint8_t* raw, std::size_t entries, std::uint64_t size) {
  return entries_inside(raw, entries, size);
}

#if defined(__x86_64__)
// Four entries at a time where the CPU has AVX2, as most do.
__attribute__((target("avx2"))) bool entries_inside_avx2(const std::uint8_t* raw,
                                                         std::size_t entries, std::uint64_t size) {
  return entries_inside(raw, entries, size);
}

const bool kAvx2 = QUIPSET_CPU_HAS(AVX2, "avx2");
#endif

bool all_inside(const std::uint8_t* raw, std::size_t entries, std::uint64_t size) {
  if (size >= std::uint64_t{1} << 33) return true;
#if defined(__x86_64__)
  if (kAvx2) return entries_inside_avx2(raw, entries, size);
#endif
  return entries_inside_base(raw, entries, size);
}

}  // namespace

Fault QuipsetReader::check_records_inside() {
  // A view of the index at a time, taken from the read-ahead window: no
  // copy of it is made, and it is held nowhere whole unless it was read
  // before. The first tagline past the end is looked for only in a piece
  // that holds one.
  constexpr std::uint32_t kPiece = (ByteSource::kLongestView - 1) / format::kIndexEntrySize;
  const std::uint64_t size = bytes_.size();
  for (std::uint32_t first = 0; first < count(); first += kPiece) {
    const std::uint32_t entries = std::min<std::uint32_t>(kPiece, count() - first);
    const std::uint8_t* raw = nullptr;
    if (index_) {
      raw = index_.get() + std::size_t{first} * format::kIndexEntrySize;
    } else {
      held_ = {};
      platform::Result<std::string_view> piece = bytes_.view(
          format::index_entry_offset(first), std::size_t{entries} * format::kIndexEntrySize);
      if (!piece.ok()) return {Trouble::kUnreadable, piece.error};
      raw = reinterpret_cast<const std::uint8_t*>(piece.value.data());
    }
    if (all_inside(raw, entries, size)) continue;
    for (std::uint32_t i = 0;; ++i) {
      const std::uint8_t* entry = raw + std::size_t{i} * format::kIndexEntrySize;
      if (std::uint64_t{format::load_u32(entry)} + 1 + format::load_u16(entry + 4) > size) {
        return {Trouble::kRecordPastEnd, 0, first + i};
      }
    }
  }
  return {};
}

Read<format::IndexEntry> QuipsetReader::entry_from_file(std::uint32_t number) {
  format::IndexEntryBytes raw;
  held_ = {};
  if (int error = bytes_.read_at(format::index_entry_offset(number), raw)) {
    return {{}, {Trouble::kUnreadable, error}};
  }
  return {format::decode_index_entry(raw), {}};
}

Read<std::string_view> QuipsetReader::view_at(std::uint64_t offset, std::size_t length) {
  // Carrying on from the view before, or close after it (the next record
  // of a walk, past its mark): as much as a view holds, for the records
  // after this one. Elsewhere (the first record read, or one tagline's) the
  // bytes asked for alone.
  constexpr std::uint64_t kClose = 4096;
  const bool carries_on =
      !held_.empty() && offset >= held_offset_ && offset - held_offset_ <= held_.size() + kClose;
  const std::size_t ahead = carries_on ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                             ByteSource::kLongestView, bytes_.size() - offset))
                                       : 0;
  platform::Result<std::string_view> bytes = bytes_.view(offset, std::max(length, ahead));
  held_ = {};
  if (!bytes.ok()) return {{}, {Trouble::kUnreadable, bytes.error}};
  held_ = bytes.value;
  held_offset_ = offset;
  return {held_.substr(0, length), {}};
}

// The text draws on the header and size of this reader, so the fault must come from the same one.
std::string QuipsetReader::describe(const Fault& fault) const {
  switch (fault.trouble) {
    case Trouble::kNone:
      return "";
    case Trouble::kUnreadable:
      return std::string("cannot read: ") + std::strerror(fault.error);
    case Trouble::kShorterThanHeader:
      return "not a Quipset file: " + std::to_string(bytes_.size()) +
             " bytes, shorter than the 192-byte header";
    case Trouble::kNoSignature:
      return "not a Quipset file: the signature is " +
             quoted(std::string_view(
                 reinterpret_cast<const char*>(raw_.data()) + format::kSignatureOffset,
                 format::kSignatureSize));
    case Trouble::kNoTaglines:
      return "damaged: the tagline count is 0";
    case Trouble::kIndexPastEnd:
      return "damaged: the index of " + std::to_string(header_.tagline_count) +
             " taglines runs past the end of the file";
    case Trouble::kRecordPastEnd:
      return "damaged: the record of tagline " + std::to_string(fault.tagline) +
             " runs past the end of the file (run quipset verify)";
  }
  return "";
}

std::string hex(unsigned value, int digits) {
  // digits is a least width: 3 with 2 digits gives 0x03, while a larger value takes the room it
  // needs.
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  // Taken as unsigned, the byte 0xFE prints as \xFE; a negative char would be widened and print as
  // more than two digits.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", c);
      out += text;
    }
  }
  return out + "\"";
}

}  // namespace quipset::collection
