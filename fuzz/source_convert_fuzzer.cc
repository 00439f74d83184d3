// Any bytes as a tagline source, through quillex as the program runs it.
// The run must end as the source's own rules say it ends, worked out here
// apart from the program: with the failure's exit code, the earlier Quipset
// file left as it was, or with a Quipset file that an outside reader finds
// sound in every byte and that holds exactly the source's taglines.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection_lock.h"
#include "converter/exit_paths.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/quipset_check.h"

namespace {

using namespace quipset;
using fuzz::require;

const std::string kSource = "QUOTES.TXT";
const std::string kDestination = "QUOTES.TAG";
constexpr unsigned kDestinationMode = 0600;

constexpr std::string_view kSeparator = "-----";
constexpr std::size_t kKeptLineBytes = 255;
constexpr std::size_t kLongestAuthor = 40;
constexpr std::size_t kLongestLine = 70;
constexpr std::size_t kLongestRecord = 65535;
constexpr std::size_t kMostTaglines = 65535;

// The lines of a source: a line ends at a CR (and an LF right after it) or
// a lone LF, the first Ctrl-Z ends the file, a line keeps its first 255
// bytes. Text after the last line end is a line; a line end at the very
// end of the file starts none.
std::vector<std::string> source_lines(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), 0x1A);
  std::vector<std::string> lines;
  auto at = bytes.begin();
  do {
    std::string line;
    for (; at != end && *at != '\r' && *at != '\n'; ++at)
      if (line.size() < kKeptLineBytes) line += static_cast<char>(*at);
    if (at != end && *at++ == '\r' && at != end && *at == '\n') ++at;
    lines.push_back(std::move(line));
  } while (at != end);
  return lines;
}

struct Outcome {
  int code = converter::kConverted;
  std::string author;
  std::vector<std::vector<std::string>> taglines;
};

Outcome failure(int code) {
  Outcome outcome;
  outcome.code = code;
  return outcome;
}

// How a conversion of `bytes` must end, line by line as the scan meets
// them.
Outcome expected_outcome(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return failure(converter::kBadSource);
  const std::vector<std::string> lines = source_lines(bytes);
  Outcome outcome;
  outcome.author = lines.front();
  if (outcome.author == kSeparator) return failure(converter::kSeparatorAsAuthor);
  if (outcome.author.size() > kLongestAuthor) return failure(converter::kLineTooLong);
  std::size_t record_length = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with(kSeparator)) {
      if (outcome.taglines.size() == kMostTaglines) return failure(converter::kBadSource);
      outcome.taglines.emplace_back();
      record_length = 0;
      continue;
    }
    if (line.size() > kLongestLine) return failure(converter::kLineTooLong);
    if (outcome.taglines.empty()) continue;  // before the first separator: not stored
    record_length += line.size() + 4;
    if (record_length > kLongestRecord) return failure(converter::kLineTooLong);
    outcome.taglines.back().push_back(line);
  }
  if (outcome.taglines.empty()) return failure(converter::kBadSource);
  // A separator that ends the file is followed by the empty line read at
  // its end.
  if (outcome.taglines.back().empty()) outcome.taglines.back().push_back("");
  return outcome;
}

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
  const Outcome expected = expected_outcome(source);
  require(run.code == expected.code, "not the exit code the source calls for", run);
  // The earlier file is no collection: a run that replaces it keeps it
  // beside the new one. A temporary file would show up as one more name.
  const bool kept = run.code == converter::kConverted;
  // The collection's lock file is made as the writer starts.
  std::vector<std::string> names = files.names();
  std::erase(names, std::string(collection::kLockFileName));
  require(names.size() == (kept ? 3u : 2u),
          "a file other than source, destination and the one kept left", run);
  if (kept) require(files.get(kDestination + "~") == earlier, "the earlier file not kept", run);
  if (run.code != converter::kConverted) {
    require(files.get(kDestination) == earlier, "a failed run changed the destination", run);
    require(!run.err.empty(), "a failure without its message", run);
    return 0;
  }
  const testsupport::CheckedFile checked = testsupport::check_quipset(*files.get(kDestination));
  require(checked.collection.has_value(), checked.fault, run);
  std::string author_field = (" \xFE " + expected.author).substr(0, kLongestAuthor);
  author_field.resize(43, ' ');
  require(checked.collection->author_field == author_field, "author field", run);
  require(checked.collection->taglines == expected.taglines, "records differ from the source", run);
  require(files.info(kDestination).value.mode == kDestinationMode,
          "the replaced file's permission bits lost", run);
  require(run.out.find("successfully") != std::string::npos, "no success message", run);
  return 0;
}
