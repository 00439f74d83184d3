// One run of dawnlit, from the command line to its exit code.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bootshow/exit_code.h"
#include "console/pc.h"
#include "platform/files.h"

namespace quipset::bootshow {

// The screen is opened only once the command line and the Quipset file have
// passed their checks: a run that ends before leaves the terminal alone.
using PcOpener = std::function<std::unique_ptr<console::Pc>()>;

// `args` are the command-line arguments after the program name. "--help"
// alone writes the usage banner, "--version" alone the version line.
// Memory running out anywhere ends it with report_memory_exhausted. A
// failed write to `out` is reported on `err` and ends with kExitOutputLost,
// unless the run ended with kExitStateNotSaved or by a signal, which keep
// their codes.
ExitCode run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
                     platform::FileSystem& files, std::ostream& out, std::ostream& err);

// "dawnlit: out of memory" on `err`; returns the exit code,
// kExitStateNotSaved.
ExitCode report_memory_exhausted(std::ostream& err);

}  // namespace quipset::bootshow
