#include "companion/grep.h"

#include <memory>

#include "collection/file_bytes.h"
#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/commands.h"
#include "pattern/grep_pattern.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// The letters of the options that take no value, which may stand together
// in one word ("-ic") as grep takes them.
constexpr std::string_view kFlagLetters = "ivclwx";

// The words with each "-ic" made "-i" "-c", up to "--".
std::vector<std::string> flags_apart(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  bool options = true;
  for (const std::string& word : args) {
    if (word == "--") options = false;
    const bool bundle = options && word.size() > 2 && word[0] == '-' &&
                        word.find_first_not_of(kFlagLetters, 1) == std::string::npos;
    if (!bundle) {
      words.push_back(word);
      continue;
    }
    for (std::size_t i = 1; i < word.size(); ++i) words.push_back({'-', word[i]});
  }
  return words;
}

// Whether a line of the tagline matches: each is searched apart, as grep
// searches the lines of a file.
bool tagline_matches(pattern::GrepPattern& pattern, std::string_view record) {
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
  Outcome<ParsedOptions> parsed = read_options("grep", flags_apart(args));
  if (!parsed.ok()) {
    report.note(parsed.failure->reason);
    return kTrouble;
  }
  const ParsedOptions& given = parsed.value;
  const bool invert = given.has("-v"), count = given.has("-c"), list = given.has("-l");
  const std::vector<std::string>& operands = given.operands;
  if (operands.size() < 2) {
    return command_usage_error(report, "grep", "grep needs a pattern and at least one file");
  }
  pattern::GrepPattern pattern(operands[0], {.ignore_case = given.has("-i"),
                                             .whole_words = given.has("-w"),
                                             .whole_line = given.has("-x")});
  if (!pattern.problem().empty()) {
    report.note("grep: the pattern " + quoted_word(operands[0]) +
                " is not an extended regular expression: " + pattern.problem());
    return kTrouble;
  }
  // As grep names the file before a count only when there are several.
  const bool several = operands.size() > 2;
  bool selected_any = false, trouble = false;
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
    if (!fault) fault = reader.read_index();
    if (fault) {
      report.about(operands[f], reader.describe(fault));
      trouble = true;
      continue;
    }
    std::uint32_t selected = 0;
    bool damaged = false;
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
      if (record.fault) {
        report.about(operands[f], reader.describe(record.fault));
        damaged = true;
        break;
      }
      if (tagline_matches(pattern, record.value) == invert) continue;
      ++selected;
      if (list) break;
      if (count) continue;
      text = collection::tagline_utf8(record.value, {}, /*with_author=*/false);
      out << name << ':' << n << ":\n";
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    selected_any = selected_any || selected > 0;
    trouble = trouble || damaged;
    if (list) {
      if (selected > 0) out << name << '\n';
    } else if (count && !damaged) {
      // A count short of the file's damaged records would pass for its own.
      if (several) out << name << ':';
      out << selected << '\n';
    }
  }
  if (trouble) return kTrouble;
  return selected_any ? kSuccess : kNegative;
}

}  // namespace quipset::companion
