/*
 * Carries out the commands that work on Quipset files and their sources. Most handlers check the
 * number of words and the options first and end in tool_usage_error before any file is opened;
 * pick and grep hand their words on as they are. The work is done in other modules, with files
 * reached through cx.files, results written to cx.out and failures told through cx.report. extract
 * and import write through a CommandOutput instead, which may refuse the paths, then takes the
 * text, and is committed last, once the outcome is known.
 */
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
#include "companion/pick.h"
#include "companion/read_failure.h"
#include "companion/shot.h"
#include "companion/verify.h"
#include "console/text_memory.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::error_text;
using collection::FileBytes;

// Opens a Quipset file for random access, or says why it cannot.
std::unique_ptr<FileBytes> open_bytes(CommandContext& cx, const std::string& path) {
  platform::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(cx.files, path);
  // The failure is told here, so a caller that gets a null pointer just returns its code and must
  // not report it again.
  if (!bytes.ok()) cx.report.fail(path, error_text(bytes.error));
  return std::move(bytes.value);
}

// One line of code page 437 text for a reader: as UTF-8 glyphs, so no byte
// of a file can drive the terminal, unless --raw asks for the bytes.
void text_line(CommandContext& cx, std::string_view cp437) {
  if (cx.raw) {
    cx.out << cp437;
  } else {
    std::string glyphs;
    text::append_cp437_to_utf8(glyphs, cp437);
    cx.out << glyphs;
  }
  cx.out << '\n';
}

// A Quipset file that cannot be read as the command needs it.
ExitCode fail(CommandContext& cx, const std::string& path, const collection::QuipsetReader& reader,
              const collection::Fault& fault) {
  // Reason and exit code are chosen together from the fault, so list and show answer the same
  // fault in the same way.
  const Failure failure = read_failure(reader, fault);
  return cx.report.fail(path, failure.reason, failure.code);
}

ExitCode import_source(CommandContext& cx, const std::string& path,
                       std::optional<text::Encoding> from, CommandOutput& output) {
  // The importer calls back while it reads: problems go to the report with their places, converted
  // bytes to `output`. Only the last return commits, so a read error, a changed file or a refusal
  // leaves the output uncommitted.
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
  // Each refusal has already been reported with its line and column, so the code is all that is
  // left to give.
  if (result.refusals != 0) return kNegative;
  return output.commit(kSuccess);
}

ExitCode import_fortune(CommandContext& cx, const FortuneOptions& options, const Words& paths,
                        CommandOutput& output) {
  FortuneImporter importer(options);
  bool unread = false;
  // Every file is looked at before any is read, so that one that cannot be
  // opened stops the import before a byte of the source goes out; the
  // source then goes out as it is made.
  for (const std::string& path : paths) {
    // The file opened here is closed again when the `if` ends, and add_file is given the path
    // anew, so it can still fail in the second loop. This loop does not stop at a failure: every
    // file that cannot be opened is named in one run.
    if (platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(cx.files, path);
        !file.ok()) {
      cx.report.about(path, error_text(file.error));
      unread = true;
    }
  }
  // Turns true with the first bytes handed on, and later decides whether the note may say that
  // nothing was imported.
  bool streamed = false;
  if (!unread) {
    importer.stream_to([&](std::string_view bytes) {
      output.source(bytes);
      streamed = true;
    });
  }
  for (const std::string& path : paths) {
    // After a failed opening this ends the loop before any file is read; after a failed read it
    // keeps the files that follow from being added.
    if (unread) break;
    if (int error = importer.add_file(cx.files, path)) {
      cx.report.about(path, error_text(error));
      unread = true;
    }
  }
  if (unread) {
    // A file that opened and then could not be read to its end.
    if (streamed && output.to_standard_output()) {
      // Bytes sent to standard output cannot be taken back, so the reader is told that they are
      // incomplete. An output to a file is never committed on this path, which is why the other
      // note applies to it even after bytes were streamed.
      cx.report.note("the source written is cut short: every file must be readable");
    } else {
      cx.report.note("nothing imported: every file must be readable");
    }
    return kTrouble;
  }
  const FortuneImport& result = importer.result();
  // In the form compilers use (FILE:LINE: ...), so an editor can jump to each.
  for (const std::string& message : result.messages) cx.err << message << "\n";
  // Inputs that were read but gave no tagline are not trouble: the command returns kNegative and
  // commits nothing.
  if (result.taglines == 0) {
    cx.report.note("no entry to import; no source written");
    return kNegative;
  }
  output.source(result.source);
  return output.commit(kSuccess);
}

}  // namespace

ExitCode tool_usage_error(CommandContext& cx, std::string_view problem) {
  return cx.report.usage(problem, tool_usage());
}

