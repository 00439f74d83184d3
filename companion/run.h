// One run of quipset, the companion tool, from its arguments to its exit
// code: the tool's own options, then the command of the table it names,
// its words read against the row's options.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "companion/commands.h"
#include "companion/exit_code.h"
#include "platform/files.h"
#include "platform/system_random.h"

namespace quipset::companion {

// What a run takes besides its arguments and streams.
struct Surroundings {
  // Whether `out` goes to a terminal: text meant for reading is then
  // turned from code page 437 into UTF-8 (and so are a source's bytes,
  // which otherwise go out as they are).
  bool out_is_terminal = false;
  Environment environment = {};
  platform::RandomSource& random = platform::system_random_source();
  console::Clock* clock = nullptr;  // pick --daily's; the system's when none
};

// `args` are the arguments after the program's name.
// Memory running out ends it with report_memory_exhausted, a failed write
// to `out` with "cannot write to standard output"; both exit 2.
int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                platform::FileSystem& files, const Surroundings& surroundings);
// The same in the process's environment, drawing from the system's random source.
int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                platform::FileSystem& files, bool out_is_terminal);

// "quipset: out of memory" on `err`; returns the exit code, kTrouble.
ExitCode report_memory_exhausted(std::ostream& err);

}  // namespace quipset::companion
