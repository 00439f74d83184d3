/*
 * Gives one source to check and to the converter, each in a file system of its own, and aborts
 * through require when their verdicts differ. Check runs first, its findings written into a report
 * that is printed if one of its promises is broken. The converter's exit code then decides what
 * check's error count and exit code must have been.
 */
#include "fuzz/check_agreement.h"

#include <string>

#include "companion/check.h"
#include "converter/exit_paths.h"
#include "fuzz/fuzz_support.h"

namespace quipset::fuzz {
namespace {

// Every byte of a finding's text is printable: ASCII from the blank to
// '~', or part of UTF-8 above U+009F.
bool printable(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // In UTF-8 a 0xC2 byte leads U+0080 to U+00BF, and the byte after it tells the C1 controls
    // apart: C2 9B is refused, C2 A0 passes.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return false;
  }
  return true;
}

}  // namespace

bool require_check_agrees(const Bytes& source) {
  const std::string name = "QUOTES.TXT";
  MemoryFileSystem files;
  files.put(name, source);
  ProgramRun report;  // what check said, for the message of a finding
  std::uint64_t last_line = 0;
  // The callback only notes a broken promise here; the verdict waits until check returns, so that
  // the printed report holds every finding.
  bool ordered = true, well_formed = true;
  companion::SourceCheck check =
      companion::check_source(files, name, [&](const companion::SourceFinding& finding) {
        report.out += std::to_string(finding.line) + ":" + std::to_string(finding.column) +
                      (finding.error ? ": error: " : ": warning: ") + finding.text + "\n";
        // Compared before last_line moves on. Equal lines pass, since one line may have several
        // findings, and the starting 0 lets the first one through.
        ordered = ordered && finding.line >= last_line;
        last_line = finding.line;
        well_formed = well_formed && finding.line >= 1 && finding.column >= 1 &&
                      finding.column <= 256 && printable(finding.text);
      });
  report.code = check.exit_code();
  require(files.open_handles() == 0, "check left a file open", report);
  require(check.read_error == 0, "check could not read a source in memory", report);
  require(ordered, "findings out of the order of the lines", report);
  require(well_formed, "a finding outside the source or with an unprintable text", report);

  MemoryFileSystem converter_files;
  converter_files.put(name, source);
  const ProgramRun run = run_converter(converter_files, name);
  const bool refused = run.code == converter::kLineTooLong || run.code == converter::kBadSource ||
                       run.code == converter::kSeparatorAsAuthor;
  // Past this point a run that was not refused did convert, so the comparison below has just two
  // cases to tell apart.
  require(refused || run.code == converter::kConverted, "quillex ended otherwise", run);
  require((check.errors != 0) == refused,
          refused ? "quillex refused a source check found no error in"
                  : "check found an error in a source quillex converted",
          report);
  // Errors outrank warnings: a refused source with warnings as well must give 2, and warnings
  // alone give 1. Using refused for the errors is sound because the require above has just proved
  // the two equal.
  require(check.exit_code() == (refused               ? 2
                                : check.warnings != 0 ? 1
                                                      : 0),
          "check's exit code", report);
  return refused;
}

}  // namespace quipset::fuzz
