// quillex run in this process, on a headless PC and through a file layer of
// the test's choosing. A header only: whatever includes it links the
// converter's library.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "console/clock.h"
#include "console/text_memory.h"
#include "converter/run.h"
#include "platform/files.h"
#include "testsupport/headless_pc.h"

namespace quipset::testsupport {

struct QuillexRun {
  int code = -1;
  std::string out;
  std::string err;
  console::ScreenImage screen{};  // what the PC showed at the end
};

// The system's clock, for runs whose time does not matter.
inline console::Clock& system_clock() {
  static console::SystemClock clock;
  return clock;
}

// Runs quillex with `args` in the current directory, keys from /dev/null.
inline QuillexRun run_quillex_in_process(const std::vector<std::string>& args,
                                         platform::FileSystem& files,
                                         console::Clock& clock = system_clock()) {
  HeadlessPc headless(clock);
  std::ostringstream out, err;
  QuillexRun run;
  run.code = converter::run_quillex(args, headless.pc(), files, out, err);
  run.screen = headless.pc().text_memory().image();
  headless.close();
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace quipset::testsupport
