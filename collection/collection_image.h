// Writing a whole Quipset file from records that stay where they are: the
// header of a file the collection had (banner, author field and reserved
// bytes kept byte for byte, the count and its CRC made anew), the index
// computed, then the records with their marks. A record is either a place
// in a file that is open for the whole write (its mark's offset, its
// length and the CRC its index entry gave) or a few bytes held here (a new
// tagline), so a collection of any size is written holding only its index:
// the records are copied from the files they are in, runs of neighbours at
// a time, through one buffer. For the commands that change a collection;
// the converter streams its records from a source instead and keeps its
// own writer, which draws its progress on the screen as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "collection/read_ahead.h"
#include "format/header.h"
#include "platform/files.h"
#include "platform/replacement_file.h"

namespace quipset::collection {

class CollectionImage {
 public:
  explicit CollectionImage(const format::Header& header) : header_(header) {}

  // Appends a record held in memory (its bytes after the mark); false, and
  // nothing appended, when the file holds 65535 taglines already or the
  // record is longer than a record can be. Its CRC is computed, unless
  // given: a record taken from a file keeps the CRC its index entry gave,
  // so that a damaged one stays one verify finds rather than being sealed
  // anew.
  bool add(std::string_view record, std::optional<std::uint16_t> crc = std::nullopt);
  // Appends the record of `source` whose mark is at `offset`, `length`
  // bytes after the mark, with the CRC its entry gave; false as add() is.
  // `source` must outlive the image and hold the record.
  bool add_from(ByteSource& source, std::uint64_t offset, std::uint16_t length, std::uint16_t crc);

  std::uint32_t count() const { return static_cast<std::uint32_t>(records_.size()); }
  // Record `number`'s bytes after its mark, read from its file when it is
  // in one; valid until the next call.
  platform::Result<std::string_view> read_record(std::uint32_t number) const;
  // The bytes of a record held here (add(), read_all_records()).
  std::string_view record(std::uint32_t number) const {
    const Place& place = records_[number];
    return std::string_view(held_).substr(place.source == kHeld ? place.offset : held_.size(),
                                          place.source == kHeld ? place.length : 0);
  }
  std::uint16_t crc(std::uint32_t number) const { return records_[number].crc; }

  // Room for records of `bytes` in all held here, as a file of that size holds.
  void reserve(std::uint64_t bytes) { held_.reserve(bytes); }
  // Room for `count` records in all, wherever they are.
  void reserve_records(std::uint32_t count) { records_.reserve(count); }

  format::Header& header() { return header_; }
  const format::Header& header() const { return header_; }

  // The mark of the file write() makes (see CollectionMark).
  CollectionMark mark() const;

  // Writes the file (header, index, records) beside `path` and puts it in
  // its place, whole: returns an errno value, the old file untouched on any
  // failure before the rename; EFBIG when a record would start past the 32
  // bits of an index entry's offset, a source's errno value when a record
  // cannot be read.
  // `before_install`, if given, runs once the new file is complete and
  // synced, just before it takes the old one's place: what must be on the
  // disk first. An errno value from it leaves the old file, and is returned.
  int write(platform::FileSystem& files, const std::string& path,
            const std::function<int()>& before_install = {}) const;

 private:
  // Where a record is: `source` one of sources_, or kHeld for held_.
  struct Place {
    std::uint64_t offset;  // of the mark, in the source; in held_, of the bytes after it
    std::uint32_t source;
    std::uint16_t length;
    std::uint16_t crc;
  };
  static constexpr std::uint32_t kHeld = 0xFFFFFFFFu;

  bool full(std::size_t length) const;
  // The header and the index, its entries computed from the records,
  // handed to `put` a piece at a time; stops at the first errno value.
  int head(const std::function<int(std::span<const std::uint8_t>)>& put) const;
  // Hands the file's bytes after the head to `put`, in pieces of up to
  // the copy buffer's size, but each run of records that lie back to back
  // in one source to `copy` (source, offset, length) while it copies them
  // (ByteSource::kNotCopied: it does not, and the runs are read); stops at
  // the first errno value any gives.
  int each_piece(const std::function<int(std::span<const std::uint8_t>)>& put,
                 const std::function<int(std::uint32_t source, std::uint64_t offset,
                                         std::uint64_t length)>& copy = {}) const;

  format::Header header_;
  std::vector<Place> records_;
  std::vector<ByteSource*> sources_;
  std::string held_;                       // the records held here, back to back, without marks
  mutable std::optional<ReadAhead> read_;  // what read_record() read last, and on
};

// Reads every record of the file `reader` has opened into `image`, whose
// header is the file's, each held in memory. Returns the reader's fault, if
// any, or EFBIG (kUnreadable) for a record `image` cannot take.
Fault read_all_records(QuipsetReader& reader, CollectionImage& image);

}  // namespace quipset::collection
