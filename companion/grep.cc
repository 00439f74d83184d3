/*
 * Searches collections for taglines with a line that matches a pattern, and writes those selected,
 * their count or the file's name. One pattern serves all the files, which are taken in the order
 * given: each is opened, its index read, then its records tested one by one. A file that fails is
 * reported and the search goes on with the next. Whether anything was selected and whether
 * anything failed are kept across the files and settle the exit code.
 */
#include "companion/grep.h"

#include <memory>

#include "collection/file_bytes.h"
#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/open_collection.h"
#include "pattern/grep_pattern.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Whether a line of the tagline matches: each is searched apart, as grep
// searches the lines of a file.
bool tagline_matches(pattern::GrepPattern& pattern, std::string_view record) {
  // A false here skips the search by line, so it must mean that no line can match; otherwise -v
  // would select a tagline that does match.
  if (!pattern.may_match(record)) return false;
  for (std::string_view line : collection::DisplayedLines(record)) {
    if (pattern.matches_line(collection::line_text(line))) return true;
  }
  // A record with no lines ends here too, so even "^$" misses it and -v selects it.
  return false;
}

}  // namespace

ExitCode grep_command(CommandContext& cx, const Command&, const Arguments& given) {
  const bool invert = given.has("-v"), count = given.has("-c"), list = given.has("-l");
  const std::vector<std::string>& operands = given.operands;
  if (operands.size() < 2) return cx.usage_error("needs a pattern and at least one file");
  pattern::GrepPattern pattern(operands[0], {.ignore_case = given.has("-i"),
                                             .whole_words = given.has("-w"),
                                             .whole_line = given.has("-x")});
  // Checked before a file is opened, so a bad pattern writes nothing to the output.
  if (!pattern.problem().empty()) {
    cx.report.note("grep: the pattern " + quoted_word(operands[0]) +
                   " is not an extended regular expression: " + pattern.problem());
    return kTrouble;
  }
  const collection::TextForm form =
      cx.raw ? collection::TextForm::kRaw : collection::TextForm::kUtf8;
  // As grep names the file before a count only when there are several.
  const bool several = operands.size() > 2;
  bool selected_any = false, trouble = false;
  std::string text;
  for (std::size_t f = 1; f < operands.size(); ++f) {
    Outcome<std::unique_ptr<OpenedCollection>> opened =
        open_collection(cx, operands[f], Reading::kWhole);
    if (!opened.ok()) {
      trouble = true;
      continue;
    }
    collection::QuipsetReader& reader = *opened.value->reader;
    const std::string name = platform::printable_name(opened.value->names.quipset);
    std::uint32_t selected = 0;
    bool damaged = false;
    if (collection::Fault fault = reader.read_index()) {
      collection_fault(cx, *opened.value, fault);
      trouble = true;
      continue;
    }
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
      if (record.fault) {
        collection_fault(cx, *opened.value, record.fault);
        damaged = true;
        break;
      }
      // Without -v this passes over a tagline that does not match (false == false), with -v one
      // that does (true == true).
      if (tagline_matches(pattern, record.value) == invert) continue;
      ++selected;
      // Tested before -c, so -l wins when both are given; records after the first one selected are
      // not read.
      if (list) break;
      if (count) continue;
      text = collection::tagline_text(record.value, {}, /*with_author=*/false, form);
      cx.out << name << ':' << n << ":\n";
      cx.out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    selected_any = selected_any || selected > 0;
    trouble = trouble || damaged;
    if (list) {
      if (selected > 0) cx.out << name << '\n';
    } else if (count && !damaged) {
      // A count short of the file's damaged records would pass for its own.
      if (several) cx.out << name << ':';
      cx.out << selected << '\n';
    }
  }
  // Trouble outranks a match: one unreadable file gives kTrouble even when taglines of another
  // were written.
  if (trouble) return kTrouble;
  return selected_any ? kSuccess : kNegative;
}

}  // namespace quipset::companion
