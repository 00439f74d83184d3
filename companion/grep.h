// `quipset grep [-i] [-v] [-c] [-l] [-w] [-x] PATTERN FILE.TAG...`: the taglines whose text matches
// an extended regular expression, each as FILE:N: and then its lines.
#pragma once

#include "companion/commands.h"

namespace quipset::companion {

// A tagline matches when one of its lines does, as grep -E matches a line
// of UTF-8 text (see GrepPattern); -v, -c, -l, -w and -x as grep has them,
// a tagline taken as grep takes a line. Exit 0 when something matched, 1
// when nothing did, 2 on a bad pattern or a file that cannot be read;
// memory running out throws std::bad_alloc.
ExitCode grep_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
