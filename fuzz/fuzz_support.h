// What the fuzz targets share: the programs run headless in memory with a
// fixed clock, and a broken promise reported as a crash, which is what
// libFuzzer and the replay test both notice.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fixed_clock.h"
#include "testsupport/memory_file_system.h"

namespace quipset::fuzz {

using testsupport::Bytes;
using testsupport::MemoryFileSystem;

// The clock of every run: a summer morning of 1993, a millisecond further at
// each reading of the monotonic time.
inline testsupport::FixedClock fixed_clock() {
  return {{1993, 7, 29, 8, 30, 15, 0}, 743934615, std::chrono::milliseconds(1)};
}

struct ProgramRun {
  int code = -1;
  std::string out;
  std::string err;
};

// The runs check, as every target wants, that they leave no temporary file
// and no file open.

// quillex with the one argument, on a headless Pc.
ProgramRun run_converter(MemoryFileSystem& files, const std::string& argument);

// dawnlit with `args`, on a headless Pc whose key wait meets the end of
// its input at once.
ProgramRun run_displayer(MemoryFileSystem& files, const std::vector<std::string>& args,
                         console::Clock& clock);

// Prints what was broken, with the run's output, and aborts.
[[noreturn]] void finding(std::string_view what, const ProgramRun& run);
inline void require(bool holds, std::string_view what, const ProgramRun& run) {
  if (!holds) finding(what, run);
}

inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A fuzz input taken apart front to back: a byte, a piece of some length,
// the rest. Past the end every byte is 0 and every piece empty.
class InputSplitter {
 public:
  explicit InputSplitter(std::span<const std::uint8_t> input) : input_(input) {}
  std::uint8_t byte() {
    if (input_.empty()) return 0;
    std::uint8_t b = input_.front();
    input_ = input_.subspan(1);
    return b;
  }
  Bytes piece(std::size_t length) {
    length = std::min(length, input_.size());
    Bytes bytes(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(length));
    input_ = input_.subspan(length);
    return bytes;
  }
  Bytes rest() { return piece(input_.size()); }

 private:
  std::span<const std::uint8_t> input_;
};

}  // namespace quipset::fuzz
