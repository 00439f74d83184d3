/*
 * Builds a Quipset file in memory and puts it in place of the one at a path. Records are kept end
 * to end in one buffer beside the start of each, so a record's end is the next one's start. Count,
 * offsets and CRCs are worked out only when bytes() lays the file out, which write() does before
 * it opens the replacement. read_all_records() fills such an image from an opened reader.
 */
#include "collection/quipset_writer.h"

#include <cerrno>

#include "format/crc16.h"
#include "format/layout.h"

namespace quipset::collection {

bool CollectionImage::add(std::string_view record) {
  if (starts_.size() == format::kMaxTaglines || record.size() > format::kMaxRecordLength) {
    return false;
  }
  starts_.push_back(static_cast<std::uint32_t>(records_.size()));
  records_ += record;
  return true;
}

// `number` must be that of a record already added. The view points into the shared buffer, which a
// later add() may move.
std::string_view CollectionImage::record(std::uint32_t number) const {
  const std::uint32_t end = number + 1 < starts_.size()
                                ? starts_[number + 1]
                                : static_cast<std::uint32_t>(records_.size());
  return std::string_view(records_).substr(starts_[number], end - starts_[number]);
}

int CollectionImage::bytes(std::vector<std::uint8_t>& out) const {
  const std::uint32_t n = count();
  const std::uint64_t first = format::first_record_position(n);
  out.clear();
  out.reserve(first + n + records_.size());
  format::Header header = header_;
  header.tagline_count = static_cast<std::uint16_t>(n);
  // The CRC is taken from the header with its final count, so the header is encoded once for it
  // and again to carry it.
  format::HeaderBytes head = format::encode_header(header);
  header.header_crc = format::header_crc(head);
  head = format::encode_header(header);
  out.insert(out.end(), head.begin(), head.end());
  out.resize(first);
  // With two taglines and a first record of 4 bytes this runs 208, then 208 + 1 + 4 = 213, the 1
  // being the mark.
  std::uint64_t offset = first;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::string_view record = this->record(i);
    // An index entry holds a 32-bit offset. On EFBIG `out` is left partly filled.
    if (offset > 0xFFFFFFFFu) return EFBIG;
    const std::size_t at = out.size();
    out.push_back(format::kRecordMark);
    out.insert(out.end(), record.begin(), record.end());
    const std::uint16_t crc = format::crc16(std::span(out).subspan(at));
    const format::IndexEntryBytes entry = format::encode_index_entry(
        {static_cast<std::uint32_t>(offset), static_cast<std::uint16_t>(record.size()), crc});
    std::copy(entry.begin(), entry.end(), out.begin() + format::index_entry_position(i + 1));
    offset += 1 + record.size();
  }
  return 0;
}

int CollectionImage::write(console::FileSystem& files, const std::string& path) const {
  std::vector<std::uint8_t> file;
  if (int error = bytes(file)) return error;
  console::ReplacementFile out(files, path);
  if (int error = out.open()) return error;
  if (int error = out.write(file)) return error;
  return out.commit(console::Durability::kReported);
}

Fault read_all_records(QuipsetReader& reader, CollectionImage& image) {
  if (Fault fault = reader.read_index()) return fault;
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const Read<format::IndexEntry> entry = reader.entry(n);
    if (entry.fault) return entry.fault;
    // The view lasts only until the next read, so the image copies it before the loop goes on.
    const Read<std::string_view> record = reader.record(n, entry.value);
    if (record.fault) return record.fault;
    image.add(record.value);
  }
  return {};
}

}  // namespace quipset::collection
