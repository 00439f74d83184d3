// How a quipset command ends. Every command ends with one of three codes,
// and the second says "no" in the command's own terms.
#pragma once

namespace quipset::companion {

// Unscoped, so that main hands it on as the process's exit code as it is.
enum ExitCode : int {
  // Done, and the answer is yes: a sound file, a clean source, a match, a
  // tagline picked, a source or picture written.
  kSuccess = 0,
  // Done, and the answer is no: a damaged file, warnings, nothing matched
  // or picked, characters refused, a source that would not come back.
  kNegative = 1,
  // Not done: a usage error, a file that cannot be read, an unreadable or
  // invalid Quipset file for the commands that need one, memory or output
  // running out.
  kTrouble = 2,
};

}  // namespace quipset::companion
