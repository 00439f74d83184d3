#include "collection/collection_image.h"

#include <cerrno>

#include "format/crc16.h"
#include "format/layout.h"

namespace quipset::collection {

bool CollectionImage::add(std::string_view record, std::optional<std::uint16_t> crc) {
  if (starts_.size() == format::kMaxTaglines || record.size() > format::kMaxRecordLength) {
    return false;
  }
  starts_.push_back(static_cast<std::uint32_t>(records_.size()));
  crcs_.push_back(crc ? *crc : -1);
  records_ += static_cast<char>(format::kRecordMark);
  records_ += record;
  return true;
}

std::string_view CollectionImage::record(std::uint32_t number) const {
  const std::size_t end = number + 1 < starts_.size() ? starts_[number + 1] : records_.size();
  return std::string_view(records_).substr(starts_[number] + 1, end - starts_[number] - 1);
}

std::span<const std::uint8_t> CollectionImage::marked_records() const {
  return {reinterpret_cast<const std::uint8_t*>(records_.data()), records_.size()};
}

int CollectionImage::head(std::vector<std::uint8_t>& out) const {
  const std::uint32_t n = count();
  const std::uint64_t first = format::first_record_position(n);
  // The index keeps record offsets in 32 bits; the last record's is the largest.
  if (n != 0 && first + starts_.back() > 0xFFFFFFFFu) return EFBIG;
  out.assign(first, 0);
  format::Header header = header_;
  header.tagline_count = static_cast<std::uint16_t>(n);
  format::HeaderBytes bytes = format::encode_header(header);
  header.header_crc = format::header_crc(bytes);
  bytes = format::encode_header(header);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  const std::span<const std::uint8_t> records = marked_records();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t end = i + 1 < n ? starts_[i + 1] : records_.size();
    const std::span<const std::uint8_t> marked = records.subspan(starts_[i], end - starts_[i]);
    const format::IndexEntryBytes entry = format::encode_index_entry(
        {static_cast<std::uint32_t>(first + starts_[i]),
         static_cast<std::uint16_t>(marked.size() - 1),
         crcs_[i] >= 0 ? static_cast<std::uint16_t>(crcs_[i]) : format::crc16(marked)});
    std::copy(entry.begin(), entry.end(), out.begin() + format::index_entry_offset(i));
  }
  return 0;
}

CollectionMark CollectionImage::mark() const {
  std::vector<std::uint8_t> start;
  head(start);
  return mark_of(start, start.size() + records_.size());
}

int CollectionImage::write(platform::FileSystem& files, const std::string& path,
                           const std::function<int()>& before_install) const {
  std::vector<std::uint8_t> start;
  if (int error = head(start)) return error;
  platform::ReplacementFile out(files, path);
  if (int error = out.open()) return error;
  if (int error = out.write(start)) return error;
  if (int error = out.write(marked_records())) return error;
  if (int error = out.prepare()) return error;
  if (before_install) {
    if (int error = before_install()) {
      out.discard();
      return error;
    }
  }
  return out.install(platform::Durability::kReported);
}

Fault read_all_records(QuipsetReader& reader, CollectionImage& image) {
  if (Fault fault = reader.read_index()) return fault;
  image.reserve(reader.size());
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const Read<format::IndexEntry> entry = reader.entry(n);
    if (entry.fault) return entry.fault;
    const Read<std::string_view> record = reader.record(n, entry.value);
    if (record.fault) return record.fault;
    if (!image.add(record.value, entry.value.record_crc)) return {Trouble::kUnreadable, EFBIG};
  }
  return {};
}

}  // namespace quipset::collection
