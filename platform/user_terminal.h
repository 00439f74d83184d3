// What a command that hands a file to the user's editor asks of the
// terminal: whether standard input is one, a line typed there, and the
// editor run on the file until it ends.
#pragma once

#include <optional>
#include <string>

namespace quipset::platform {

// How an editor ended.
struct EditorEnd {
  int error = 0;   // an errno value when it could not be started at all
  int code = 0;    // its exit code (127 when the shell found no such command)
  int signal = 0;  // the signal that ended it, or 0
  bool ok() const { return error == 0 && code == 0 && signal == 0; }
};

class UserTerminal {
 public:
  virtual ~UserTerminal() = default;
  // Whether standard input is a terminal, where the user can answer.
  virtual bool present() = 0;
  // The next line typed, without its line end; nothing at the end of input.
  virtual std::optional<std::string> read_line() = 0;
  // Runs `editor` on `file` and waits for it to end.
  virtual EditorEnd edit(const std::string& editor, const std::string& file) = 0;
};

// Standard input and the editor run for real (run_editor).
UserTerminal& standard_terminal();

// The editor the user chose: $VISUAL, else $EDITOR, else vi (a variable
// set empty counts as unset).
std::string chosen_editor();

// Runs `editor` through /bin/sh as git and crontab do, so that it may hold
// arguments ("emacs -nw"): sh -c 'EDITOR "$@"' with `file` as the one
// argument, never pasted into the command text. While it runs, Ctrl-C and
// Ctrl-\ are the editor's: this process ignores them, the editor gets
// them as it would from the shell.
EditorEnd run_editor(const std::string& editor, const std::string& file);

}  // namespace quipset::platform
