// Reading a Quipset file, for every program that does: the header (as much
// of it as the file holds), one index entry or the whole index, one record
// and the author decoded (a record's lines: tagline_text.h). Every read goes through a
// ByteSource, so it is bounded by the file's size, and every part is checked
// against that size before it is read. The reader says what is wrong; each
// program decides what to make of it (dawnlit refuses a file cut short but
// shows one whose CRCs are wrong, as quipset's commands do). Checking the
// CRCs is verify's work.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/tagline_text.h"
#include "format/header.h"
#include "format/layout.h"

namespace quipset::collection {

// What stands between a program and the part of a Quipset file it asked
// for, in the order the header's are found.
enum class Trouble {
  kNone,
  kUnreadable,         // a read failed: Fault::error says why
  kShorterThanHeader,  // fewer than the 192 bytes of the header
  kNoSignature,        // bytes 2 to 15 are not the signature
  kNoTaglines,         // a tagline count of 0
  kIndexPastEnd,       // the index runs past the end of the file
  kRecordPastEnd,      // the record of Fault::tagline runs past the end of the file
};

struct Fault {
  Trouble trouble = Trouble::kNone;
  int error = 0;              // an errno value, for kUnreadable
  std::uint32_t tagline = 0;  // for kRecordPastEnd
  explicit operator bool() const { return trouble != Trouble::kNone; }
};

// A part of the file, or the fault that kept it from being read.
template <typename T>
struct Read {
  T value{};
  Fault fault;
  bool ok() const { return !fault; }
};

// The ByteSource is the reader's alone while it reads: a record's bytes are
// taken from the view of the one before when it holds them.
class QuipsetReader {
 public:
  explicit QuipsetReader(ByteSource& bytes) : bytes_(bytes) {}

  // Reads the header, as much of it as the file holds (the bytes it lacks
  // read as 0), and checks what every command relies on: a whole header,
  // the signature, a tagline count of at least 1, an index inside the file.
  // Returns the first that fails. The header's fields are there after any
  // fault but kUnreadable.
  Fault open();
  // What open() returned.
  const Fault& header_fault() const { return header_fault_; }
  // Reads the whole index after open(), in one pass (8 bytes a tagline,
  // 512 KiB at most): for a walk over many taglines, which then takes its
  // entries from entry() without reading.
  Fault read_index();
  // The raw entries from tagline `first` on, as many as `out` holds (8
  // bytes each), from the index read before or else read aside, the view
  // of the records left as it was: for a walk that holds a piece of the
  // index at a time.
  Fault read_entries(std::uint32_t first, std::span<std::uint8_t> out);
  // Checks every record against the file's size, from its index entry: the
  // first that runs past the end is kRecordPastEnd. For a program that must
  // know a file is whole before it shows any of it. The entries come from
  // the index read before, or else through the file's read-ahead window
  // (a view of up to 64 KiB of it at a time), the index held nowhere whole.
  Fault check_records_inside();

  std::uint64_t size() const { return bytes_.size(); }
  // The header's bytes the file holds: 192, or fewer for a file cut short.
  std::span<const std::uint8_t> header_bytes() const { return std::span(raw_).first(header_held_); }
  const format::Header& header() const { return header_; }
  // Whether bytes 2 to 15 are in the file and are the signature.
  bool has_signature() const;
  std::uint16_t count() const { return header_.tagline_count; }
  // The author field as it stands, and decoded.
  std::string_view author_field() const {
    return {reinterpret_cast<const char*>(header_.author_field.data()),
            header_.author_field.size()};
  }
  Author author() const { return decode_author(author_field()); }

  // The index entry of tagline `number`, counted from 0 as the displayer
  // does, from the index read before or else from the file; `number` must
  // be below count() and the index inside the file.
  Read<format::IndexEntry> entry(std::uint32_t number) {
    if (index_) {
      return {format::decode_index_entry(std::span<const std::uint8_t, format::kIndexEntrySize>(
                  index_.get() + std::size_t{number} * format::kIndexEntrySize,
                  format::kIndexEntrySize)),
              {}};
    }
    return entry_from_file(number);
  }
  // The bytes of a record after its mark, valid until the next read through
  // the reader or its ByteSource; a record running past the end of the file
  // is kRecordPastEnd.
  Read<std::string_view> record(std::uint32_t number, const format::IndexEntry& entry) {
    const std::uint64_t start = std::uint64_t{entry.record_offset} + 1;
    if (start + entry.record_length > size_) return {{}, {Trouble::kRecordPastEnd, 0, number}};
    return bytes_at(start, entry.record_length);
  }
  // The record with its mark, from `entry.record_offset`, for a check of its
  // CRC; the caller has checked that it lies inside the file.
  Read<std::string_view> marked_record(const format::IndexEntry& entry) {
    return bytes_at(entry.record_offset, std::size_t{entry.record_length} + 1);
  }

  // The `length` bytes from `offset` on, at most ByteSource::kLongestView,
  // valid as record()'s are; the caller has checked that they lie inside
  // the file.
  Read<std::string_view> bytes_inside(std::uint64_t offset, std::size_t length) {
    return bytes_at(offset, length);
  }

  // How many bytes from the start of `bytes`, the bytes of a record read
  // last, may be read: the record and what follows it in the view it was
  // taken from.
  std::size_t readable(std::string_view bytes) const {
    const std::less<const char*> before;
    const char* end = held_.data() + held_.size();
    if (before(bytes.data(), held_.data()) || before(end, bytes.data())) return bytes.size();
    return std::max(bytes.size(), static_cast<std::size_t>(end - bytes.data()));
  }

  // What a fault means, as quipset's messages say it: "not a Quipset
  // file: ...", "damaged: ..." or "cannot read: ...".
  std::string describe(const Fault& fault) const;

 private:
  Fault judge_header();
  // Bytes inside the file, from the view read last when it holds them (as
  // most records of a walk are in the view of the one before).
  Read<std::string_view> bytes_at(std::uint64_t offset, std::size_t length) {
    if (offset >= held_offset_ && offset - held_offset_ <= held_.size() &&
        length <= held_.size() - (offset - held_offset_)) {
      return {held_.substr(static_cast<std::size_t>(offset - held_offset_), length), {}};
    }
    return view_at(offset, length);
  }
  Read<std::string_view> view_at(std::uint64_t offset, std::size_t length);
  Read<format::IndexEntry> entry_from_file(std::uint32_t number);

  ByteSource& bytes_;
  std::uint64_t size_ = 0;  // the file's, as its bytes give it at the open
  Fault header_fault_;
  format::HeaderBytes raw_{};
  std::size_t header_held_ = 0;
  format::Header header_;
  std::unique_ptr<std::uint8_t[]> index_;  // read_index()'s, or none
  // The bytes the last view gave, up to 64 KiB from a record on: the
  // records after it are taken from there. Dropped at every other read.
  std::string_view held_;
  std::uint64_t held_offset_ = 0;
};

// "0x2466", "0x03": how verify and the messages write numbers of the format.
std::string hex(unsigned value, int digits);
// Bytes as a quoted string, printable ASCII as it is and the rest as \xNN,
// so a message never carries a raw control byte.
std::string quoted(std::string_view bytes);

}  // namespace quipset::collection
