// `quipset pick`: one tagline as plain text, for the end of a mail, a post
// or a terminal greeting: its lines as dawnlit shows them, in UTF-8, then
// the author. Drawn at random from the system's random source, or the next
// of the cycle dawnlit walks, through the same pointer file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "collection/source_rules.h"
#include "console/files.h"

namespace quipset::companion {

// The lines of a tagline the boot screen can show.
inline constexpr unsigned kDefaultMaxLines = collection::kMostShownLines;

// Exit codes: a tagline shown, none to show, an unreadable or invalid file
// (or a pointer file that cannot be written).
inline constexpr int kPicked = 0, kNothingToPick = 1, kPickFailed = 2;

// `args` are the words after "pick": [--no-author] [--max-lines N]
// FILE.TAG [c|r]. The tagline goes to `out`, problems to `err`; a tagline
// that cannot be written to `out` is kPickFailed with no message, left to
// the caller that checks its stream, and a cyclic pick then leaves the
// pointer file as it was.
int run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             console::FileSystem& files);

}  // namespace quipset::companion
