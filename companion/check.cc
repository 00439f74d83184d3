/*
 * Turns what SourceRules finds while a SourceReader walks a tagline source into worded errors and
 * warnings, and prints them with a summary for each source. check_source handles one source:
 * read_source feeds a CheckReport, which counts each finding, words it through message() and holds
 * it until its line is complete, so that a line's findings go out by column. The findings of the
 * last line leave only at the flush after reading. run_check prints on `out`, names unreadable
 * sources on `err` and keeps the worst exit code.
 */
#include "companion/check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <string_view>

#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/source_findings.h"
#include "collection/source_reader.h"
#include "collection/source_rules.h"
#include "companion/commands.h"
#include "companion/open_collection.h"
#include "companion/report.h"
#include "platform/file_names.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {

using collection::error_text;
using collection::kNotRegularFile;

namespace {

std::string hex_bytes(std::string_view bytes) {
  std::string text;
  // As unsigned char a byte such as 0xC3 stays positive; a signed one would widen to a negative
  // int and print as FFFFFFC3.
  for (unsigned char c : bytes) {
    // Room for the space, two hex digits and the closing NUL. The space goes before each byte but
    // the first, so nothing trails.
    char part[4];
    std::snprintf(part, sizeof part, "%s%02X", text.empty() ? "" : " ", c);
    text += part;
  }
  return text;
}

std::string control_name(std::uint8_t c) {
  if (c == '\t') return "a tab";
  char text[40];
  std::snprintf(text, sizeof text, "the control byte 0x%02X", c);
  return text;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `count` includes the occurrence the message already describes, so the note speaks of count - 1:
// 3 gives " (and 2 control bytes more on this line)", and 1 gives nothing.
std::string more(std::uint64_t count, const char* one, const char* many) {
  if (count < 2) return "";
  return " (and " + plural(count - 1, one, many) + " more on this line)";
}

std::string length_text(std::uint64_t length) { return std::to_string(length) + " characters"; }

// What check says of each finding of the rules.
std::string message(const collection::SourceFinding& finding) {
  using collection::FindingKind;
  // finding.number is a length, a tagline's number or a count on the line, depending on the kind;
  // this text is used where it is a tagline's number.
  const std::string number = std::to_string(finding.number);
  switch (finding.kind) {
    case FindingKind::kAuthorIsSeparator:
      return "the author line is a separator (\"-----\"); it must name the collector, "
             "or be NONE";
    case FindingKind::kAuthorTooLong:
      return "the author line has " + length_text(finding.number) + "; at most 40 are allowed";
    case FindingKind::kAuthorNotShownWhole:
      return "the author line has " + length_text(finding.number) +
             "; the boot screen's footer shows the first " +
             std::to_string(collection::kShownAuthorLength);
    case FindingKind::kAuthorNotKeptWhole:
      return "the author line has " + length_text(finding.number) +
             "; the Quipset file keeps the first " + std::to_string(collection::kKeptAuthorLength);
    case FindingKind::kLineTooLong:
      return "the line has " + length_text(finding.number) + "; at most 70 are allowed";
    case FindingKind::kTooManyTaglines:
      return "more than 65535 taglines: this separator starts tagline " + number;
    case FindingKind::kRecordTooLong:
      return "tagline " + number +
             " is over 65535 bytes as stored (each line takes its length + 4)";
    case FindingKind::kNoTagline:
      return "no tagline separator (a line starting with \"-----\"): no tagline to store";
    case FindingKind::kBeforeFirstSeparator:
      return "lines before the first separator are checked but not stored";
    case FindingKind::kTooManyLinesShown:
      return "tagline " + number +
             " reaches 9 lines; dawnlit shows at most 8 and refuses it at boot";
    case FindingKind::kControlByte: {
      // The first byte is read without a test, so a finding of this kind must carry at least one.
      const auto c = static_cast<std::uint8_t>(finding.bytes[0]);
      return control_name(c) + " shows as the glyph " + std::string(text::cp437_glyph_utf8(c)) +
             more(finding.number, "control byte", "control bytes");
    }
    case FindingKind::kBell:
      return "a BEL (0x07) rings the bell when dawnlit shows the tagline, and draws nothing" +
             more(finding.number, "BEL", "BELs");
    case FindingKind::kUtf8: {
      // Each byte is turned into a glyph of its own, which is how the source will look: C3 A9 is
      // one letter in UTF-8 but shows as 2 glyphs.
      std::string glyphs;
      text::append_cp437_to_utf8(glyphs, finding.bytes);
      return "the bytes " + hex_bytes(finding.bytes) + " are UTF-8 for \"" +
             platform::printable_name(finding.bytes) + "\" but show as " +
             std::to_string(finding.bytes.size()) + " glyphs (" + glyphs + ")" +
             more(finding.number, "such sequence", "such sequences") +
             "; if the source is meant as UTF-8, turn it into code page 437 with quipset import";
    }
  }
  return {};
}

// Counts each finding and hands it on with its message.
class CheckReport final : public collection::FindingReport {
 public:
  explicit CheckReport(const std::function<void(const SourceFinding&)>& report) : report_(report) {}

  SourceCheck result;

  void found(const collection::SourceFinding& finding) override {
    (finding.error() ? result.errors : result.warnings) += 1;
    // The held finding owns its text, so it needs nothing of `finding` once this call returns.
    hold({finding.line, finding.column, finding.error(), message(finding)});
  }

  // The errors check finds before reading the lines, on line 1.
  void error(std::string text) {
    result.errors += 1;
    // Held like the others, so it takes its place by column among the findings of the author line.
    hold({1, 1, true, std::move(text)});
  }

  // Hands on the findings of the line held, in the order of their columns:
  // the one found at the end of the source (no tagline) is on the last
  // line, after those of the line itself.
  void flush() {
    // Stable, so findings at one column keep the order they were found in: the warning about lines
    // before the first separator stays ahead of the missing separator's error when both are at
    // 2:1.
    std::stable_sort(
        line_.begin(), line_.end(),
        [](const SourceFinding& a, const SourceFinding& b) { return a.column < b.column; });
    for (const SourceFinding& finding : line_) report_(finding);
    line_.clear();
  }

 private:
  void hold(SourceFinding finding) {
    // A finding on another line shows that the held line is complete. This needs findings to
    // arrive grouped by line; one that came late for an earlier line would go out after the lines
    // that follow it.
    if (!line_.empty() && line_.front().line != finding.line) flush();
    line_.push_back(std::move(finding));
  }

  // A reference, so the function must outlive this object; check_source's parameter does.
  const std::function<void(const SourceFinding&)>& report_;
  std::vector<SourceFinding> line_;  // the findings of one line, not yet handed on
};

// The findings of the source at `path` into `checked`, to its end or to a
// read that fails.
void read_source(platform::FileSystem& files, const std::string& path, CheckReport& checked) {
  // A wrong name does not end the check: the contents are still read, so that their findings come
  // out in the same run.
  if (collection::is_quipset_extension(path.substr(platform::extension_start(path)))) {
    checked.error(
        "the name ends in .TAG, the name of a Quipset file; quillex takes only a "
        "source of another name");
  }
  platform::Result<platform::FileInfo> info = files.info(path);
  if (!info.ok()) {
    checked.result.read_error = info.error;
    return;
  }
  if (info.value.directory || !info.value.regular) {
    // A directory gets the errno value for it, so the message can say what it is; other things
    // that are no regular file share kNotRegularFile.
    checked.result.read_error = info.value.directory ? EISDIR : kNotRegularFile;
    return;
  }
  // Emptiness is a finding and not a read failure, so the source still gets its summary line, with
  // 1 error and 0 taglines.
  if (info.value.size == 0) {
    checked.error("the file is empty");
    return;
  }
  collection::SourceReader reader(files);
  collection::SourceRules rules(collection::SourceRules::Findings::kAll);
  // The author line must be taken before the others. Each step runs only if the one before gave 0,
  // so `error` keeps the first failure.
  int error = reader.open(path);
  if (error == 0) error = rules.read_author(reader, checked);
  if (error == 0) error = rules.read_lines(reader, checked, [] {});
  // Taken before the error is tested, so the result holds the taglines counted so far even when a
  // read fails.
  checked.result.taglines = rules.taglines();
  if (error != 0) {
    checked.result.read_error = error;
    return;
  }
  reader.close();
  // That there is no separator is known only at the end of the source, so this is not reached
  // after a failed read.
  rules.end(checked);
}

}  // namespace

SourceCheck check_source(platform::FileSystem& files, const std::string& path,
                         const std::function<void(const SourceFinding&)>& report) {
  CheckReport checked(report);
  read_source(files, path, checked);
  // read_source returns from several places; flushing here covers all of them.
  checked.flush();
  return checked.result;
}

ExitCode run_check(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
                   platform::FileSystem& files) {
  Reporter report(err);
  ExitCode worst = kSuccess;
  for (const std::string& path : paths) {
    const std::string name = platform::printable_name(path);
    SourceCheck check = check_source(files, path, [&](const SourceFinding& finding) {
      out << place(path, finding.line, finding.column) << (finding.error ? "error: " : "warning: ")
          << finding.text << '\n';
    });
    // A source not read to its end gets no summary, as its counts would be partial. The findings
    // up to the failure are already on `out`.
    if (check.read_error != 0) {
      report.about(path, "cannot read: " + error_text(check.read_error));
    } else if (check.errors == 0 && check.warnings == 0) {
      out << name << ": clean, " << plural(check.taglines, "tagline", "taglines") << '\n';
    } else {
      out << name << ": " << plural(check.errors, "error", "errors") << ", "
          << plural(check.warnings, "warning", "warnings") << ", "
          << plural(check.taglines, "tagline", "taglines")
          << (check.errors != 0 ? "; quillex refuses it\n" : "; quillex converts it\n");
    }
    // This relies on the codes growing with severity: 0 without findings, 1 for warnings, 2 for
    // errors or an unreadable source.
    worst = std::max(worst, check.exit_code());
  }
  return worst;
}

ExitCode check_command(CommandContext& cx, const Command&, const Arguments& args) {
  // With no operands run_check would loop over nothing and return kSuccess.
  if (args.operands.empty()) return cx.usage_error("needs at least one source");
  return run_check(args.operands, cx.out, cx.err, cx.files);
}

}  // namespace quipset::companion
