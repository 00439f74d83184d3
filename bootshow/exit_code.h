// How a run of dawnlit ends. Each way has its own code, and a run ended by
// a termination signal ends with 128 + its number.
#pragma once

namespace quipset::bootshow {

// Unscoped, so that main hands it on as the process's exit code as it is.
enum ExitCode : int {
  // A key was pressed (or the wait ended): the tagline was shown.
  kExitKeyPressed = 0,
  // --help or --version alone.
  kExitAnswered = 0,
  // A bad command line, no Quipset file, a state file that is the Quipset
  // file itself (the usage log, or the pointer file in the cyclic method), a
  // pointer file name too long for the file system (cyclic), or a tagline
  // too big.
  kExitUsage = 1,
  // Not a Quipset file, or one too damaged to show a tagline.
  kExitInvalidQuipset = 2,
  // The usage log or the pointer file not written, or memory ran out (each
  // state file is then as it was or wholly new).
  kExitStateNotSaved = 3,
  // The banner or a message could not be written to standard output.
  kExitOutputLost = 4,
};

// The code of a run a termination signal ended: 128 + its number, as an
// ExitRequest carries it.
inline ExitCode signal_exit(int code) { return static_cast<ExitCode>(code); }

}  // namespace quipset::bootshow
