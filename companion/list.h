// `quipset list`: one line a tagline: its number, record length, lines and first line.
#pragma once

#include "companion/commands.h"

namespace quipset::companion {

ExitCode list_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
