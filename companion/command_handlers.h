// The run functions of the commands that read a file and write what it
// holds. pick, grep and the commands that change a collection have theirs
// beside their own code.
#pragma once

#include <string>
#include <vector>

#include "companion/commands.h"

namespace quipset::companion {

using Operands = std::vector<std::string>;

ExitCode verify_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode list_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode show_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode extract_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode import_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode shot_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode check_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode pick_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode grep_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
