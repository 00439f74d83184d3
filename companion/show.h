// `quipset show`: the lines of one tagline, as dawnlit shows them.
#pragma once

#include "companion/commands.h"

namespace quipset::companion {

ExitCode show_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
