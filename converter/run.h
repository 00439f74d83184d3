// One run of the converter, from its arguments to its exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "console/pc.h"
#include "platform/files.h"

namespace quipset::converter {

// Which of `out` and `err` is the terminal the screen is drawn on.
struct StreamsOnScreen {
  bool out = true;
  bool err = true;
};

// `args` are the arguments after the program's name. Runs on `pc` and
// closes it before returning; headless, the messages the screen ends with
// are also written as plain lines, on `out` after a success and on `err`
// otherwise. On a terminal, a stream that is not that terminal (a file, a
// pipe: `quillex X > log`) gets them as a headless run would. "--help"
// alone shows the about screen and succeeds. Returns the exit code.
// A failed write to `out` is reported on `err` and ends with kOutputLost.
int run_quillex(const std::vector<std::string>& args, console::Pc& pc, platform::FileSystem& files,
                std::ostream& out, std::ostream& err, StreamsOnScreen on_screen = {});

// Memory ran out before the run could begin (the arguments, the screen):
// the two lines the run would have ended with, on `err`. Returns the exit
// code, kIoError.
int report_memory_exhausted(std::ostream& err);

}  // namespace quipset::converter
