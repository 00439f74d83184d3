// Helpers for the companion's tests: Quipset files built in memory with the
// format library, and a temporary directory for the tests that run programs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion::testing {

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A record's bytes after its mark, in the converter's form.
inline std::string stored(const std::vector<std::string>& lines) {
  std::string record;
  for (const std::string& line : lines) record += "  " + line + "\r\n";
  return record;
}

// A Quipset file as the converter lays it out: the header for `signature`
// (the author field's text, " \xFE " and the author's line), the index, and
// each record (the bytes after its mark) back to back.
inline std::string quipset_file(std::string_view signature,
                                const std::vector<std::string>& records) {
  std::array<std::uint8_t, format::kBannerSize> banner;
  if (!format::make_banner("A test collection", "Made by the tests", banner)) {
    throw std::logic_error("banner too long");
  }
  format::HeaderBytes header =
      format::build_header(banner, signature, static_cast<std::uint16_t>(records.size()));
  std::string file(reinterpret_cast<const char*>(header.data()), header.size());
  std::string index, body;
  std::uint64_t offset = format::first_record_position(static_cast<std::uint32_t>(records.size()));
  for (const std::string& record : records) {
    std::string marked = std::string(1, static_cast<char>(format::kRecordMark)) + record;
    format::IndexEntry entry{static_cast<std::uint32_t>(offset),
                             static_cast<std::uint16_t>(record.size()),
                             format::crc16(bytes_of(marked))};
    format::IndexEntryBytes raw = format::encode_index_entry(entry);
    index.append(reinterpret_cast<const char*>(raw.data()), raw.size());
    body += marked;
    offset += marked.size();
  }
  return file + index + body;
}

// The index entry of tagline n (counted from 0) inside a file's bytes.
inline format::IndexEntry entry_of(const std::string& file, std::uint32_t n) {
  format::IndexEntryBytes raw;
  std::copy_n(file.begin() + format::index_entry_position(n + 1), raw.size(), raw.begin());
  return format::decode_index_entry(raw);
}

inline void set_entry(std::string& file, std::uint32_t n, const format::IndexEntry& entry) {
  format::IndexEntryBytes raw = format::encode_index_entry(entry);
  std::copy(raw.begin(), raw.end(), file.begin() + format::index_entry_position(n + 1));
}

// Recomputes the header CRC, so a test can change one header field alone.
inline void reseal_header(std::string& file) {
  std::uint16_t crc = format::crc16(bytes_of(file).first(format::kHeaderCrcOffset));
  format::store_u16(reinterpret_cast<std::uint8_t*>(file.data()) + format::kHeaderCrcOffset, crc);
}

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

}  // namespace quipset::companion::testing