ExitCode verify_command(CommandContext& cx, const Words& paths) {
  if (paths.empty()) return tool_usage_error(cx, "verify needs at least one file");
  ExitCode worst = kSuccess;
  // A file that fails does not stop the ones after it; the worst code among them is returned.
  for (const std::string& path : paths) {
    std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
    if (!bytes) {
      worst = kTrouble;
      continue;
    }
    Verdict verdict = verify(*bytes);
    const std::string name = platform::printable_name(path);
    // Such a file gets this one line and its code. The sound or damaged summary is kept for files
    // recognised as Quipset files.
    if (!verdict.quipset_file) {
      cx.out << name << ": not a Quipset file\n";
      worst = std::max(worst, verdict.exit_code());
      continue;
    }
    for (const Problem& problem : verdict.problems) {
      cx.out << name << ": " << describe(problem) << "\n";
    }
    // Problems found before the read failed are already printed. The error takes the place of the
    // summary, since the file was not verified to its end.
    if (verdict.read_error) {
      cx.report.fail(path, std::string("cannot read: ") + std::strerror(verdict.read_error));
    } else if (verdict.problems.empty()) {
      cx.out << name << ": sound, " << verdict.taglines
             << (verdict.taglines == 1 ? " tagline\n" : " taglines\n");
    } else {
      std::size_t n = verdict.problems.size();
      cx.out << name << ": damaged, " << n << (n == 1 ? " problem" : " problems");
      // Without this, a low count could pass for the full extent of the damage.
      if (!verdict.records_checked) cx.out << " (the records were not checked)";
      cx.out << "\n";
    }
    worst = std::max(worst, verdict.exit_code());
  }
  return worst;
}

ExitCode list_command(CommandContext& cx, const Words& words) {
  if (words.size() != 1) return tool_usage_error(cx, "list needs exactly one file");
  const std::string& path = words[0];
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  collection::QuipsetReader reader(*bytes);
  collection::Fault fault = reader.open();
  // The index is read only if the file opened without a fault, and count() and entry() are used
  // only after both steps succeeded.
  if (!fault) fault = reader.read_index();
  if (fault) return fail(cx, path, reader, fault);
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const format::IndexEntry entry = reader.entry(n).value;
    const collection::Read<std::string_view> record = reader.record(n, entry);
    // A faulty record ends the list here; the lines of the taglines before it have already gone
    // out.
    if (record.fault) return fail(cx, path, reader, record.fault);
    const collection::DisplayedLines lines(record.value);
    // Tagline 7 with a record of 120 bytes and 3 lines gives "    7   120   3  ". The widest
    // 32-bit numbers and a 64-bit count take 10 + 1 + 10 + 1 + 20 + 2 characters and a NUL, 45
    // bytes in all.
    char columns[48];
    std::snprintf(columns, sizeof columns, "%5u %5u %3zu  ", static_cast<unsigned>(n),
                  static_cast<unsigned>(entry.record_length), lines.count());
    cx.out << columns;
    text_line(cx, collection::line_text(lines.front()));
  }
  return kSuccess;
}

ExitCode show_command(CommandContext& cx, const Words& words) {
  if (words.size() != 2) return tool_usage_error(cx, "show needs a file and a tagline number");
  const std::string& path = words[0];
  const std::string& number_text = words[1];
  std::uint32_t number = 0;
  auto [end, error] =
      std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  // from_chars stops at the first character that is no digit and calls that success, so `end` must
  // be at the end of the word: "12x" reads as 12 but is refused. An empty word, a minus sign or a
  // number over 32 bits comes back in `error`.
  if (error != std::errc() || end != number_text.data() + number_text.size()) {
    return tool_usage_error(cx, "show needs a tagline number, not " + quoted_word(number_text));
  }
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  collection::QuipsetReader reader(*bytes);
  collection::Fault fault = reader.open();
  if (!fault) fault = reader.read_index();
  if (fault) return fail(cx, path, reader, fault);
  // Numbers start at 0, so a file of 3 taglines has 0 to 2 and 3 is refused. The test must come
  // before entry(number) is asked for.
  if (number >= reader.count()) {
    return cx.report.fail(path, "there is no tagline " + number_text + "; the file holds " +
                                    std::to_string(reader.count()) + " (0 to " +
                                    std::to_string(reader.count() - 1) + ")");
  }
  const collection::Read<std::string_view> record =
      reader.record(number, reader.entry(number).value);
  if (record.fault) return fail(cx, path, reader, record.fault);
  for (std::string_view line : collection::DisplayedLines(record.value)) text_line(cx, line);
  return kSuccess;
}

