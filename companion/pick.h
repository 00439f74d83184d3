// `quipset pick`: one tagline as plain text, for the end of a mail, a post
// or a terminal greeting: its lines as dawnlit shows them, in UTF-8, then
// the author. Drawn at random from the system's random source, or the next
// of the cycle dawnlit walks, through the same pointer file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collection/source_rules.h"
#include "companion/exit_code.h"
#include "companion/outcome.h"
#include "console/files.h"

namespace quipset::companion {

// The lines of a tagline the boot screen can show.
inline constexpr unsigned kDefaultMaxLines = collection::kMostShownLines;

// The number of --max-lines N, or the usage problem of a word that is none.
Outcome<unsigned> max_lines_of(std::string_view text);

// `args` are the words after "pick": [--no-author] [--max-lines N]
// FILE.TAG [c|r]. The tagline goes to `out`, problems to `err`. Exit
// kSuccess with a tagline shown, kNegative with none to show, kTrouble for
// an unreadable or invalid file (or a pointer file that cannot be written);
// a tagline that cannot be written to `out` is kTrouble with no message,
// left to the caller that checks its stream, and a cyclic pick then leaves
// the pointer file as it was.
ExitCode run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  console::FileSystem& files);

}  // namespace quipset::companion
