#include "collection/quipset_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace quipset::collection {

Fault QuipsetReader::open() { return header_fault_ = judge_header(); }

Fault QuipsetReader::judge_header() {
  header_held_ = static_cast<std::size_t>(std::min<std::uint64_t>(bytes_.size(), raw_.size()));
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
  return std::equal(format::kSignature.begin(), format::kSignature.end(),
                    raw_.begin() + format::kSignatureOffset,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Fault QuipsetReader::read_index() {
  if (!index_.empty()) return {};
  index_.resize(std::size_t{header_.tagline_count} * format::kIndexEntrySize);
  held_ = {};
  if (int error = bytes_.read_at(format::kIndexOffset, index_)) {
    index_.clear();
    return {Trouble::kUnreadable, error};
  }
  return {};
}

Fault QuipsetReader::check_records_inside() {
  // The entries a piece at a time: the index is never held whole unless it
  // was read before.
  constexpr std::uint32_t kPiece = 4096;
  std::vector<std::uint8_t> piece;
  for (std::uint32_t first = 0; first < count(); first += kPiece) {
    const std::uint32_t entries = std::min<std::uint32_t>(kPiece, count() - first);
    std::span<const std::uint8_t> raw;
    if (!index_.empty()) {
      raw = std::span(index_).subspan(std::size_t{first} * format::kIndexEntrySize);
    } else {
      piece.resize(std::size_t{entries} * format::kIndexEntrySize);
      held_ = {};
      if (int error = bytes_.read_at(format::index_entry_offset(first), piece)) {
        return {Trouble::kUnreadable, error};
      }
      raw = piece;
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
      const format::IndexEntry entry = format::decode_index_entry(
          raw.subspan(std::size_t{i} * format::kIndexEntrySize).first<format::kIndexEntrySize>());
      if (std::uint64_t{entry.record_offset} + 1 + entry.record_length > bytes_.size()) {
        return {Trouble::kRecordPastEnd, 0, first + i};
      }
    }
  }
  return {};
}

Read<format::IndexEntry> QuipsetReader::entry(std::uint32_t number) {
  if (!index_.empty()) {
    auto raw = std::span(index_)
                   .subspan(std::size_t{number} * format::kIndexEntrySize)
                   .first<format::kIndexEntrySize>();
    return {format::decode_index_entry(raw), {}};
  }
  format::IndexEntryBytes raw;
  held_ = {};
  if (int error = bytes_.read_at(format::index_entry_offset(number), raw)) {
    return {{}, {Trouble::kUnreadable, error}};
  }
  return {format::decode_index_entry(raw), {}};
}

Read<std::string_view> QuipsetReader::record(std::uint32_t number,
                                             const format::IndexEntry& entry) {
  const std::uint64_t start = std::uint64_t{entry.record_offset} + 1;
  if (start + entry.record_length > bytes_.size()) {
    return {{}, {Trouble::kRecordPastEnd, 0, number}};
  }
  return bytes_at(start, entry.record_length);
}

Read<std::string_view> QuipsetReader::bytes_at(std::uint64_t offset, std::size_t length) {
  if (offset >= held_offset_ && offset - held_offset_ <= held_.size() &&
      length <= held_.size() - (offset - held_offset_)) {
    return {held_.substr(static_cast<std::size_t>(offset - held_offset_), length), {}};
  }
  // As much as a view holds, for the records after this one.
  const std::size_t ahead = static_cast<std::size_t>(
      std::min<std::uint64_t>(ByteSource::kLongestView, bytes_.size() - offset));
  platform::Result<std::string_view> bytes = bytes_.view(offset, std::max(length, ahead));
  held_ = {};
  if (!bytes.ok()) return {{}, {Trouble::kUnreadable, bytes.error}};
  held_ = bytes.value;
  held_offset_ = offset;
  return {held_.substr(0, length), {}};
}

Read<std::string_view> QuipsetReader::marked_record(const format::IndexEntry& entry) {
  return bytes_at(entry.record_offset, std::size_t{entry.record_length} + 1);
}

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
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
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
