// Writing a whole Quipset file from records held in memory: the header of
// a file the collection had (banner, author field and reserved bytes kept
// byte for byte, the count and its CRC made anew), the index computed, the
// records with their marks. For the commands that change a
// collection; the converter streams its records from a source instead and
// keeps its own writer, which draws its progress on the screen as it goes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "format/header.h"
#include "platform/files.h"
#include "platform/replacement_file.h"

namespace quipset::collection {

class CollectionImage {
 public:
  explicit CollectionImage(const format::Header& header) : header_(header) {}

  // Appends a record (its bytes after the mark); false, and nothing
  // appended, when the file holds 65535 taglines already or the record is
  // longer than a record can be. A record taken from a file keeps the CRC
  // its index entry gave, so that a damaged one stays one verify finds
  // rather than being sealed anew; a new one gets its CRC computed.
  bool add(std::string_view record, std::optional<std::uint16_t> crc = std::nullopt);
  std::uint32_t count() const { return static_cast<std::uint32_t>(starts_.size()); }
  std::string_view record(std::uint32_t number) const;
  // The CRC the record came with, if any.
  std::optional<std::uint16_t> crc(std::uint32_t number) const {
    if (crcs_[number] < 0) return std::nullopt;
    return static_cast<std::uint16_t>(crcs_[number]);
  }

  // Room for records of `bytes` in all, as a file of that size holds.
  void reserve(std::uint64_t bytes) { records_.reserve(bytes); }

  format::Header& header() { return header_; }
  const format::Header& header() const { return header_; }

  // The mark of the file write() makes (see CollectionMark).
  CollectionMark mark() const;

  // Writes the file (header, index, records) beside `path` and puts it in
  // its place, whole: returns an errno value, the old file untouched on any
  // failure before the rename; EFBIG when a record would start past the 32
  // bits of an index entry's offset.
  // `before_install`, if given, runs once the new file is complete and
  // synced, just before it takes the old one's place: what must be on the
  // disk first. An errno value from it leaves the old file, and is returned.
  int write(platform::FileSystem& files, const std::string& path,
            const std::function<int()>& before_install = {}) const;

 private:
  format::Header header_;
  // The header and the index, its entries computed from the records.
  int head(std::vector<std::uint8_t>& out) const;
  std::span<const std::uint8_t> marked_records() const;

  std::string records_;  // the records back to back, each after its mark
  std::vector<std::uint32_t> starts_;
  std::vector<std::int32_t> crcs_;  // each record's CRC, or -1 for one to compute
};

// Reads every record of the file `reader` has opened into `image`, whose
// header is the file's. Returns the reader's fault, if any, or EFBIG
// (kUnreadable) for a record `image` cannot take.
Fault read_all_records(QuipsetReader& reader, CollectionImage& image);

}  // namespace quipset::collection
