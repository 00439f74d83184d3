// The run functions of the commands that read a file and write what it
// holds: from the words after the command's name to its exit code. pick,
// grep and check have theirs beside their own code.
#pragma once

#include <string>
#include <vector>

#include "companion/commands.h"

namespace quipset::companion {

using Words = std::vector<std::string>;

ExitCode verify_command(CommandContext& cx, const Words& words);
ExitCode list_command(CommandContext& cx, const Words& words);
ExitCode show_command(CommandContext& cx, const Words& words);
ExitCode extract_command(CommandContext& cx, const Words& words);
ExitCode import_command(CommandContext& cx, const Words& words);
ExitCode shot_command(CommandContext& cx, const Words& words);
ExitCode check_command(CommandContext& cx, const Words& words);
ExitCode pick_command(CommandContext& cx, const Words& words);
ExitCode grep_command(CommandContext& cx, const Words& words);

// "quipset: PROBLEM" and the tool's usage: a usage error of the tool or of
// a command that has no synopsis line of its own.
ExitCode tool_usage_error(CommandContext& cx, std::string_view problem);

}  // namespace quipset::companion
