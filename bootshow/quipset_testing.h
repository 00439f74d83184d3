// Helpers of the bootshow tests: the shared test support by short names,
// the tests' clock, and reading rows of a screen image.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/clock.h"
#include "console/text_memory.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow::testing {

using testsupport::FixedClock;

// The clock of these tests: a summer morning of 1993, a millisecond further
// at each reading of the monotonic time.
inline FixedClock morning_clock() {
  return {{1993, 8, 5, 7, 5, 0, 0}, 744534300, std::chrono::milliseconds(1)};
}

inline std::string as_string(std::span<const std::uint8_t> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

using testsupport::numbered_lines;
using testsupport::numbered_quipset;
using testsupport::quipset_file;
using testsupport::quipset_of;
using testsupport::record_text;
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
