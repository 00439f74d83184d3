// quipset's commands, one row each: the name, what follows it on the
// command line, the summary and details of its usage, its options and the
// function that runs it. The row drives dispatch, the reading of the
// command line, `--help`, `help COMMAND`, the usage errors and the
// completion test.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "companion/exit_code.h"
#include "companion/options.h"
#include "companion/report.h"
#include "console/clock.h"
#include "platform/files.h"
#include "platform/system_random.h"

namespace quipset::companion {

// What a run takes from the process's environment.
struct Environment {
  // $QUIPSET_COLLECTION: collections (or directories of them) separated by ':'.
  std::optional<std::string> collection = std::nullopt;
  std::optional<std::string> data_home = std::nullopt;  // $XDG_DATA_HOME
  std::optional<std::string> home = std::nullopt;       // $HOME
  // $QUIPSET_DATE (YYYY-MM-DD): the date pick --daily takes for today.
  std::optional<std::string> date = std::nullopt;
};

// The process's environment.
Environment environment_of_process();

struct Command;

// What a command runs with.
struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  platform::FileSystem& files;
  bool out_is_terminal;
  bool raw;  // --raw: code page 437 bytes as they are, never turned into UTF-8
  Reporter report;
  Environment environment = {};
  platform::RandomSource& random = platform::system_random_source();
  // Where pick --daily takes today's date from: the system's clock when none.
  console::Clock* clock = nullptr;
  const Command* command = nullptr;  // the one running

  // A usage problem of the running command: "quipset CMD: PROBLEM" and
  // "Try 'quipset help CMD'."; returns kTrouble.
  ExitCode usage_error(std::string_view problem);
  // One line of code page 437 text for a reader, its line end added: as
  // UTF-8 glyphs, so no byte of a file can drive the terminal, unless
  // --raw asks for the bytes.
  void text_line(std::string_view cp437);
};

struct Command {
  std::string_view name;
  std::string_view arguments;  // what follows the name on the command line
  std::string_view summary;    // one line for the tool's usage
  std::string_view details;    // further lines for the command's own usage, or none
  std::span<const OptionSpec> options;
  // Runs with the options read and typed, the operands after them.
  ExitCode (*run)(CommandContext& cx, const Command& command, const Arguments& args) = nullptr;
};

// Every command, in the order the tool's usage lists them. `help` is the
// tool's own and is not among them.
std::span<const Command> commands();

// The row of `name`, or nullptr for no such command.
const Command* find_command(std::string_view name);

// The options of quipset itself, before or after a command's name: --raw,
// --help and --version; -h is --help's short form, not listed.
std::span<const std::string_view> tool_options();

// "Usage: quipset [--raw] COMMAND ARGUMENTS", a line a command, the notes.
std::string tool_usage();

// "Usage: quipset [--raw] NAME ARGUMENTS", the summary and the details.
std::string command_usage(const Command& command);

}  // namespace quipset::companion
