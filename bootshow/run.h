// One run of dawnlit, from the command line to its exit code.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "console/files.h"
#include "console/pc.h"

namespace quipset::bootshow {

// Exit codes.
inline constexpr int kExitKeyPressed = 0;
inline constexpr int kExitAnswered = 0;  // --help or --version alone
inline constexpr int kExitUsage = 1;  // bad command line, no Quipset file, or a tagline too big
inline constexpr int kExitInvalidQuipset = 2;
inline constexpr int kExitStateNotSaved = 3;  // the usage log or the pointer file not written

// The screen is opened only once the command line and the Quipset file have
// passed their checks: a run that ends before leaves the terminal alone.
using PcOpener = std::function<std::unique_ptr<console::Pc>()>;

// `args` are the command-line arguments after the program name. "--help"
// alone writes the usage banner, "--version" alone the version line.
int run_dawnlit(const std::vector<std::string>& args, const PcOpener& open_pc,
                console::FileSystem& files, std::ostream& out, std::ostream& err);

}  // namespace quipset::bootshow
