#include "companion/grep.h"

#include <regex.h>

#include <memory>

#include "companion/byte_source.h"
#include "companion/commands.h"
#include "companion/reader.h"
#include "console/cp437.h"
#include "console/printable_name.h"

namespace quipset::companion {
namespace {

class Pattern {
 public:
  Pattern(const std::string& text, bool ignore_case) {
    int flags = REG_EXTENDED | REG_NOSUB | REG_NEWLINE | (ignore_case ? REG_ICASE : 0);
    error_ = ::regcomp(&regex_, text.c_str(), flags);
  }
  ~Pattern() {
    if (error_ == 0) ::regfree(&regex_);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Why the pattern does not compile, or empty.
  std::string problem() const {
    if (error_ == 0) return "";
    char text[256];
    ::regerror(error_, &regex_, text, sizeof text);
    return text;
  }
  bool matches(const std::string& text) const {
    return ::regexec(&regex_, text.c_str(), 0, nullptr, 0) == 0;
  }

 private:
  regex_t regex_{};
  int error_ = 0;
};

// The tagline's lines as UTF-8 text, each ended by a newline. A 0x00 byte
// is a blank on the screen and a blank here, so it cannot end the text.
std::string tagline_text(std::string_view record) {
  std::string text;
  for (std::string_view line : displayed_lines(record)) {
    text += console::cp437_to_utf8(line_text(line));
    text += '\n';
  }
  return text;
}

}  // namespace

ExitCode run_grep(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  console::FileSystem& files) {
  Reporter report(err);
  Outcome<ParsedOptions> parsed = read_options("grep", args);
  if (!parsed.ok()) {
    report.note(parsed.failure->text);
    return kTrouble;
  }
  const bool ignore_case = parsed.value.has("-i");
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.size() < 2) {
    return command_usage_error(report, "grep", "grep needs a pattern and at least one file");
  }
  Pattern pattern(operands[0], ignore_case);
  if (std::string problem = pattern.problem(); !problem.empty()) {
    report.note("grep: the pattern " + quoted_word(operands[0]) +
                " is not an extended regular expression: " + problem);
    return kTrouble;
  }
  bool matched = false, trouble = false;
  std::string record;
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
      std::string text = tagline_text(record);
      if (!pattern.matches(text)) continue;
      matched = true;
      out << name << ':' << n << ":\n" << text;
    }
  }
  if (trouble) return kTrouble;
  return matched ? kSuccess : kNegative;
}

}  // namespace quipset::companion
