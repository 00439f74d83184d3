// One run of dawnlit, from the command line to its exit code.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/pc.h"
#include "platform/files.h"

namespace quipset::bootshow {

// Exit codes.
inline constexpr int kExitKeyPressed = 0;
inline constexpr int kExitAnswered = 0;  // --help or --version alone
// 1: a bad command line, no Quipset file, a state file that is the Quipset
// file itself (the usage log, or the pointer file in the cyclic method), a
// pointer file name too long for the file system (cyclic), or a tagline too
// big.
inline constexpr int kExitUsage = 1;
inline constexpr int kExitInvalidQuipset = 2;
// The usage log or the pointer file not written, or memory ran out (each
// state file is then as it was or wholly new).
inline constexpr int kExitStateNotSaved = 3;
// The banner or a message could not be written to standard output.
inline constexpr int kExitOutputLost = 4;

// The screen is opened only once the command line and the Quipset file have
// passed their checks: a run that ends before leaves the terminal alone.
using PcOpener = std::function<std::unique_ptr<console::Pc>()>;

// `args` are the command-line arguments after the program name. "--help"
// alone writes the usage banner, "--version" alone the version line.
// Memory running out anywhere ends it with report_memory_exhausted. A
// failed write to `out` is reported on `err` and ends with kExitOutputLost,
// unless the run ended with kExitStateNotSaved or by a signal, which keep
// their codes.
int run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
                platform::FileSystem& files, std::ostream& out, std::ostream& err);

// "dawnlit: out of memory" on `err`; returns the exit code,
// kExitStateNotSaved.
int report_memory_exhausted(std::ostream& err);

}  // namespace quipset::bootshow
