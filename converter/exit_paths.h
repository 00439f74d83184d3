// The converter's exit codes and the three ways a run ends with one: `fail`,
// `io_check` and `finish`. Each draws what it must, leaves the cursor parked
// and visible, and throws platform::ExitRequest with the exit code; the run
// function catches it. `io_check` returns only when there is no error.
#pragma once

#include <cerrno>
#include <new>
#include <string_view>

#include "converter/screen.h"

namespace quipset::converter {

// How a run of the converter ends. Unscoped, so that the run function hands
// it on as the process's exit code as it is.
enum ExitCode : int {
  kConverted = 0,
  kAboutShown = 1,
  kWrongArgumentCount = 2,
  kQuipsetExtension = 3,
  kIoError = 4,
  kLineTooLong = 5,
  kBadSource = 6,
  kSeparatorAsAuthor = 7,
  // Not one of the run's endings: the program's own texts were altered.
  kAlteredProgram = 8,
  // The file was written, but the lines telling so could not be written to
  // standard output.
  kOutputLost = 9,
};

// The file operation an I/O error happened in, in the order of the run.
enum class IoStep {
  kFindSource,
  kOpenSource,
  kReadSource,
  kCloseSource,
  kOpenDestination,
  kSeekDestination,
  kWriteDestination,
  kCloseDestination,
};

std::string_view io_step_text(IoStep step);

// The message on row 20, then the alarm.
[[noreturn]] void fail(Screen& screen, std::string_view message, ExitCode code);

// For a failed operation (an errno value): "I/O Error #n: text" on row 19,
// the step's text on row 20, the alarm, exit code 4.
void io_check(Screen& screen, int error, IoStep step);

// Runs `work`, in which memory running out ends the run as an I/O error of
// `step` (ENOMEM, which the converter numbers 8 as DOS did). A file being
// replaced is discarded as the stack unwinds, before the message is drawn.
template <typename Work>
decltype(auto) within_step(Screen& screen, IoStep step, Work&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    io_check(screen, ENOMEM, step);
    throw;  // not reached: io_check ends the run
  }
}

// Code 1 shows the about screen and sounds the alarm first.
[[noreturn]] void finish(Screen& screen, ExitCode code);

}  // namespace quipset::converter
