#include "companion/run.h"

#include <new>
#include <string_view>

#include "companion/command_handlers.h"
#include "companion/commands.h"
#include "platform/exit_request.h"
#include "platform/signals.h"
#include "platform/version.h"

namespace quipset::companion {
namespace {

bool is_help(std::string_view word) { return word == "--help" || word == "-h"; }

// The option spec of `word` among the options that commands other than
// pick and grep read: the tool hands them on, with their values, to the
// command wherever they stand before a "--".
const OptionSpec* handed_on_option(std::string_view word) {
  for (const Command& command : commands()) {
    if (command.own_words) continue;
    for (const OptionSpec& option : command.options) {
      if (option.name == word) return &option;
    }
  }
  return nullptr;
}

// `quipset help [COMMAND]`, and --help after a command.
ExitCode help_command(CommandContext& cx, const std::vector<std::string>& names) {
  if (names.empty()) {
    cx.out << tool_usage();
    return kSuccess;
  }
  if (names.size() > 1) return tool_usage_error(cx, "help takes one command");
  const Command* command = find_command(names[0]);
  if (!command) return tool_usage_error(cx, "unknown command " + quoted_word(names[0]));
  cx.out << command_usage(*command);
  return kSuccess;
}

ExitCode dispatch(CommandContext& cx, const std::vector<std::string>& words) {
  if (words.empty()) return tool_usage_error(cx, "no command given");
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (words[0] == "help") return help_command(cx, rest);
  const Command* command = find_command(words[0]);
  if (!command) return tool_usage_error(cx, "unknown command " + quoted_word(words[0]));
  return command->run(cx, rest);
}

// The tool's options come out of the words; the command's stay in them.
// The tool's options may stand before or after the command's name, up to
// a "--"; so may the options of the commands that share them, handed on in
// their place. A command that reads its own words (pick, grep) gets every
// word after its name but --help and -h before its "--".
ExitCode run_words(const std::vector<std::string>& args, CommandContext& cx) {
  std::vector<std::string> words;
  const Command* command = nullptr;  // the row of the first word, once there is one
  bool options_done = false;         // after the tool's "--"
  bool command_dashes = false;       // after a "--" of a command that reads its own words
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (command && command->own_words && (command_dashes || options_done || !is_help(arg))) {
      if (arg == "--") command_dashes = true;
      words.push_back(arg);
    } else if (options_done) {
      words.push_back(arg);
    } else if (const OptionSpec* option = handed_on_option(arg)) {
      words.push_back(arg);
      if (!option->missing_value.empty() && i + 1 < args.size()) words.push_back(args[++i]);
    } else if (arg == "--") {
      options_done = true;
      // A command with options reads this one too: what follows is an operand.
      if (command && !command->options.empty()) words.push_back(arg);
    } else if (arg == "--raw") {
      cx.raw = true;
    } else if (is_help(arg)) {
      // After a command, that command's usage; otherwise the tool's.
      if (command) {
        cx.out << command_usage(*command);
      } else {
        cx.out << tool_usage();
      }
      return kSuccess;
    } else if (arg == "--version") {
      cx.out << platform::version_line("quipset");
      return kSuccess;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return tool_usage_error(cx, "unknown option " + quoted_word(arg));
    } else {
      words.push_back(arg);
    }
    if (words.size() == 1 && !command) command = find_command(words[0]);
  }
  return dispatch(cx, words);
}

}  // namespace

int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                platform::FileSystem& files, bool out_is_terminal) {
  // A termination signal ends the run at its next file operation, its
  // temporary files removed on the way out (see SignalCheckedFileSystem).
  platform::SignalCheckedFileSystem checked_files(files);
  CommandContext cx{out, err, checked_files, out_is_terminal, false, Reporter(err)};
  ExitCode code = kSuccess;
  try {
    code = run_words(args, cx);
    // One that came after the last file operation ends the run as well,
    // unless it came too late, once a file was put in place.
    checked_files.check();
  } catch (const platform::ExitRequest& request) {
    out.flush();
    return request.code;
  } catch (const std::bad_alloc&) {
    code = report_memory_exhausted(err);
  }
  out.flush();
  if (!out) {
    cx.report.note("cannot write to standard output");
    return kTrouble;
  }
  return code;
}

ExitCode report_memory_exhausted(std::ostream& err) {
  Reporter(err).note("out of memory");
  err.flush();
  return kTrouble;
}

}  // namespace quipset::companion
