#include "converter/run.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "collection/source_rules.h"
#include "converter/credits.h"
#include "converter/error_text.h"
#include "converter/exit_paths.h"
#include "converter/names.h"
#include "converter/scan.h"
#include "converter/screen.h"
#include "converter/writer.h"
#include "platform/exit_request.h"
#include "platform/printable_name.h"
#include "platform/version.h"
#include "text/cp437.h"

namespace quipset::converter {
namespace {

constexpr double kTicksPerSecond = 18.2;

// Seconds with one decimal, as a 20-wide field with its leading blanks
// removed; kept in `text`.
std::string_view format_seconds(std::uint32_t ticks, std::span<char, 32> text) {
  std::snprintf(text.data(), text.size(), "%20.1f", ticks / kTicksPerSecond);
  std::string_view seconds = text.data();
  return seconds.substr(seconds.find_first_not_of(' '));
}

// The two lines of a success, built without allocating.
void report_success(Screen& screen, const ScanResult& scan, std::uint32_t ticks) {
  if (scan.has_signature) {
    screen.write_at(Field::kDetailLine, "Author signature posted.");
  }
  std::array<char, 32> seconds_text;
  const std::string_view seconds = format_seconds(ticks, seconds_text);
  char message[96];
  const int length =
      std::snprintf(message, sizeof message, "File was %.*sed successfully in %.*s seconds.",
                    static_cast<int>(kProgramName.size()), kProgramName.data(),
                    static_cast<int>(seconds.size()), seconds.data());
  screen.write_at(Field::kMessageLine, std::string_view(message, static_cast<std::size_t>(length)));
}

struct FoundSource {
  Names names;
  std::uint64_t size = 0;
};

// The names derived, the source's name shown, the source found and its
// size shown.
FoundSource find_source(const std::string& arg, Screen& screen, platform::FileSystem& files) {
  FoundSource source{source_names(arg)};
  const Names& names = source.names;
  if (collection::is_quipset_extension(names.extension)) {
    fail(screen, "Invalid source file extension name ", kQuipsetExtension);
  }
  screen.write_name_at(Field::kSourceName, names.source_name);
  platform::Result<platform::FileInfo> found = files.info(names.source_path);
  io_check(screen, found.error, IoStep::kFindSource);
  if (found.value.directory) io_check(screen, EISDIR, IoStep::kFindSource);
  if (found.value.size == 0) fail(screen, "Invalid source file. File with 0 bytes.", kBadSource);
  source.size = found.value.size;
  screen.write_number_at(Field::kSourceSize, static_cast<std::int64_t>(source.size));
  screen.show_source_counters(0, 0, 0);
  // Said before any work, where creating the file would say it at the end.
  if (destination_too_long(names)) {
    screen.write_name_at(Field::kDestinationName, names.destination_name);
    io_check(screen, ENAMETOOLONG, IoStep::kOpenDestination);
  }
  return source;
}

struct Converted {
  ScanResult scan;
  WriteResult written;
  // What the run says after its message lines (see success_notes).
  std::string notes;
};

std::string success_notes(const std::string& arg, const ScanResult& scan,
                          const WriteResult& written);

// From the argument to the written file, in the three phases that may
// allocate, each naming the step a failure of memory is reported as.
Converted convert_source(const std::string& arg, Screen& screen, platform::FileSystem& files) {
  const FoundSource source =
      within_step(screen, IoStep::kFindSource, [&] { return find_source(arg, screen, files); });
  const Names& names = source.names;

  ScanResult scan = within_step(screen, IoStep::kReadSource, [&] {
    return scan_source(names.source_path, source.size, files, screen);
  });
  check_totals(scan, screen);

  std::string notes;
  WriteResult written = within_step(screen, IoStep::kWriteDestination, [&] {
    WriteJob job{
        .source_path = names.source_path,
        .destination_path = names.destination_path,
        .destination_name = names.destination_name,
        .file_size = source.size,
        .author_signature = scan.author_signature,
        .tagline_count = scan.tagline_count,
        .before_install = [&](const WriteResult& done) { notes = success_notes(arg, scan, done); }};
    return write_quipset(job, files, screen);
  });
  return {std::move(scan), std::move(written), std::move(notes)};
}

void convert(const std::vector<std::string>& args, Screen& screen, platform::FileSystem& files,
             std::optional<Converted>& converted) {
  console::Pc& pc = screen.pc();
  std::uint32_t start_ticks = pc.tick_count();
  screen.detect_display();
  if (!credits_intact(kCredits, kCreditsChecksum)) throw platform::ExitRequest{kAlteredProgram};
  screen.set_cursor_visible(false);

  if (args.empty()) finish(screen, kAboutShown);
  if (args.size() > 1) {
    screen.show_screen(ScreenKind::kWorking);
    fail(screen, "Invalid number of parameters", kWrongArgumentCount);
  }
  screen.show_screen(ScreenKind::kWorking);

  converted = convert_source(args[0], screen, files);
  // The new file is in place, but may not survive a power cut: a failure,
  // whose notes are still said (the old file may be kept beside it).
  io_check(screen, converted->written.late_error, IoStep::kCloseDestination);
  const std::uint32_t ticks = pc.tick_count() - start_ticks;
  try {
    report_success(screen, converted->scan, ticks);
    finish(screen, kConverted);
  } catch (const std::bad_alloc&) {
    // The file is in place: memory running out for a frame on the terminal
    // does not turn that into a failure.
    throw platform::ExitRequest{kConverted};
  }
}

// The text of a row from `first` to `last` column, trailing blanks trimmed,
// in UTF-8, as a line of its own unless it is empty. Written glyph by glyph:
// the message may be that memory ran out.
void print_row(const console::TextMemory& memory, int row, int first, int last, std::ostream& to) {
  auto at = [row](int column) { return console::cell_of(console::Position(column, row)); };
  while (last >= first && memory.character(at(last)) == ' ') --last;
  if (last < first) return;
  for (int column = first; column <= last; ++column) {
    to << text::cp437_glyph_utf8(memory.character(at(column)));
  }
  to << '\n';
}

void print_message_box(const console::TextMemory& memory, std::ostream& to) {
  for (Field line : {Field::kDetailLine, Field::kMessageLine}) {
    const FieldLayout& at = layout(line);
    print_row(memory, at.position.row, at.position.column, at.position.column + at.width - 1, to);
  }
}

// `word` as one word a shell reads back as it is: as it stands when it holds
// nothing a shell treats specially, else in single quotes.
std::string shell_word(std::string_view word) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:=@%";
  // A tilde is a home directory only at the start of a word.
  const bool plain =
      !word.empty() && !word.starts_with('~') && std::all_of(word.begin(), word.end(), [&](char c) {
        return static_cast<unsigned char>(c) >= 0x80 || c == '~' ||
               kPlain.find(c) != std::string_view::npos;
      });
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What the message lines cannot say in the box: after a refused source, the
// command that lists every problem of it; after a destination name too
// long, the name. Left out when memory runs out.
void explain_failure(int code, const std::vector<std::string>& args, std::ostream& err) {
  if (args.size() != 1) return;
  try {
    const std::string& arg = args[0];
    if (code == kLineTooLong || code == kBadSource || code == kSeparatorAsAuthor) {
      const std::string source = platform::printable_name(arg);
      err << "quillex: quipset check " << (source.starts_with("-") ? "-- " : "")
          << shell_word(source) << " lists every problem with its line\n";
    } else if (code == kIoError) {
      const Names names = source_names(arg);
      if (destination_too_long(names)) {
        err << "quillex: " << platform::printable_name(names.destination_name) << ": the name has "
            << names.destination_name.size() << " bytes, more than the " << kLongestFileName
            << " a file name may have\n";
      }
    }
  } catch (const std::bad_alloc&) {
    // The message lines are out; this one is a help only.
  }
}

// What a success says after its message lines: that the source holds UTF-8,
// and that the collection replaced was kept, with why and how to get back
// what it holds. Made before the new file is put in place: memory running
// out for it fails the run, which then replaces nothing.
std::string success_notes(const std::string& arg, const ScanResult& scan,
                          const WriteResult& written) {
  Utf8Finding utf8 = scan.author_utf8;
  utf8.take(written.utf8);
  if (!utf8.holds() && written.kept_as.empty()) return {};
  std::string notes;
  const Names names = source_names(arg);
  const std::string source = platform::printable_name(arg);
  const std::string source_word = (source.starts_with("-") ? "-- " : "") + shell_word(source);
  if (utf8.holds()) {
    notes += "quillex: " + source +
             " holds UTF-8 text, which shows as two or three glyphs a character; turn it into "
             "code page 437 with quipset import " +
             source_word + "\n";
  }
  if (!written.kept_as.empty()) {
    const std::string old = platform::printable_name(names.destination_path);
    const std::string kept = platform::printable_name(written.kept_as);
    if (!written.dropped.damage.empty()) {
      notes += "quillex: the replaced " + old + " is kept as " + kept + ": " +
               written.dropped.damage + "\n";
    } else {
      const std::uint32_t n = written.dropped.taglines;
      notes += "quillex: " + std::to_string(n) + (n == 1 ? " tagline" : " taglines") +
               " of the replaced " + old + (n == 1 ? " is" : " are") + " not in " + source +
               ": kept in " + kept + "; quipset merge -o " + shell_word(old) + " " +
               shell_word(old) + " " + shell_word(kept) + " brings " + (n == 1 ? "it" : "them") +
               " back\n";
    }
  }
  return notes;
}

// The rows inside the about box but its dividers, from the column its texts
// start at.
void print_about_box(const console::TextMemory& memory, std::ostream& to) {
  for (int row = kAboutBox.top + 1; row < kAboutBox.bottom; ++row) {
    if (std::ranges::find(kAboutDividerRows, row) != kAboutDividerRows.end()) continue;
    print_row(memory, row, kAboutBox.left + 2, kAboutBox.right - 1, to);
  }
}

}  // namespace

int run_quillex(const std::vector<std::string>& args, console::Pc& pc, platform::FileSystem& files,
                std::ostream& out, std::ostream& err, StreamsOnScreen on_screen) {
  // --help alone is the about screen asked for: shown as with no argument,
  // but a success, and its text goes to standard output.
  const bool help = platform::is_sole_option(args, "--help");
  Screen screen(pc);
  int code = kConverted;
  std::optional<Converted> converted;
  try {
    static const std::vector<std::string> kNoArguments;
    // Both lvalues: no copy of the arguments, which could fail for memory
    // before the screen can say so.
    convert(help ? kNoArguments : args, screen, files, converted);
  } catch (const platform::ExitRequest& request) {
    code = request.code;
  } catch (const std::bad_alloc&) {
    // Memory ran out even for the message (drawing it on a terminal): the
    // text memory holds what could be written of it.
    code = kIoError;
  }
  pc.close();
  if (code == kAlteredProgram) {
    err << "quillex: the program's built-in texts have been altered\n";
  } else {
    // Headless the closing lines go out as text; on a terminal they go only
    // where that terminal is not, as to a file or a pipe.
    const bool to_out = code == kAboutShown ? help : code == kConverted;
    if (pc.headless() || !(to_out ? on_screen.out : on_screen.err)) {
      std::ostream& to = to_out ? out : err;
      if (code == kAboutShown) {
        print_about_box(pc.text_memory(), to);
      } else {
        print_message_box(pc.text_memory(), to);
        if (!to_out) explain_failure(code, args, err);
      }
    }
  }
  if (converted && (code == kConverted || converted->written.late_error != 0)) {
    // After the message lines wherever they went, and on the terminal below
    // the screen, through whichever stream is that terminal. A failure once
    // the new file was in place says them too, after its own lines.
    const bool failed = code != kConverted;
    std::ostream& to = failed ? err : out;
    std::ostream& other = failed ? out : err;
    to << converted->notes;
    if (!pc.headless() && !(failed ? on_screen.err : on_screen.out) &&
        (failed ? on_screen.out : on_screen.err)) {
      other << converted->notes;
    }
  }
  if (help && code == kAboutShown) code = kConverted;
  out.flush();
  if (!out) {
    // The file stays as written; the exit code says the report of it was lost.
    err << "quillex: cannot write to standard output\n";
    code = kOutputLost;
  }
  err.flush();
  return code;
}

int report_memory_exhausted(std::ostream& err) {
  const ReportedError reported = report_error(ENOMEM, Direction::kReading);
  err << "I/O Error #" << reported.number << ": " << reported.text << '\n'
      << io_step_text(IoStep::kFindSource) << '\n';
  err.flush();
  return kIoError;
}

}  // namespace quipset::converter
