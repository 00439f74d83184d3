#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "bootshow/run.h"
#include "console/files.h"
#include "console/memory_reserve.h"
#include "console/pc.h"
#include "console/signals.h"
#include "console/standard_streams.h"

int main(int argc, char** argv) {
  namespace console = quipset::console;
  console::hold_standard_streams();
  if (!console::hold_memory_reserve()) {
    return quipset::bootshow::report_memory_exhausted(std::cerr);
  }
  // From the start, not only once the screen opens: the banner written to a
  // pipe nobody reads fails as a write and is reported, as later output is.
  console::watch_termination_signals();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return quipset::bootshow::run_dawnlit(
        args, [] { return console::open_pc(console::ScreenUse::kAlternateScreen); },
        console::posix_file_system(), std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    return quipset::bootshow::report_memory_exhausted(std::cerr);
  }
}
