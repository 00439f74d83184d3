#include "companion/run.h"

#include <new>
#include <string_view>

#include "companion/commands.h"
#include "platform/exit_request.h"
#include "platform/signals.h"
#include "platform/version.h"

namespace quipset::companion {
namespace {

bool is_help(std::string_view word) { return word == "--help" || word == "-h"; }

// The tool's options, which every command reads besides its own.
constexpr OptionSpec kToolOptionSpecs[] = {flag_option("--raw"), flag_option("--help"),
                                           flag_option("-h"), flag_option("--version")};

// `quipset help [COMMAND]`.
ExitCode help_command(CommandContext& cx, const std::vector<std::string>& names) {
  if (names.empty()) {
    cx.out << tool_usage();
    return kSuccess;
  }
  if (names.size() > 1) return cx.report.usage("", "help takes one command");
  const Command* command = find_command(names[0]);
  if (!command) return cx.report.usage("", "unknown command " + quoted_word(names[0]));
  cx.out << command_usage(*command);
  return kSuccess;
}

// The command's words read against its row's options and the tool's, then
// the command run with them.
ExitCode run_command(CommandContext& cx, const Command& command,
                     const std::vector<std::string>& words) {
  cx.command = &command;
  std::vector<OptionSpec> options(command.options.begin(), command.options.end());
  options.insert(options.end(), std::begin(kToolOptionSpecs), std::end(kToolOptionSpecs));
  Outcome<Arguments> read = read_arguments(options, words);
  if (!read.ok()) return cx.usage_error(read.failure->reason);
  const Arguments& args = read.value;
  if (args.has("--help") || args.has("-h")) {
    cx.out << command_usage(command);
    return kSuccess;
  }
  if (args.has("--version")) {
    cx.out << platform::version_line("quipset");
    return kSuccess;
  }
  if (args.has("--raw")) cx.raw = true;
  return command.run(cx, command, args);
}

// The tool's options may stand before the command's name; the command's
// own, and the tool's again, after it.
ExitCode run_words(const std::vector<std::string>& args, CommandContext& cx) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--raw") {
      cx.raw = true;
    } else if (is_help(arg)) {
      cx.out << tool_usage();
      return kSuccess;
    } else if (arg == "--version") {
      cx.out << platform::version_line("quipset");
      return kSuccess;
    } else if (arg == "--" || arg.size() < 2 || arg[0] != '-') {
      if (arg == "--" && ++i == args.size()) break;
      const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          args.end());
      if (args[i] == "help") return help_command(cx, rest);
      const Command* command = find_command(args[i]);
      if (!command) return cx.report.usage("", "unknown command " + quoted_word(args[i]));
      return run_command(cx, *command, rest);
    } else {
      return cx.report.usage("", "unknown option " + quoted_word(arg));
    }
  }
  return cx.report.usage("", "no command given");
}

}  // namespace

int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                platform::FileSystem& files, const Surroundings& surroundings) {
  // A termination signal ends the run at its next file operation, its
  // temporary files removed on the way out (see SignalCheckedFileSystem).
  platform::SignalCheckedFileSystem checked_files(files);
  CommandContext cx{out,
                    err,
                    checked_files,
                    surroundings.out_is_terminal,
                    false,
                    Reporter(err),
                    surroundings.environment,
                    surroundings.random,
                    surroundings.clock};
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

int run_quipset(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                platform::FileSystem& files, bool out_is_terminal) {
  return run_quipset(args, out, err, files,
                     {.out_is_terminal = out_is_terminal, .environment = environment_of_process()});
}

ExitCode report_memory_exhausted(std::ostream& err) {
  Reporter(err).note("out of memory");
  err.flush();
  return kTrouble;
}

}  // namespace quipset::companion
