#include "companion/grep.h"

#include <regex.h>

#include <memory>

#include "companion/byte_source.h"
#include "companion/reader.h"
#include "console/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

constexpr int kMatched = 0, kNoMatch = 1, kTrouble = 2;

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
    text::append_cp437_to_utf8(text, line_text(line));
    text += '\n';
  }
  return text;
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
  Pattern pattern(operands[0], ignore_case);
  if (std::string problem = pattern.problem(); !problem.empty()) {
    err << "quipset: grep: the pattern \"" << console::printable_name(operands[0])
        << "\" is not an extended regular expression: " << problem << "\n";
    return kTrouble;
  }
  bool matched = false, trouble = false;
  std::string record;
  for (std::size_t f = 1; f < operands.size(); ++f) {
    const std::string name = console::printable_name(operands[f]);
    console::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, operands[f]);
    if (!bytes.ok()) {
      err << "quipset: " << name << ": " << error_text(bytes.error) << "\n";
      trouble = true;
      continue;
    }
    QuipsetReader reader(*bytes.value);
    if (!reader.open()) {
      err << "quipset: " << name << ": " << reader.failure().reason << "\n";
      trouble = true;
      continue;
    }
    for (std::uint32_t n = 0; n < reader.count(); ++n) {
      if (!reader.record(n, reader.entry(n), record)) {
        err << "quipset: " << name << ": " << reader.failure().reason << "\n";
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
  return matched ? kMatched : kNoMatch;
}

}  // namespace quipset::companion
