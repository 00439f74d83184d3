#include "companion/grep.h"

#include <array>
#include <memory>

#include "companion/byte_source.h"
#include "companion/commands.h"
#include "companion/grep_pattern.h"
#include "companion/reader.h"
#include "console/cp437.h"
#include "console/printable_name.h"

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
// A 0x00 byte is a blank on the screen and a blank here. Bytes whose glyph
// is the same byte in UTF-8 go over in runs.
void tagline_text(std::string_view record, std::string& text) {
  static const auto kSame = [] {
    std::array<bool, 256> same{};
    for (unsigned byte = 0; byte < 256; ++byte) {
      const std::string_view glyph = console::cp437_glyph_utf8(static_cast<std::uint8_t>(byte));
      same[byte] = glyph.size() == 1 && static_cast<unsigned char>(glyph[0]) == byte;
    }
    return same;
  }();
  text.clear();
  for (std::string_view line : displayed_lines(record)) {
    line = line_text(line);
    for (std::size_t from = 0; from < line.size();) {
      std::size_t to = from;
      while (to < line.size() && kSame[static_cast<unsigned char>(line[to])]) ++to;
      text.append(line, from, to - from);
      if (to < line.size())
        text += console::cp437_glyph_utf8(static_cast<std::uint8_t>(line[to++]));
      from = to;
    }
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