ExitCode extract_command(CommandContext& cx, const Words& words) {
  Outcome<ParsedOptions> parsed = read_options("extract", words);
  if (!parsed.ok()) return tool_usage_error(cx, parsed.failure->reason);
  const bool fortune = parsed.value.has("--fortune"), utf8 = parsed.value.has("--utf8");
  const Words& paths = parsed.value.operands;
  if (fortune && utf8) return tool_usage_error(cx, "extract takes --fortune or --utf8, not both");
  if (paths.size() != 1) return tool_usage_error(cx, "extract needs exactly one file");
  const std::string& path = paths[0];
  CommandOutput output(cx, parsed.value.value("-o"));
  if (output.refused(paths)) return kTrouble;
  std::unique_ptr<FileBytes> bytes = open_bytes(cx, path);
  if (!bytes) return kTrouble;
  // A file written from a damaged collection would pass for all of it;
  // standard output still gives what can be read, to save what is left.
  if (!parsed.value.value("-o").empty()) {
    // Damage is looked for before extract_to sends its first byte, so with -o a damaged collection
    // ends the command with nothing passed to the output.
    if (std::optional<Failure> damaged = damage(*bytes)) {
      return cx.report.fail(path, damaged->reason, damaged->code);
    }
  }
  // Both options together were refused above, so the order of the first two tests does not matter.
  // With neither, as_bytes() chooses between the source's own bytes and glyphs.
  const ExtractForm form = fortune             ? ExtractForm::kFortune
                           : utf8              ? ExtractForm::kUtf8
                           : output.as_bytes() ? ExtractForm::kSource
                                               : ExtractForm::kSourceGlyphs;
  const ExtractReport extraction = extract_to(*bytes, form, output.stream());
  // Returns without a commit, whatever part of the text has already gone to the stream.
  if (extraction.failure) {
    return cx.report.fail(path, extraction.failure->reason, extraction.failure->code);
  }
  // A fortune extraction ends here; the warnings, and the kNegative they lead to, concern the
  // other forms.
  if (fortune) return output.commit(kSuccess);
  const std::vector<std::string>& warnings = extraction.warnings;
  for (const std::string& warning : warnings) cx.report.about(path, warning);
  // What would not come back is said; the output is whole all the same.
  return output.commit(warnings.empty() ? kSuccess : kNegative);
}

ExitCode import_command(CommandContext& cx, const Words& words) {
  Outcome<ParsedOptions> parsed = read_options("import", words);
  if (!parsed.ok()) return tool_usage_error(cx, parsed.failure->reason);
  const ParsedOptions& options = parsed.value;
  const Words& paths = options.operands;
  const bool fortune = options.has("--fortune"), lines = options.has("--lines");
  if (fortune && lines) return tool_usage_error(cx, "import takes --fortune or --lines, not both");
  if (!fortune && !lines) {
    // Both options are used only by the fortune and lines forms. A plain import would drop them
    // without a word, so they are refused.
    if (options.has("--keep-long") || options.has("--author")) {
      return tool_usage_error(cx, "--author and --keep-long go with --fortune or --lines");
    }
    if (paths.size() != 1) return tool_usage_error(cx, "import needs exactly one file");
  } else if (paths.empty()) {
    return tool_usage_error(cx, std::string("import ") + (lines ? "--lines" : "--fortune") +
                                    " needs at least one file");
  }
  // Stays empty when --from is not given; both kinds of import receive it as it is.
  std::optional<text::Encoding> from;
  if (options.has("--from")) from = text::encoding_named(options.value("--from"));
  CommandOutput output(cx, options.value("-o"));
  if (output.refused(paths)) return kTrouble;
  if (!fortune && !lines) return import_source(cx, paths[0], from, output);
  // From here --lines and --fortune share one path, and form.lines tells them apart.
  FortuneOptions form;
  form.from = from;
  // Set only when the option is there, so that otherwise the default of FortuneOptions stands.
  if (options.has("--author")) form.author = options.value("--author");
  form.keep_long = options.has("--keep-long");
  form.lines = lines;
  return import_fortune(cx, form, paths, output);
}

ExitCode shot_command(CommandContext& cx, const Words& words) {
  if (words.size() != 1) return tool_usage_error(cx, "shot needs exactly one file");
  const std::string& path = words[0];
  ScreenDump dump = read_screen_dump(cx.files, path);
  if (dump.error != 0) return cx.report.fail(path, error_text(dump.error));
  // The size is tested before the cells are drawn. A dump of 3999 bytes could be read but is no
  // whole screen, so its code is kNegative and the message names the size found.
  if (dump.size != console::kScreenBytes) {
    return cx.report.fail(
        path, "expected a screen dump of 4000 bytes, found " + std::to_string(dump.size) + " bytes",
        kNegative);
  }
  cx.out << screen_svg(dump.cells);
  return kSuccess;
}

ExitCode check_command(CommandContext& cx, const Words& words) {
  // run_check returns kSuccess for an empty list, so a missing source has to be caught here.
  if (words.empty()) return tool_usage_error(cx, "check needs at least one source");
  return run_check(words, cx.out, cx.err, cx.files);
}

// No words are checked on the way, so run_pick itself must deal with options and missing operands;
// the same holds for run_grep below.
ExitCode pick_command(CommandContext& cx, const Words& words) {
  return run_pick(words, cx.out, cx.err, cx.files);
}

ExitCode grep_command(CommandContext& cx, const Words& words) {
  return run_grep(words, cx.out, cx.err, cx.files);
}

}  // namespace quipset::companion
