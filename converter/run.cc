#include "converter/run.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "console/cp437.h"
#include "console/exit_request.h"
#include "console/version.h"
#include "converter/credits.h"
#include "converter/endings.h"
#include "converter/names.h"
#include "converter/scan.h"
#include "converter/screen.h"
#include "converter/writer.h"

namespace quipset::converter {
namespace {

constexpr double kTicksPerSecond = 18.2;

std::string_view name_field(std::string_view name) { return name.substr(0, kNameFieldWidth); }

// Seconds with one decimal, as a 20-wide field with its leading blanks
// removed.
std::string format_seconds(std::uint32_t ticks) {
  char text[32];
  std::snprintf(text, sizeof text, "%20.1f", ticks / kTicksPerSecond);
  std::string_view seconds = text;
  return std::string(seconds.substr(seconds.find_first_not_of(' ')));
}

void convert(const std::vector<std::string>& args, Screen& screen, console::FileSystem& files) {
  console::Pc& pc = screen.pc();
  std::uint32_t start_ticks = pc.tick_count();
  pc.break_checking_off();
  screen.detect_display();
  if (!credits_intact(kCredits, kCreditsChecksum)) throw console::ExitRequest{kAlteredProgram};
  screen.set_cursor_visible(false);

  if (args.empty()) finish(screen, kAboutShown);
  if (args.size() > 1) {
    screen.show_screen(ScreenKind::kWorking);
    fail(screen, "Invalid number of parameters", kWrongArgumentCount);
  }
  screen.show_screen(ScreenKind::kWorking);

  Names names = derive_names(args[0]);
  if (is_quipset_extension(names.extension)) {
    fail(screen, "Invalid source file extension name ", kQuipsetExtension);
  }
  screen.write_at(23, 7, kWhiteText, name_field(names.source_name));
  console::Result<console::FileInfo> found = files.info(names.source_path);
  io_check(screen, found.error, IoStep::kFindSource);
  if (found.value.directory) io_check(screen, EISDIR, IoStep::kFindSource);
  if (found.value.size == 0) fail(screen, "Invalid source file. File with 0 bytes.", kBadSource);
  std::uint64_t file_size = found.value.size;
  screen.write_number_at(23, 8, kWhiteText, static_cast<std::int64_t>(file_size));
  screen.show_source_counters(0, 0, 0);

  ScanResult scan = scan_source(names.source_path, file_size, files, screen);
  check_totals(scan, screen);

  write_quipset({names.source_path, names.destination_path, names.destination_name, file_size,
                 scan.author_signature, scan.tagline_count},
                files, screen);

  if (scan.author_signature != std::string(format::kAuthorPrefix) + "NONE") {
    screen.write_at(6, 19, kGreyText, "Author signature posted.");
  }
  std::string seconds = format_seconds(pc.tick_count() - start_ticks);
  screen.write_at(
      6, 20, kWhiteText,
      "File was " + std::string(kProgramName) + "ed successfully in " + seconds + " seconds.");
  finish(screen, kConverted);
}

// The text of a row from `first` to `last` column, trailing blanks trimmed,
// in UTF-8.
std::string row_text(const console::TextMemory& memory, int row, int first, int last) {
  std::string bytes;
  for (int column = first; column <= last; ++column) {
    bytes += static_cast<char>(memory.character(row - 1, column - 1));
  }
  bytes.erase(bytes.find_last_not_of(' ') + 1);
  return console::cp437_to_utf8(bytes);
}

void print_message_box(const console::TextMemory& memory, std::ostream& to) {
  for (int row : {19, 20}) {
    std::string line = row_text(memory, row, 6, 74);
    if (!line.empty()) to << line << '\n';
  }
}

void print_about_box(const console::TextMemory& memory, std::ostream& to) {
  constexpr std::uint8_t kDividerTee = 0xC3;
  for (int row = 8; row <= 18; ++row) {
    if (memory.character(row - 1, 4) == kDividerTee) continue;
    std::string line = row_text(memory, row, 7, 73);
    if (!line.empty()) to << line << '\n';
  }
}

}  // namespace

int run_quillex(const std::vector<std::string>& args, console::Pc& pc, console::FileSystem& files,
                std::ostream& out, std::ostream& err) {
  // --help alone is the about screen asked for: shown as with no argument,
  // but a success, and its text goes to standard output.
  const bool help = console::is_sole_option(args, "--help");
  Screen screen(pc);
  int code = kConverted;
  try {
    convert(help ? std::vector<std::string>() : args, screen, files);
  } catch (const console::ExitRequest& request) {
    code = request.code;
  }
  pc.close();
  if (code == kAlteredProgram) {
    err << "quillex: the program's built-in texts have been altered\n";
  } else if (pc.headless()) {
    if (code == kAboutShown) {
      print_about_box(pc.text_memory(), help ? out : err);
    } else {
      print_message_box(pc.text_memory(), code == kConverted ? out : err);
    }
  }
  if (help && code == kAboutShown) code = kConverted;
  out.flush();
  err.flush();
  return code;
}

}  // namespace quipset::converter
