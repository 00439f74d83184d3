#include "companion/command_handlers.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "collection/file_bytes.h"
#include "collection/glyph_text.h"
#include "collection/quipset_reader.h"
#include "companion/check.h"
#include "companion/command_output.h"
#include "companion/extract.h"
#include "companion/fortune_import.h"
#include "companion/grep.h"
#include "companion/import.h"
#include "companion/open_collection.h"
#include "companion/pick.h"
#include "companion/shot.h"
#include "companion/verify.h"
#include "console/text_memory.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::error_text;
using collection::FileBytes;

ExitCode import_source(CommandContext& cx, const std::string& path,
                       std::optional<text::Encoding> from, CommandOutput& output) {
  FileImport result = import_utf8_file(
      cx.files, path, from, [&] { cx.report.about(path, kCp437Note); },
      [&](const Refusal& refusal) {
        cx.report.at(path, refusal.line, refusal.column, what_is_refused(refusal));
      },
      [&](const Place& place) {
        cx.report.at(path, place.line, place.column, kWindows1252Warning);
      },
      [&](std::string_view bytes) { output.source(bytes); });
  if (result.error != 0) return cx.report.fail(path, error_text(result.error));
  if (result.changed) return cx.report.fail(path, "changed while it was read");
  if (result.refusals != 0) return kNegative;
  return output.commit(kSuccess);
}

ExitCode import_fortune(CommandContext& cx, const FortuneOptions& options, const Operands& paths,
                        CommandOutput& output) {
  FortuneImporter importer(options);
  bool unread = false;
  for (const std::string& path : paths) {
    if (int error = importer.add_file(cx.files, path)) {
      cx.report.about(path, error_text(error));
      unread = true;
    }
  }
  if (unread) {
    cx.report.note("nothing imported: every file must be readable");
    return kTrouble;
  }
  const FortuneImport& result = importer.result();
  // In the form compilers use (FILE:LINE: ...), so an editor can jump to each.
  for (const std::string& message : result.messages) cx.err << message << "\n";
  if (result.taglines == 0) {
    cx.report.note("no entry to import; no source written");
    return kNegative;
  }
  output.source(result.source);
  return output.commit(kSuccess);
}

}  // namespace

ExitCode verify_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.empty()) return cx.usage_error("needs at least one file");
  ExitCode worst = kSuccess;
  for (const std::string& operand : args.operands) {
    const std::string path = collection::derive_names(operand).quipset;
    platform::Result<std::unique_ptr<FileBytes>> opened = FileBytes::open(cx.files, path);
    if (!opened.ok()) {
      const Failure failure = open_failure(opened.error);
      worst = std::max(worst, cx.report.fail(path, failure.reason, failure.code));
      continue;
    }
    FileBytes* bytes = opened.value.get();
    Verdict verdict = verify(*bytes);
    const std::string name = platform::printable_name(path);
    if (!verdict.quipset_file) {
      cx.out << name << ": not a Quipset file\n";
      worst = std::max(worst, verdict.exit_code());
      continue;
    }
    for (const Problem& problem : verdict.problems) {
      cx.out << name << ": " << describe(problem) << "\n";
    }
    if (verdict.read_error) {
      cx.report.fail(path, std::string("cannot read: ") + std::strerror(verdict.read_error));
    } else if (verdict.problems.empty()) {
      cx.out << name << ": sound, " << verdict.taglines
             << (verdict.taglines == 1 ? " tagline\n" : " taglines\n");
    } else {
      std::size_t n = verdict.problems.size();
      cx.out << name << ": damaged, " << n << (n == 1 ? " problem" : " problems");
      if (!verdict.records_checked) cx.out << " (the records were not checked)";
      cx.out << "\n";
    }
    worst = std::max(worst, verdict.exit_code());
  }
  return worst;
}

ExitCode list_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  Outcome<std::unique_ptr<OpenedCollection>> opened =
      open_collection(cx, args.operands[0], Reading::kIndex);
  if (!opened.ok()) return opened.failure->code;
  collection::QuipsetReader& reader = *opened.value->reader;
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const format::IndexEntry entry = reader.entry(n).value;
    const collection::Read<std::string_view> record = reader.record(n, entry);
    if (record.fault) return collection_fault(cx, *opened.value, record.fault);
    const collection::DisplayedLines lines(record.value);
    char columns[48];
    std::snprintf(columns, sizeof columns, "%5u %5u %3zu  ", static_cast<unsigned>(n),
                  static_cast<unsigned>(entry.record_length), lines.count());
    cx.out << columns;
    cx.text_line(collection::line_text(lines.front()));
  }
  return kSuccess;
}

