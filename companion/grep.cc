#include "companion/grep.h"

#include <array>
#include <memory>

#include "collection/file_bytes.h"
#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/grep_pattern.h"
#include "console/printable_name.h"

namespace quipset::companion {
namespace {

constexpr int kMatched = 0, kNoMatch = 1, kTrouble = 2;

// Whether a line of the tagline matches: each is searched apart, as grep
// searches the lines of a file.
bool tagline_matches(GrepPattern& pattern, std::string_view record) {
  if (!pattern.may_match(record)) return false;
  for (std::string_view line : collection::DisplayedLines(record)) {
    if (pattern.matches_line(collection::line_text(line))) return true;
  }
  return false;
}

}  // namespace

int run_grep(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             console::FileSystem& files) {
  bool ignore_case = false;
  std::vector<std::string> operands;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-i") {
      ignore_case = true;
    } else {
      err << "quipset: grep has no option \"" << console::printable_name(arg) << "\"\n";
      return kTrouble;
    }
  }
  if (operands.size() < 2) {
    err << "quipset: grep needs a pattern and at least one file\n"
        << "Usage: quipset grep [-i] PATTERN FILE.TAG...\n";
    return kTrouble;
  }
  GrepPattern pattern(operands[0], ignore_case);
  if (!pattern.problem().empty()) {
    err << "quipset: grep: the pattern \"" << console::printable_name(operands[0])
        << "\" is not an extended regular expression: " << pattern.problem() << "\n";
    return kTrouble;
  }
  bool matched = false, trouble = false;
  std::string text;
  for (std::size_t f = 1; f < operands.size(); ++f) {
    const std::string name = console::printable_name(operands[f]);
    console::Result<std::unique_ptr<collection::FileBytes>> bytes =
        collection::FileBytes::open(files, operands[f]);
    if (!bytes.ok()) {
      err << "quipset: " << name << ": " << collection::error_text(bytes.error) << "\n";
      trouble = true;
      continue;
    }
    collection::QuipsetReader reader(*bytes.value);
    collection::Fault fault = reader.open();
    if (!fault) fault = reader.read_index();
    if (fault) {
      err << "quipset: " << name << ": " << reader.describe(fault) << "\n";
      trouble = true;
      continue;
    }
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
      if (record.fault) {
        err << "quipset: " << name << ": " << reader.describe(record.fault) << "\n";
        trouble = true;
        break;
      }
      if (!tagline_matches(pattern, record.value)) continue;
      matched = true;
      text = collection::tagline_utf8(record.value, {}, /*with_author=*/false);
      out << name << ':' << n << ":\n";
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  if (trouble) return kTrouble;
  return matched ? kMatched : kNoMatch;
}

}  // namespace quipset::companion
