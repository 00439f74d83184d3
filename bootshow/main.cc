#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "bootshow/run.h"
#include "console/pc.h"
#include "platform/files.h"
#include "platform/memory_reserve.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  namespace console = quipset::console;
  namespace platform = quipset::platform;
  platform::hold_standard_streams();
  if (!platform::hold_memory_reserve()) {
    return quipset::bootshow::report_memory_exhausted(std::cerr);
  }
  // From the start, not only once the screen opens: the banner written to a
  // pipe nobody reads fails as a write and is reported, as later output is.
  platform::watch_termination_signals();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return quipset::bootshow::run_dawnlit(
        args, [] { return console::open_pc(console::ScreenUse::kAlternateScreen); },
        platform::posix_file_system(), std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    return quipset::bootshow::report_memory_exhausted(std::cerr);
  }
}
