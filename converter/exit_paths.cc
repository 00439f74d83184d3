/*
 * Turns the outcome of a run into what the user sees and the exit code. Every ending leaves by an
 * exception, so the callers' destructors run on the way out and no statement after the call does.
 * Text is written before the cursor is parked, and the cursor is made visible last, just before
 * the throw.
 */
#include "converter/exit_paths.h"

#include <cstdio>
#include <string>

#include "converter/error_text.h"
#include "platform/exit_request.h"

namespace quipset::converter {

std::string_view io_step_text(IoStep step) {
  switch (step) {
    case IoStep::kFindSource:
      return "Trying to find source file";
    case IoStep::kOpenSource:
      return "Trying to open source file";
    case IoStep::kReadSource:
      return "Trying to read source file";
    case IoStep::kCloseSource:
      return "Trying to close source file";
    case IoStep::kOpenDestination:
      return "Trying to open destination file";
    case IoStep::kSeekDestination:
      return "Trying to seek destination file pointer";
    case IoStep::kWriteDestination:
      return "Trying to write to destination file";
    case IoStep::kCloseDestination:
      return "Trying to close destination file";
  }
  // Reached only with a value that is none of the enumerators; it gives an empty text.
  return {};
}

void fail(Screen& screen, std::string_view message, ExitCode code) {
  screen.write_at(Field::kMessageLine, message);
  screen.park_cursor();
  screen.alarm();
  screen.set_cursor_visible(true);
  throw platform::ExitRequest{code};
}

void io_check(Screen& screen, int error, IoStep step) {
  if (error == 0) return;
  // An operation cut short by a termination signal ends the run as the
  // signal does.
  screen.check_signals();
  // Rests on the order of IoStep: kCloseSource is 3 and counts as reading, kOpenDestination is 4
  // and counts as writing. A new step must be placed on the right side of that border.
  bool reading = step <= IoStep::kCloseSource;
  ReportedError reported = report_error(error, reading ? Direction::kReading : Direction::kWriting);
  // Built without allocating: the error may be that memory ran out.
  char line[96];
  // The precision bounds the text by its size, as a string_view need not end in a zero byte.
  const int length = std::snprintf(line, sizeof line, "I/O Error #%d: %.*s", reported.number,
                                   static_cast<int>(reported.text.size()), reported.text.data());
  screen.write_at(Field::kDetailLine, std::string_view(line, static_cast<std::size_t>(length)));
  screen.write_at(Field::kMessageLine, io_step_text(step));
  screen.park_cursor();
  screen.alarm();
  screen.set_cursor_visible(true);
  throw platform::ExitRequest{kIoError};
}

void finish(Screen& screen, ExitCode code) {
  if (code == kAboutShown) {
    screen.show_screen(ScreenKind::kAbout);
    screen.park_cursor();
    screen.alarm();
  }
  screen.park_cursor();
  screen.set_cursor_visible(true);
  throw platform::ExitRequest{code};
}

}  // namespace quipset::converter
