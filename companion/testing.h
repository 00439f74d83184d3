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
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion::testing {

using testsupport::bytes_of;

using testsupport::quipset_file;
using testsupport::record_text;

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
