/*
 * Starts the converter: prepares the standard streams and a memory reserve, answers --version by
 * itself, and otherwise opens the screen and hands over to run_quillex, whose result becomes the
 * exit code.
 */
#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "console/pc.h"
#include "console/terminal.h"
#include "converter/exit_paths.h"
#include "converter/run.h"
#include "platform/files.h"
#include "platform/memory_reserve.h"
#include "platform/standard_streams.h"
#include "platform/version.h"

int main(int argc, char** argv) {
  using namespace quipset;
  platform::hold_standard_streams();
  if (!platform::hold_memory_reserve()) return converter::report_memory_exhausted(std::cerr);
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Answered before the terminal is touched.
    if (platform::is_sole_option(args, "--version")) {
      std::cout << platform::version_line("quillex") << std::flush;
      // The flush above pushes the line out, so a write that fails, on a full disk for instance,
      // already shows in the stream state here and ends in kOutputLost instead of 0.
      if (std::cout) return converter::kConverted;
      std::cerr << "quillex: cannot write to standard output\n";
      return converter::kOutputLost;
    }
    // Owned inside the try block, so unwinding destroys it before the handler below writes to
    // std::cerr.
    std::unique_ptr<console::Pc> pc = console::open_pc(console::ScreenUse::kNormalScreen);
    const converter::StreamsOnScreen on_screen{console::is_controlling_terminal(STDOUT_FILENO),
                                               console::is_controlling_terminal(STDERR_FILENO)};
    return converter::run_quillex(args, *pc, platform::posix_file_system(), std::cout, std::cerr,
                                  on_screen);
  } catch (const std::bad_alloc&) {
    // Before the run began; the screen, if opened, is given back by now.
    return converter::report_memory_exhausted(std::cerr);
  }
}
