// Helpers of the bootshow tests: the shared test support by short names,
// the tests' clock, and reading the attribute of a cell of a screen image.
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
#include "testsupport/screen_text.h"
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
using testsupport::read_file;
using testsupport::record_text;
using testsupport::screen_text;
using testsupport::TempDir;
using testsupport::without_trailing_blanks;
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

inline std::uint8_t attribute_at(const console::ScreenImage& screen, console::Cell cell) {
  return screen[console::offset_of(cell) + 1];
}

}  // namespace quipset::bootshow::testing
