// quipset's commands, one row each: the name, what follows it on the
// command line, the summary and details of its usage, its options and the
// function that runs it. The row drives dispatch, `--help`, `help COMMAND`,
// the usage errors and the completion test.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/exit_code.h"
#include "companion/options.h"
#include "companion/report.h"
#include "console/files.h"

namespace quipset::companion {

// What a command runs with.
struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  console::FileSystem& files;
  bool out_is_terminal;
  bool raw;  // --raw: code page 437 bytes as they are, never turned into UTF-8
  Reporter report;
};

struct Command {
  std::string_view name;
  std::string_view arguments;  // what follows the name on the command line
  std::string_view summary;    // one line for the tool's usage
  std::string_view details;    // further lines for the command's own usage, or none
  std::span<const OptionSpec> options;
  // Every word after the name is the command's, however it starts: only
  // --help or -h before the command's "--" is the tool's. The tool's other
  // options are then none of the command's, and a word of two or more
  // characters that starts with '-' is taken for an option.
  bool own_words = false;
  // `words` are those after the name, the tool's own options taken out.
  ExitCode (*run)(CommandContext& cx, const std::vector<std::string>& words) = nullptr;
};

// Every command, in the order the tool's usage lists them. `help` is the
// tool's own and is not among them.
std::span<const Command> commands();

// The row of `name`, or nullptr for no such command.
const Command* find_command(std::string_view name);

// The options of quipset itself, before or after a command's name:
// --raw, --help and --version; -h is --help's short form, not listed.
std::span<const std::string_view> tool_options();

// "Usage: quipset [--raw] COMMAND ARGUMENTS", a line a command, the notes.
std::string tool_usage();

// "Usage: quipset [--raw] NAME ARGUMENTS", the summary and the details.
std::string command_usage(const Command& command);

// "Usage: quipset NAME ARGUMENTS": the one line after a command's own usage error.
std::string command_synopsis(const Command& command);

// The options of command `name` of the table, read from the words after
// its name: parse_options with the row's options, every word that starts
// with '-' looking like one for a command that reads its own words or has
// a short option (-o); the tool has refused any other such word before the
// command's "--", and hands that "--" on.
Outcome<ParsedOptions> read_options(std::string_view name, const std::vector<std::string>& words);

// A usage problem of a command: "quipset: PROBLEM" and its synopsis line.
ExitCode command_usage_error(Reporter& report, std::string_view name, std::string_view problem);

}  // namespace quipset::companion
