#include "collection/collection_image.h"

#include <algorithm>
#include <cerrno>

#include "format/crc16.h"
#include "format/layout.h"

namespace quipset::collection {
namespace {

// What a copy moves at a time: large enough that a run of records costs few
// system calls, small beside what a collection may take.
constexpr std::size_t kCopyBuffer = 256 * 1024;

}  // namespace

bool CollectionImage::full(std::size_t length) const {
  return records_.size() == format::kMaxTaglines || length > format::kMaxRecordLength;
}

bool CollectionImage::add(std::string_view record, std::optional<std::uint16_t> crc) {
  if (full(record.size())) return false;
  if (!crc) {
    const std::uint8_t mark = format::kRecordMark;
    crc = format::crc16(
        std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
        format::crc16(std::span(&mark, 1)));
  }
  records_.push_back({held_.size(), kHeld, static_cast<std::uint16_t>(record.size()), *crc});
  held_ += record;
  return true;
}

bool CollectionImage::add_from(ByteSource& source, std::uint64_t offset, std::uint16_t length,
                               std::uint16_t crc) {
  if (full(length)) return false;
  // The sources are few (a file each) and taken in turn: the last one is
  // the one to look for.
  std::uint32_t index = 0;
  if (!sources_.empty() && sources_.back() == &source) {
    index = static_cast<std::uint32_t>(sources_.size() - 1);
  } else {
    index = static_cast<std::uint32_t>(std::find(sources_.begin(), sources_.end(), &source) -
                                       sources_.begin());
    if (index == sources_.size()) sources_.push_back(&source);
  }
  records_.push_back({offset, index, length, crc});
  return true;
}

platform::Result<std::string_view> CollectionImage::read_record(std::uint32_t number) const {
  const Place& place = records_[number];
  if (place.source == kHeld) return {std::string_view(held_).substr(place.offset, place.length), 0};
  // Read ahead through the file of the record asked for last, as records
  // asked for one after another tend to follow each other.
  ByteSource& source = *sources_[place.source];
  if (!read_ || &read_->source() != &source) read_.emplace(source);
  return read_->read(place.offset + 1, place.length);
}

int CollectionImage::head(const std::function<int(std::span<const std::uint8_t>)>& put) const {
  const std::uint32_t n = count();
  format::Header header = header_;
  header.tagline_count = static_cast<std::uint16_t>(n);
  format::HeaderBytes bytes = format::encode_header(header);
  header.header_crc = format::header_crc(bytes);
  bytes = format::encode_header(header);
  // The index a piece at a time, so that a large one is never held whole.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
  out.resize(format::kIndexOffset, 0);
  out.reserve(std::min<std::uint64_t>(format::first_record_position(n), kPiece));
  std::uint64_t offset = format::first_record_position(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The index keeps record offsets in 32 bits.
    if (offset > 0xFFFFFFFFu) return EFBIG;
    const Place& place = records_[i];
    const format::IndexEntryBytes entry =
        format::encode_index_entry({static_cast<std::uint32_t>(offset), place.length, place.crc});
    if (out.size() + entry.size() > kPiece) {
      if (int error = put(out)) return error;
      out.clear();
    }
    out.insert(out.end(), entry.begin(), entry.end());
    offset += 1 + place.length;
  }
  return put(out);
}

int CollectionImage::each_piece(const std::function<int(std::span<const std::uint8_t>)>& put,
                                const std::function<int(std::uint32_t source, std::uint64_t offset,
                                                        std::uint64_t length)>& copy) const {
  std::vector<std::uint8_t> buffer;
  const auto flush = [&] {
    if (buffer.empty()) return 0;
    const int error = put(buffer);
    buffer.clear();
    return error;
  };
  // Until a copy is refused: then every run goes through the buffer.
  bool copying = static_cast<bool>(copy);
  for (std::size_t i = 0; i < records_.size();) {
    const Place& place = records_[i];
    if (place.source == kHeld) {
      if (buffer.capacity() == 0) buffer.reserve(kCopyBuffer);
      if (buffer.size() + 1 + place.length > kCopyBuffer) {
        if (int error = flush()) return error;
      }
      buffer.push_back(format::kRecordMark);
      buffer.insert(buffer.end(), held_.begin() + static_cast<std::ptrdiff_t>(place.offset),
                    held_.begin() + static_cast<std::ptrdiff_t>(place.offset + place.length));
      ++i;
      continue;
    }
    // The run of records that lie back to back in the same file, copied
    // as one.
    std::uint64_t end = place.offset + 1 + place.length;
    for (++i;
         i < records_.size() && records_[i].source == place.source && records_[i].offset == end;
         ++i) {
      end += 1 + records_[i].length;
    }
    if (copying) {
      if (int error = flush()) return error;
      const int error = copy(place.source, place.offset, end - place.offset);
      if (error == 0) continue;
      if (error != ByteSource::kNotCopied) return error;
      copying = false;
    }
    if (buffer.capacity() == 0) buffer.reserve(kCopyBuffer);
    for (std::uint64_t at = place.offset; at < end;) {
      if (buffer.size() == kCopyBuffer) {
        if (int error = flush()) return error;
      }
      const std::size_t room = kCopyBuffer - buffer.size();
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(room, end - at));
      const std::size_t start = buffer.size();
      buffer.resize(start + take);
      if (int error = sources_[place.source]->read_aside(at, std::span(buffer).subspan(start))) {
        return error;
      }
      at += take;
    }
  }
  return flush();
}

CollectionMark CollectionImage::mark() const {
  std::vector<std::uint8_t> start;
  head([&](std::span<const std::uint8_t> piece) {
    start.insert(start.end(), piece.begin(), piece.end());
    return 0;
  });
  std::uint64_t size = start.size();
  for (const Place& place : records_) size += 1 + place.length;
  return mark_of(start, size);
}

int CollectionImage::write(platform::FileSystem& files, const std::string& path,
                           const std::function<int()>& before_install) const {
  platform::ReplacementFile out(files, path);
  if (int error = out.open()) return error;
  if (int error = head([&](std::span<const std::uint8_t> piece) { return out.write(piece); }))
    return error;
  // Records that stay in their files are copied from them by the kernel
  // where it can, as they are byte for byte what the new file holds.
  if (int error = each_piece([&](std::span<const std::uint8_t> piece) { return out.write(piece); },
                             [&](std::uint32_t source, std::uint64_t offset, std::uint64_t length) {
                               return sources_[source]->copy_to(offset, length, out);
                             }))
    return error;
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
