// Any bytes as a Quipset file, with any pointer file and usage log, through
// dawnlit as the program runs it, in both methods. The input is split:
//
//   byte 0     bit 0 random method, bit 1 a pointer file, bit 2 a usage
//              log, bit 3 the method in lower case, bit 4 the argument
//              with its ".TAG"
//   bytes 1-2  the calendar seconds that seed the random draw
//   byte 3     the hour of the run
//   then       for the pointer file and the usage log, each if present: a
//              length byte and that many bytes
//   the rest   the Quipset file
//
// A damaged file must end on one of the displayer's paths, read nothing
// outside the file or its buffers, and leave the state files either as
// they were or wholly rewritten.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bootshow/messages.h"
#include "bootshow/run.h"
#include "collection/collection_lock.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace quipset;
using fuzz::Bytes;
using fuzz::InputSplitter;
using fuzz::require;

const std::string kQuipset = "Q.TAG";
const std::string kPointer = "Q.POI";
const std::string kLog = "BOOT.LOG";
constexpr std::string_view kSignature{"Quillex v0.02\xE1", 14};

bool has_signature(const Bytes& file) {
  return file.size() >= 2 + kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), file.begin() + 2,
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The count as far as the file holds its two bytes.
unsigned tagline_count(const Bytes& file) {
  unsigned low = file.size() > 187 ? file[187] : 0;
  unsigned high = file.size() > 188 ? file[188] : 0;
  return low | (high << 8);
}

// Whether the file holds the header and the whole index entry of tagline
// `number`: one it does not hold is never shown.
bool holds_entry(const Bytes& file, unsigned number) {
  return file.size() >= 192 + 8 * (std::uint64_t{number} + 1);
}

// Whether the file holds the header and the whole index.
bool holds_index(const Bytes& file, unsigned count) {
  return file.size() >= 192 + 8 * std::uint64_t{count};
}

// Where tagline `number`'s record starts after its mark, and its length, as
// far as the file holds the entry's bytes.
struct RecordPlace {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

RecordPlace record_place(const Bytes& file, unsigned number) {
  std::uint8_t entry[8] = {};
  for (std::size_t i = 0; i < 8; ++i) {
    const std::uint64_t at = 192 + 8 * std::uint64_t{number} + i;
    if (at < file.size()) entry[i] = file[at];
  }
  return {1 + (entry[0] | (entry[1] << 8) | (entry[2] << 16) | (std::uint64_t{entry[3]} << 24)),
          static_cast<std::uint64_t>(entry[4] | (entry[5] << 8))};
}

// Whether the file holds all of tagline `number`'s record: one it cuts short
// is never shown.
bool holds_record(const Bytes& file, unsigned number) {
  const RecordPlace place = record_place(file, number);
  return place.start + place.length <= file.size();
}

// Whether some tagline's record runs past the end of the file: the random
// method may have drawn that one.
bool some_record_cut(const Bytes& file, unsigned count) {
  for (unsigned number = 0; number < count; ++number)
    if (!holds_record(file, number)) return true;
  return false;
}

bool is_five_digits(const Bytes& bytes) {
  const auto digit = [](std::uint8_t b) { return b >= '0' && b <= '9'; };
  return bytes.size() == 5 && std::all_of(bytes.begin(), bytes.end(), digit);
}

// The line ends among the bytes of tagline `number`'s record that the file
// holds: nine of them do not fit the screen.
std::size_t line_ends_in_record(const Bytes& file, unsigned number) {
  const auto [start, length] = record_place(file, number);
  if (start >= file.size()) return 0;
  const std::uint64_t end = std::min<std::uint64_t>(start + length, file.size());
  const auto first = file.begin() + static_cast<std::ptrdiff_t>(start);
  const auto last = file.begin() + static_cast<std::ptrdiff_t>(end);
  return static_cast<std::size_t>(std::count(first, last, '\n'));
}

unsigned number_of(const Bytes& digits) {
  unsigned n = 0;
  for (std::uint8_t d : digits) n = n * 10 + (d - '0');
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputSplitter input({data, size});
  const std::uint8_t flags = input.byte();
  const bool random = flags & 1;
  testsupport::FixedClock clock = fuzz::fixed_clock();
  clock.seconds = input.byte() | (input.byte() << 8);
  clock.time.hour = input.byte() % 24;
  std::optional<Bytes> pointer, log;
  if (flags & 2) pointer = input.piece(input.byte());
  if (flags & 4) log = input.piece(input.byte());
  const Bytes quipset = input.rest();

  fuzz::MemoryFileSystem files;
  files.put(kQuipset, quipset);
  if (pointer) files.put(kPointer, *pointer);
  if (log) files.put(kLog, *log);
  std::string method = random ? "R" : "C";
  if (flags & 8) method = random ? "r" : "c";
  const fuzz::ProgramRun run =
      fuzz::run_displayer(files, {(flags & 16) ? kQuipset : "Q", method}, clock);

  require(files.open_handles() == 0, "a file left open", run);
  require(files.get(kQuipset) == quipset, "the Quipset file changed", run);
  // The cyclic method locks the collection through a lock file, empty,
  // kept, once the run goes on to the screen.
  const std::optional<Bytes> lock = files.get(std::string(collection::kLockFileName));
  require(!lock || (!random && lock->empty()), "a lock file that is not an empty one", run);

  const unsigned count = tagline_count(quipset);
  const bool valid = has_signature(quipset) && count > 0;
  switch (run.code) {
    case bootshow::kExitKeyPressed:
    case bootshow::kExitUsage: {
      require(valid, "an invalid file shown", run);
      require(holds_index(quipset, count), "a file cut in its index shown", run);
      if (run.code == bootshow::kExitUsage)
        require(run.out.ends_with(bootshow::kTooBigMessage), "exit code 1 without its message",
                run);
      require(files.names().size() == (random && !pointer ? 2u : 3u) + (lock ? 1u : 0u),
              "a file left besides the state files", run);
      char record[] = "29-07-1993\xFEhh:30";
      record[11] = static_cast<char>('0' + clock.time.hour / 10);
      record[12] = static_cast<char>('0' + clock.time.hour % 10);
      require(files.get(kLog) == fuzz::bytes_of(record), "usage log not the run's", run);
      const std::optional<Bytes> saved = files.get(kPointer);
      if (random) {
        require(saved == pointer, "the random method changed the pointer file", run);
      } else {
        require(saved && is_five_digits(*saved), "pointer file not five digits", run);
        require(number_of(*saved) < count, "pointer past the last tagline", run);
        require(holds_entry(quipset, number_of(*saved)), "a tagline shown without its entry", run);
        require(holds_record(quipset, number_of(*saved)), "a tagline shown without its record",
                run);
        if (!pointer) require(number_of(*saved) == 0, "a first cyclic run not at tagline 0", run);
        require((run.code == bootshow::kExitUsage) ==
                    (line_ends_in_record(quipset, number_of(*saved)) >= 9),
                "the too-big path not taken as the record's lines call for", run);
      }
      break;
    }
    case bootshow::kExitInvalidQuipset:
      require(!valid || !holds_index(quipset, count) || some_record_cut(quipset, count),
              "a valid file refused", run);
      require(files.names().size() == 1u + bool(pointer) + bool(log) && !lock,
              "a file left besides the state files", run);
      require(files.get(kPointer) == pointer && files.get(kLog) == log,
              "an invalid file touched the state files", run);
      break;
    default:
      // Nothing in memory fails to write: exit code 3 cannot happen here.
      fuzz::finding("an exit code no file can cause", run);
  }
  return 0;
}
