#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "companion/run.h"
#include "platform/files.h"
#include "platform/memory_reserve.h"
#include "platform/signals.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  quipset::platform::hold_standard_streams();
  if (!quipset::platform::hold_memory_reserve()) {
    return quipset::companion::report_memory_exhausted(std::cerr);
  }
  // Every termination signal becomes a flag the run ends on, its temporary
  // files removed; a write past the file-size limit fails (EFBIG) and is
  // reported as any failed write. Output to a pipe nobody reads ends the
  // run by SIGPIPE, quietly, as it ends most tools.
  quipset::platform::watch_termination_signals();
  quipset::platform::end_by_own_broken_pipe();
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return quipset::companion::run_quipset(args, std::cout, std::cerr,
                                           quipset::platform::posix_file_system(),
                                           ::isatty(STDOUT_FILENO) == 1);
  } catch (const std::bad_alloc&) {
    return quipset::companion::report_memory_exhausted(std::cerr);
  }
}
