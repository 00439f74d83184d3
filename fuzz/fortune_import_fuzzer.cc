// Any bytes as fortune files, through quipset import --fortune's importer,
// and its source through quillex as the program runs it. The source must
// always convert, into a file an outside reader finds sound, with one
// tagline per imported entry, no line over 70 and, without keep_long, none
// over 8 lines; every message must name its file and hold no control byte.
//
// The first byte chooses keep_long (bit 0) and the tagline-a-line form of
// import --lines (bit 1); the rest is one fortune file,
// or two where a 0xFF 0xFE pair splits it (the second named with a
// control byte, which messages must show escaped).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fortune/fortune_import.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/quipset_check.h"

namespace {

using namespace quipset;
using fuzz::require;

const std::string kSource = "FORTUNE.TXT";
const std::string kDestination = "FORTUNE.TAG";
constexpr std::size_t kLongestLine = 70;
constexpr std::size_t kShownLines = 8;

bool holds_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fortune::FortuneOptions options;
  options.keep_long = (data[0] & 1) != 0;
  options.lines = (data[0] & 2) != 0;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<fortune::FortuneFile> files;
  std::size_t split = rest.find("\xFF\xFE");
  if (split == std::string_view::npos) {
    files.push_back({"one", std::string(rest)});
  } else {
    files.push_back({"one", std::string(rest.substr(0, split))});
    files.push_back({"two\x1B", std::string(rest.substr(split + 2))});
  }

  const fortune::FortuneImport result = fortune::import_fortunes(files, options);
  fuzz::ProgramRun context;
  context.out = result.source;
  for (const std::string& message : result.messages) {
    context.err += message + "\n";
    require(message.starts_with("one:") || message.starts_with("two\\x1B:"),
            "a message that does not name its file", context);
    require(!holds_control(message), "a message holding a control byte", context);
  }
  require(result.source.starts_with("NONE\r\n"), "the author line is not first", context);
  if (result.taglines == 0) return 0;

  fuzz::MemoryFileSystem disk;
  disk.put(kSource, fuzz::bytes_of(result.source));
  const fuzz::ProgramRun run = fuzz::run_converter(disk, kSource);
  require(run.code == 0, "the converter refused the imported source", run);
  const testsupport::CheckedFile checked = testsupport::check_quipset(*disk.get(kDestination));
  require(checked.collection.has_value(), checked.fault, run);
  const auto& taglines = checked.collection->taglines;
  require(taglines.size() == result.taglines, "a tagline count other than the importer's", run);
  for (const std::vector<std::string>& lines : taglines) {
    require(!lines.empty(), "an empty tagline", run);
    require(options.keep_long || lines.size() <= kShownLines, "a tagline too long to show", run);
    for (const std::string& line : lines) {
      require(line.size() <= kLongestLine, "a line over 70", run);
      require(!line.starts_with("-----"), "a line that reads as a separator", run);
    }
  }
  return 0;
}
