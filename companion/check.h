// Checking a tagline source the way the converter reads it, but to the end:
// every line that would make quillex refuse the source is an error, and
// what converts but shows badly or not at all is a warning.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "companion/commands.h"
#include "companion/exit_code.h"
#include "platform/files.h"

namespace quipset::companion {

struct SourceFinding {
  std::uint64_t line = 1;  // from 1
  std::size_t column = 1;  // from 1, in bytes
  bool error = false;
  std::string text;  // UTF-8, no control byte
};

struct SourceCheck {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t taglines = 0;  // every separator's, those past the 65535 stored too
  // An errno value when the source could not be read to its end (the
  // findings up to there were reported), or kNotRegularFile.
  int read_error = 0;

  // kSuccess clean, kNegative warnings only, kTrouble errors or unreadable.
  ExitCode exit_code() const {
    return read_error != 0 || errors != 0 ? kTrouble : warnings != 0 ? kNegative : kSuccess;
  }
};

// Reads the source at `path` once and hands each finding, in the order of
// the lines, to `report`.
SourceCheck check_source(platform::FileSystem& files, const std::string& path,
                         const std::function<void(const SourceFinding&)>& report);

// `quipset check SOURCE...`: the findings of each source, one line each as
// FILE:LINE:COLUMN: error|warning: TEXT, then a summary line per file, on
// `out`; a source that cannot be read is named on `err`. Returns the worst
// exit code of the sources.
ExitCode run_check(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err,
                   platform::FileSystem& files);

// `quipset check`, from its row of the command table.
ExitCode check_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
