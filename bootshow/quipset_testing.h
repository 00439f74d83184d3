// Test helpers: Quipset files built by hand, a fixed clock, and reading
// rows of a screen image.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/text_memory.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow::testing {

using testsupport::FixedClock;

// The clock of these tests: a summer morning of 1993, a millisecond further
// at each reading of the monotonic time.
inline FixedClock morning_clock() {
  return {{1993, 8, 5, 7, 5, 0, 0}, 744534300, std::chrono::milliseconds(1)};
}

// The record of a tagline: the mark, then "  " + line + CR LF per line.
inline std::string record_of(const std::vector<std::string>& lines) {
  std::string record(1, static_cast<char>(format::kRecordMark));
  for (const std::string& line : lines) {
    record += format::kLinePrefix;
    record += line;
    record += format::kLineEnd;
  }
  return record;
}

inline std::string as_string(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// A whole Quipset file as the converter lays it out. `records` are raw
// records (see record_of), so a test can store any bytes.
inline std::string make_quipset_of_records(std::string_view author,
                                           const std::vector<std::string>& records) {
  std::array<std::uint8_t, format::kBannerSize> banner{};
  format::make_banner("Test collection", "Nowhere in particular", banner);
  std::string file = as_string(format::build_header(banner, std::string(format::kAuthorPrefix) +
                                                                std::string(author),
                                                    static_cast<std::uint16_t>(records.size())));
  std::uint64_t offset = format::first_record_position(static_cast<std::uint32_t>(records.size()));
  for (const std::string& record : records) {
    format::IndexEntry entry;
    entry.record_offset = static_cast<std::uint32_t>(offset);
    entry.record_length = static_cast<std::uint16_t>(record.size() - 1);
    entry.record_crc = format::crc16(std::span(
        reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
    file += as_string(format::encode_index_entry(entry));
    offset += record.size();
  }
  for (const std::string& record : records) file += record;
  return file;
}

inline std::string make_quipset(std::string_view author,
                                const std::vector<std::vector<std::string>>& taglines) {
  std::vector<std::string> records;
  for (const auto& lines : taglines) records.push_back(record_of(lines));
  return make_quipset_of_records(author, records);
}

// Taglines "tagline 0", "tagline 1", ... of one line each.
inline std::string make_numbered_quipset(int count) {
  std::vector<std::vector<std::string>> taglines;
  for (int i = 0; i < count; ++i) taglines.push_back({"tagline " + std::to_string(i)});
  return make_quipset("Tester", taglines);
}

// Lines "line 1" to "line n".
inline std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Runs with the current directory set to `path`, restored afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& path)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(previous_); }

 private:
  std::filesystem::path previous_;
};

// Characters of a row of a screen image (0-based), as code page 437 bytes.
inline std::string row_text(const console::ScreenImage& screen, int row, int column = 0,
                            int width = console::kColumns) {
  std::string text;
  for (int c = column; c < column + width && c < console::kColumns; ++c)
    text += static_cast<char>(screen[row * console::kRowBytes + c * 2]);
  return text;
}

inline std::uint8_t attribute_at(const console::ScreenImage& screen, int row, int column) {
  return screen[row * console::kRowBytes + column * 2 + 1];
}

// Row text with trailing blanks removed.
inline std::string trimmed_row(const console::ScreenImage& screen, int row) {
  std::string text = row_text(screen, row);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace quipset::bootshow::testing
