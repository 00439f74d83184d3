// What `quipset --help`, `quipset help COMMAND` and `quipset COMMAND --help`
// print: the usage of the whole tool, made from one row a command.
#pragma once

#include <string>
#include <string_view>

namespace quipset::companion {

struct CommandUsage {
  std::string_view name;
  std::string_view arguments;  // what follows the name on the command line
  std::string_view summary;    // one line for the tool's usage
  std::string_view details;    // further lines for the command's own usage, or none
};

// The row of `name`, or nullptr for no such command.
const CommandUsage* find_command_usage(std::string_view name);

// "Usage: quipset [--raw] COMMAND ARGUMENTS", a line a command, the notes.
std::string tool_usage();

// "Usage: quipset [--raw] NAME ARGUMENTS", the summary and the details.
std::string command_usage(const CommandUsage& command);

}  // namespace quipset::companion
