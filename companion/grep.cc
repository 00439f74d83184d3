/*
 * Prints the taglines of the given files that match a pattern, each under its file name and
 * number. The pattern is compiled once, before any file is opened, and then tried on the records
 * of one file after another in their stored order. A fault in one file is reported and the next
 * file is still searched; the exit code is settled at the end.
 */
#include "companion/grep.h"

#include <memory>

#include "collection/file_bytes.h"
#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/commands.h"
#include "companion/grep_pattern.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Whether a line of the tagline matches: each is searched apart, as grep
// searches the lines of a file.
bool tagline_matches(GrepPattern& pattern, std::string_view record) {
  // Asked of the whole record before it is split into lines, so that most of the work is spared
  // where the answer is no. A no is final, so it may only be given when no line can match.
  if (!pattern.may_match(record)) return false;
  for (std::string_view line : collection::DisplayedLines(record)) {
    if (pattern.matches_line(collection::line_text(line))) return true;
  }
  return false;
}

}  // namespace

ExitCode run_grep(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  platform::FileSystem& files) {
  Reporter report(err);
  Outcome<ParsedOptions> parsed = read_options("grep", args);
  if (!parsed.ok()) {
    report.note(parsed.failure->reason);
    return kTrouble;
  }
  const bool ignore_case = parsed.value.has("-i");
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.size() < 2) {
    // The first operand is the pattern, so a single operand means that no file was named.
    return command_usage_error(report, "grep", "grep needs a pattern and at least one file");
  }
  GrepPattern pattern(operands[0], ignore_case);
  if (!pattern.problem().empty()) {
    report.note("grep: the pattern " + quoted_word(operands[0]) +
                " is not an extended regular expression: " + pattern.problem());
    return kTrouble;
  }
  // Kept apart because both can happen in one run: taglines already printed stay printed, but
  // trouble decides the exit code.
  bool matched = false, trouble = false;
  std::string text;
  for (std::size_t f = 1; f < operands.size(); ++f) {
    const std::string name = platform::printable_name(operands[f]);
    platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
        collection::FileBytes::open(files, operands[f]);
    if (!bytes.ok()) {
      report.about(operands[f], collection::error_text(bytes.error));
      trouble = true;
      continue;
    }
    collection::QuipsetReader reader(*bytes.value);
    collection::Fault fault = reader.open();
    // The index is read only when opening found no fault, so the first fault is the one described.
    if (!fault) fault = reader.read_index();
    if (fault) {
      report.about(operands[f], reader.describe(fault));
      trouble = true;
      continue;
    }
    // Numbers start at 0, in the output too.
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
      if (record.fault) {
        report.about(operands[f], reader.describe(record.fault));
        trouble = true;
        // Ends the search of this file only; the loop over the operands goes on.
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
  return matched ? kSuccess : kNegative;
}

}  // namespace quipset::companion
