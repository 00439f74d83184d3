// Standard input, output and error as a program may find them: closed by
// whoever started it (`quillex Q.txt >&-`).
#pragma once

namespace quipset::platform {

// A descriptor 0, 1 or 2 left closed would be taken by the first file the
// program opens, and a message meant for standard output would land in it
// (in the Quipset file being written). Each closed one is opened on
// /dev/null for reading only: input reads as at its end, and a write to
// output or error fails, so lost output is reported as such. Called first
// thing in main.
void hold_standard_streams();

}  // namespace quipset::platform
