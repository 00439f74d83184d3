/*
 * Assembles a collection file as one string: header, index, then records. The builders that take
 * taglines turn their lines into record texts and hand these to quipset_file, which works out each
 * entry's offset, size and CRC. Other functions work on a finished file's bytes, reading or
 * overwriting one index entry or renewing the header's CRC.
 */
#include "testsupport/quipset_builder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {
std::string record_text(const std::vector<std::string>& lines) {
  std::string record;
  for (const std::string& line : lines) {
    record += format::kLinePrefix;
    record += line;
    record += format::kLineEnd;
  }
  return record;
}

std::string quipset_file(std::string_view signature, const std::vector<std::string>& records) {
  std::array<std::uint8_t, format::kBannerSize> banner{};
  if (!format::make_banner("A test collection", "Made by the tests", banner)) {
    throw std::logic_error("banner too long");
  }
  format::HeaderBytes header =
      format::build_header(banner, signature, static_cast<std::uint16_t>(records.size()));
  std::string file(reinterpret_cast<const char*>(header.data()), header.size());
  std::string body;
  // The index takes one entry per record, so the count alone fixes where the first record starts,
  // before any entry is written.
  std::uint64_t offset = format::first_record_position(static_cast<std::uint32_t>(records.size()));
  for (const std::string& record : records) {
    const std::string marked = static_cast<char>(format::kRecordMark) + record;
    // The size leaves out the mark, but the CRC covers it. The record of "tagline 0" is 2 + 9 + 2
    // = 13 bytes: its entry says 13, and the next record starts 14 bytes on.
    format::IndexEntry entry{static_cast<std::uint32_t>(offset),
                             static_cast<std::uint16_t>(record.size()),
                             format::crc16(bytes_of(marked))};
    format::IndexEntryBytes raw = format::encode_index_entry(entry);
    file.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    body += marked;
    offset += marked.size();
  }
  return file + body;
}

std::string quipset_of(std::string_view author,
                       const std::vector<std::vector<std::string>>& taglines) {
  std::vector<std::string> records;
  for (const auto& lines : taglines) records.push_back(record_text(lines));
  return quipset_file(std::string(format::kAuthorPrefix) + std::string(author), records);
}

std::string numbered_quipset(int count) {
  std::vector<std::vector<std::string>> taglines;
  for (int i = 0; i < count; ++i) taglines.push_back({"tagline " + std::to_string(i)});
  return quipset_of("Tester", taglines);
}

std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

// Nothing checks n: the file must be long enough to hold that entry.
format::IndexEntry entry_of(const std::string& file, std::uint32_t n) {
  format::IndexEntryBytes raw;
  std::copy_n(file.begin() + format::index_entry_offset(n), raw.size(), raw.begin());
  return format::decode_index_entry(raw);
}

// The record itself stays as it is, so an entry can be made to disagree with it.
void set_entry(std::string& file, std::uint32_t n, const format::IndexEntry& entry) {
  format::IndexEntryBytes raw = format::encode_index_entry(entry);
  std::copy(raw.begin(), raw.end(), file.begin() + format::index_entry_offset(n));
}

void reseal_header(std::string& file) {
  // The CRC covers only the bytes before its own field, so a changed index entry needs no
  // resealing.
  std::uint16_t crc = format::crc16(bytes_of(file).first(format::kHeaderCrcOffset));
  format::store_u16(reinterpret_cast<std::uint8_t*>(file.data()) + format::kHeaderCrcOffset, crc);
}

}  // namespace quipset::testsupport
