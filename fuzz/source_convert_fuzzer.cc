// Any bytes as a tagline source, through quillex as the program runs it:
// the run either fails the way a bad source fails, leaving the earlier
// Quipset file as it was, or writes a Quipset file that an outside reader
// finds sound in every byte.
#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/endings.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/quipset_check.h"

namespace {

using namespace quipset;
using fuzz::require;

const std::string kSource = "QUOTES.TXT";
const std::string kDestination = "QUOTES.TAG";
constexpr unsigned kDestinationMode = 0600;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Bytes source(data, data + size);
  const fuzz::Bytes earlier = fuzz::bytes_of("an earlier Quipset file");
  fuzz::MemoryFileSystem files;
  files.put(kSource, source);
  files.put(kDestination, earlier, kDestinationMode);

  const fuzz::ProgramRun run = fuzz::run_converter(files, kSource);
  require(files.open_handles() == 0, "a file left open", run);
  require(files.get(kSource) == source, "the source changed", run);
  // A temporary file would show up as a third name.
  require(files.names().size() == 2, "a file other than source and destination left", run);

  switch (run.code) {
    case converter::kConverted: {
      const fuzz::Bytes written = *files.get(kDestination);
      const fuzz::CheckedFile checked = fuzz::check_quipset(written);
      require(checked.collection.has_value(), checked.fault, run);
      require(files.info(kDestination).value.mode == kDestinationMode,
              "the replaced file's permission bits lost", run);
      require(run.out.find("successfully") != std::string::npos, "no success message", run);
      break;
    }
    case converter::kLineTooLong:
    case converter::kBadSource:
    case converter::kSeparatorAsAuthor:
      require(files.get(kDestination) == earlier, "a failed run changed the destination", run);
      require(!run.err.empty(), "a failure without its message", run);
      break;
    default:
      // Nothing in memory fails to open, read or write: exit code 4 here
      // means the writer met a source the scan did not see.
      fuzz::finding("an exit code no source can cause", run);
  }
  return 0;
}
