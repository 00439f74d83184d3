#include "companion/grep.h"

#include <memory>

#include "companion/byte_source.h"
#include "companion/commands.h"
#include "companion/grep_pattern.h"
#include "companion/reader.h"
#include "console/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Whether a line of the tagline matches: each is searched apart, as grep
// searches the lines of a file.
bool tagline_matches(GrepPattern& pattern, std::string_view record) {
  if (!pattern.may_match(record)) return false;
  for (std::string_view line : displayed_lines(record)) {
    if (pattern.matches_line(line_text(line))) return true;
  }
  return false;
}

// The tagline's lines as UTF-8 text, each ended by a newline, into `text`.
// A 0x00 byte is a blank on the screen and a blank here.
void tagline_text(std::string_view record, std::string& text) {
  text.clear();
  for (std::string_view line : displayed_lines(record)) {
    text::append_cp437_to_utf8(text, line_text(line));
    text += '\n';
  }
}

}  // namespace

ExitCode run_grep(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  console::FileSystem& files) {
  Reporter report(err);
  Outcome<ParsedOptions> parsed = read_options("grep", args);
  if (!parsed.ok()) {
    report.note(parsed.failure->reason);
    return kTrouble;
  }
  const bool ignore_case = parsed.value.has("-i");
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.size() < 2) {
    return command_usage_error(report, "grep", "grep needs a pattern and at least one file");
  }
  GrepPattern pattern(operands[0], ignore_case);
  if (!pattern.problem().empty()) {
    report.note("grep: the pattern " + quoted_word(operands[0]) +
                " is not an extended regular expression: " + pattern.problem());
    return kTrouble;
  }
  bool matched = false, trouble = false;
  std::string record, text;
  for (std::size_t f = 1; f < operands.size(); ++f) {
    const std::string name = console::printable_name(operands[f]);
    console::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, operands[f]);
    if (!bytes.ok()) {
      report.about(operands[f], error_text(bytes.error));
      trouble = true;
      continue;
    }
    QuipsetReader reader(*bytes.value);
    if (!reader.open()) {
      report.about(operands[f], reader.failure().reason);
      trouble = true;
      continue;
    }
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      if (!reader.record(n, reader.entry(n), record)) {
        report.about(operands[f], reader.failure().reason);
        trouble = true;
        break;
      }
      if (!tagline_matches(pattern, record)) continue;
      matched = true;
      tagline_text(record, text);
      out << name << ':' << n << ":\n";
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
  }
  if (trouble) return kTrouble;
  return matched ? kSuccess : kNegative;
}

}  // namespace quipset::companion