ExitCode show_command(CommandContext& cx, const Command&, const Arguments& args) {
  const Operands& operands = args.operands;
  if (operands.size() != 2) return cx.usage_error("needs a file and a tagline number");
  Outcome<std::uint32_t> number = tagline_number(operands[1]);
  if (!number.ok()) return cx.usage_error(number.failure->reason);
  Outcome<std::unique_ptr<OpenedCollection>> opened =
      open_collection(cx, operands[0], Reading::kHeader);
  if (!opened.ok()) return opened.failure->code;
  collection::QuipsetReader& reader = *opened.value->reader;
  if (number.value >= reader.count()) {
    return cx.report.fail(opened.value->names.quipset,
                          no_such_tagline(number.value, reader.count()));
  }
  const collection::Read<std::string_view> record =
      reader.record(number.value, reader.entry(number.value).value);
  if (record.fault) return collection_fault(cx, *opened.value, record.fault);
  for (std::string_view line : collection::DisplayedLines(record.value)) cx.text_line(line);
  return kSuccess;
}

ExitCode extract_command(CommandContext& cx, const Command&, const Arguments& args) {
  const bool fortune = args.has("--fortune"), utf8 = args.has("--utf8");
  if (fortune && utf8) return cx.usage_error("takes --fortune or --utf8, not both");
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  const std::string path = collection::derive_names(args.operands[0]).quipset;
  CommandOutput output(cx, args.text("-o"));
  if (output.refused({path})) return kTrouble;
  platform::Result<std::unique_ptr<FileBytes>> opened = FileBytes::open(cx.files, path);
  if (!opened.ok()) {
    const Failure failure = open_failure(opened.error);
    return cx.report.fail(path, failure.reason, failure.code);
  }
  FileBytes* bytes = opened.value.get();
  // A file written from a damaged collection would pass for all of it;
  // standard output still gives what can be read, to save what is left.
  if (!args.text("-o").empty()) {
    if (std::optional<Failure> damaged = damage(*bytes)) {
      return cx.report.fail(path, damaged->reason, damaged->code);
    }
  }
  const ExtractForm form = fortune             ? ExtractForm::kFortune
                           : utf8              ? ExtractForm::kUtf8
                           : output.as_bytes() ? ExtractForm::kSource
                                               : ExtractForm::kSourceGlyphs;
  const ExtractReport extraction = extract_to(*bytes, form, output.stream());
  if (extraction.failure) {
    return cx.report.fail(path, extraction.failure->reason, extraction.failure->code);
  }
  if (fortune) return output.commit(kSuccess);
  const std::vector<std::string>& warnings = extraction.warnings;
  for (const std::string& warning : warnings) cx.report.about(path, warning);
  // What would not come back is said; the output is whole all the same.
  return output.commit(warnings.empty() ? kSuccess : kNegative);
}

ExitCode import_command(CommandContext& cx, const Command&, const Arguments& options) {
  const Operands& paths = options.operands;
  const bool fortune = options.has("--fortune"), lines = options.has("--lines");
  if (fortune && lines) return cx.usage_error("takes --fortune or --lines, not both");
  if (!fortune && !lines) {
    if (options.has("--keep-long") || options.has("--author")) {
      return cx.usage_error("--author and --keep-long go with --fortune or --lines");
    }
    if (paths.size() != 1) return cx.usage_error("needs exactly one file");
  } else if (paths.empty()) {
    return cx.usage_error(std::string(lines ? "--lines" : "--fortune") +
                          " needs at least one file");
  }
  std::optional<text::Encoding> from;
  if (options.has("--from")) from = text::encoding_named(options.text("--from"));
  CommandOutput output(cx, options.text("-o"));
  if (output.refused(paths)) return kTrouble;
  if (!fortune && !lines) return import_source(cx, paths[0], from, output);
  FortuneOptions form;
  form.from = from;
  if (options.has("--author")) form.author = options.text("--author");
  form.keep_long = options.has("--keep-long");
  form.lines = lines;
  return import_fortune(cx, form, paths, output);
}

ExitCode shot_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  const std::string& path = args.operands[0];
  ScreenDump dump = read_screen_dump(cx.files, path);
  if (dump.error != 0) return cx.report.fail(path, error_text(dump.error));
  if (dump.size != console::kScreenBytes) {
    return cx.report.fail(
        path, "expected a screen dump of 4000 bytes, found " + std::to_string(dump.size) + " bytes",
        kNegative);
  }
  cx.out << screen_svg(dump.cells);
  return kSuccess;
}

ExitCode check_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.empty()) return cx.usage_error("needs at least one source");
  return run_check(args.operands, cx.out, cx.err, cx.files);
}

}  // namespace quipset::companion
