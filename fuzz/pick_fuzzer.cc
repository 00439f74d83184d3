// Any bytes as a Quipset file, with any pointer file, through quipset pick
// in both methods. The input is split as the displayer's target splits it,
// so each corpus serves the other:
//
//   byte 0     bit 0 random method, bit 1 a pointer file, bit 2 a second
//              piece (with the random method, a second collection drawn
//              from with the first), bit 3 --no-author, bit 4 --max-chars
//              (byte 2), bit 5 --equal
//   byte 1     --max-lines, 0 to 15 (its low four bits)
//   byte 2     --max-chars, with bit 4
//   byte 3     unused
//   then       for the pointer file and the skipped piece, each if present:
//              a length byte and that many bytes
//   the rest   the Quipset file
//
// pick must end with 0, 1 or 2, write nothing but printable UTF-8 lines,
// leave no file open and no temporary file behind, and leave the pointer
// file as it was or holding the number of a tagline of the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "collection/collection_lock.h"
#include "companion/run.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace quipset;
using fuzz::Bytes;
using fuzz::InputSplitter;
using fuzz::require;

const std::string kQuipset = "Q.TAG";
const std::string kPointer = "Q.POI";
const std::string kSecond = "P.TAG";

// Lines of UTF-8 with no control character: no C0 byte but the newline
// that ends each line, no DEL, no C1 control (U+0080 to U+009F).
bool printable_lines(const std::string& text) {
  if (!text.empty() && text.back() != '\n') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) return false;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

unsigned tagline_count(const Bytes& file) {
  return file.size() < 189 ? 0 : file[187] | file[188] << 8;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  InputSplitter input(std::span(data, size));
  const std::uint8_t flags = input.byte();
  const unsigned max_lines = input.byte() & 15;
  const unsigned max_chars = input.byte();
  input.byte();
  const bool cyclic = (flags & 1) == 0;
  std::optional<Bytes> pointer, second;
  if (flags & 2) pointer = input.piece(input.byte());
  if (flags & 4) second = input.piece(input.byte());
  if (cyclic) second.reset();
  const Bytes quipset = input.rest();

  fuzz::MemoryFileSystem files;
  files.put(kQuipset, quipset);
  if (pointer) files.put(kPointer, *pointer);
  if (second) files.put(kSecond, *second);
  std::vector<std::string> args{"pick"};
  if (flags & 8) args.push_back("--no-author");
  if (flags & 16) args.insert(args.end(), {"--max-chars", std::to_string(max_chars)});
  if (flags & 32) args.push_back("--equal");
  args.insert(args.end(), {"--max-lines", std::to_string(max_lines), kQuipset});
  if (second) args.push_back(kSecond);
  args.push_back(cyclic ? "c" : "r");

  std::ostringstream out, err;
  fuzz::ProgramRun run;
  run.code = companion::run_quipset(args, out, err, files, false);
  run.out = out.str();
  run.err = err.str();

  require(run.code == 0 || run.code == 1 || run.code == 2, "an exit code pick does not have", run);
  require(files.open_handles() == 0, "a file left open", run);
  require(files.get(kQuipset) == quipset, "the collection changed", run);
  require(!second || files.get(kSecond) == second, "the second collection changed", run);
  require(printable_lines(run.out), "output that is not printable UTF-8 lines", run);
  // An empty tagline of an author NONE is a tagline of no lines: exit 0, nothing written.
  require(run.code == 0 || run.out.empty(), "output without a tagline", run);
  require(run.code == 0 || !run.err.empty(), "a failure without its message", run);
  const std::optional<Bytes> after = files.get(kPointer);
  // A cyclic pick locks the collection through a lock file, empty, kept.
  const std::optional<Bytes> lock = files.get(std::string(collection::kLockFileName));
  require(!lock || (cyclic && lock->empty()), "a lock file that is not an empty one", run);
  require(files.names().size() == 1u + (after ? 1u : 0u) + (second ? 1u : 0u) + (lock ? 1u : 0u),
          "a file left beside the collections, the pointer file and the lock", run);
  if (!cyclic || run.code != 0) {
    require(after == pointer, "the pointer file changed without a cyclic pick", run);
  } else {
    auto digit = [](std::uint8_t c) { return c >= '0' && c <= '9'; };
    require(after && after->size() == 5 && std::all_of(after->begin(), after->end(), digit),
            "a pointer file that is not five digits", run);
    const unsigned number = std::stoul(std::string(after->begin(), after->end()));
    require(number < tagline_count(quipset), "a pointer past the last tagline", run);
  }
  return 0;
}
