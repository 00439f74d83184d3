// Taglines made from the fuzzer's bytes, written as a tagline source in
// every line-end style, converted by quillex as the program runs it, and
// read back: every record holds exactly its tagline's lines, the author
// field the author line.
//
// The bytes are read as: the author line's length and text, then steps of
// one control byte each: bits 0-1 choose a separator (0, with bits 2-3
// giving how many bytes follow its hyphens) or a tagline line (its length
// byte and text follow); bits 4-5 the line end (CR LF, LF, CR). The last
// byte left decides whether the last line gets its line end and whether a
// Ctrl-Z with bytes after it closes the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converter/exit_paths.h"
#include "fuzz/fuzz_support.h"
#include "testsupport/quipset_check.h"

namespace {

using namespace quipset;
using fuzz::require;

const std::string kSource = "ROUND.TXT";
const std::string kDestination = "ROUND.TAG";
constexpr std::string_view kSeparator = "-----";
constexpr std::size_t kLongestAuthor = 40;
constexpr std::size_t kLongestLine = 70;
constexpr std::size_t kLongestRecord = 65535;

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    std::uint8_t b = bytes_.front();
    bytes_ = bytes_.subspan(1);
    return b;
  }
  // Text a source line can hold: CR, LF and Ctrl-Z would end it.
  std::string text(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length && !empty(); ++i) {
      char c = static_cast<char>(byte());
      if (c == '\r' || c == '\n' || c == '\x1A') c = static_cast<char>(c ^ 0x40);
      text += c;
    }
    return text;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

enum class LineEnd { kCrLf, kLf, kCr, kNone };

struct SourceLine {
  std::string text;
  LineEnd end;
};

std::string_view end_bytes(LineEnd end) {
  switch (end) {
    case LineEnd::kCrLf:
      return "\r\n";
    case LineEnd::kLf:
      return "\n";
    case LineEnd::kCr:
      return "\r";
    case LineEnd::kNone:
      return "";
  }
  return "";
}

bool is_separator(std::string_view line) { return line.starts_with(kSeparator); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input({data, size});
  std::vector<SourceLine> lines;
  lines.push_back({input.text(input.byte() % (kLongestAuthor + 1)), LineEnd::kCrLf});
  while (!input.empty()) {
    const std::uint8_t control = input.byte();
    std::string text = (control & 3) == 0 ? std::string(kSeparator) + input.text((control >> 2) & 3)
                                          : input.text(input.byte() % (kLongestLine + 1));
    if ((control & 3) != 0 && is_separator(text)) text[0] = '+';
    LineEnd end = static_cast<LineEnd>(((control >> 4) & 3) % 3);
    // A lone CR and an empty line's LF would read as one CR LF.
    if (lines.back().end == LineEnd::kCr && text.empty() && end == LineEnd::kLf)
      end = LineEnd::kCrLf;
    lines.push_back({std::move(text), end});
  }
  const std::uint8_t closing = lines.size() > 1 ? static_cast<std::uint8_t>(data[size - 1]) : 0;
  if (closing & 1) lines.back().end = LineEnd::kNone;

  std::string source;
  for (const SourceLine& line : lines) {
    source += line.text;
    source += end_bytes(line.end);
  }
  if (closing & 2) source += "\x1A\r\n-----\r\nnot read\r\n";

  // What the file holds: a last line with neither text nor line end is no
  // line at all.
  if (lines.back().end == LineEnd::kNone && lines.back().text.empty()) lines.pop_back();
  std::string author = lines.empty() ? std::string() : lines.front().text;
  std::vector<std::vector<std::string>> taglines;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (is_separator(lines[i].text)) {
      taglines.emplace_back();
    } else if (!taglines.empty()) {
      taglines.back().push_back(lines[i].text);
    }
  }
  // The separator that ends the file is followed by the empty line read
  // at its end.
  if (!taglines.empty() && taglines.back().empty()) taglines.back().push_back("");

  int expected_code = converter::kConverted;
  if (author == kSeparator) {
    expected_code = converter::kSeparatorAsAuthor;
  } else if (taglines.empty()) {
    expected_code = converter::kBadSource;
  } else {
    for (const std::vector<std::string>& tagline : taglines) {
      std::size_t length = 0;
      for (const std::string& line : tagline) length += line.size() + 4;
      if (length > kLongestRecord) expected_code = converter::kLineTooLong;
    }
  }

  fuzz::MemoryFileSystem files;
  files.put(kSource, fuzz::bytes_of(source));
  const fuzz::ProgramRun run = fuzz::run_converter(files, kSource);
  require(run.code == expected_code, "not the exit code the source calls for", run);
  if (run.code != converter::kConverted) return 0;

  const testsupport::CheckedFile checked = testsupport::check_quipset(*files.get(kDestination));
  require(checked.collection.has_value(), checked.fault, run);
  std::string author_field = (" \xFE " + author).substr(0, kLongestAuthor);
  author_field.resize(43, ' ');
  require(checked.collection->author_field == author_field, "author field", run);
  require(checked.collection->taglines == taglines, "records differ from the taglines", run);
  return 0;
}
