/*
 * Reads the user's answers from standard input and runs an editor as a child process.
 * StandardTerminal hands edit() to run_editor, which blocks until the shell it forked has ended
 * and reports the outcome as an EditorEnd. A pending termination signal stops an interrupted read,
 * while the wait for the editor goes on regardless.
 */
#include "platform/user_terminal.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"

namespace quipset::platform {
namespace {

class StandardTerminal final : public UserTerminal {
 public:
  bool present() override { return ::isatty(STDIN_FILENO) == 1; }

  std::optional<std::string> read_line() override {
    // A byte at a time, straight from the descriptor: nothing typed past
    // the line is taken from the editor's or the shell's input.
    std::string line;
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR && pending_termination_signal() == 0) continue;
      // End of input, a read error and an interrupting termination signal all end here: "ab"
      // without a line end is returned as "ab". A bare Enter gives an empty string, not nullopt.
      if (n <= 0) {
        if (line.empty()) return std::nullopt;
        return line;
      }
      if (c == '\n') return line;
      line += c;
    }
  }

  EditorEnd edit(const std::string& editor, const std::string& file) override {
    return run_editor(editor, file);
  }
};

}  // namespace

UserTerminal& standard_terminal() {
  static StandardTerminal terminal;
  return terminal;
}

std::string chosen_editor() {
  for (const char* name : {"VISUAL", "EDITOR"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "vi";
}

EditorEnd run_editor(const std::string& editor, const std::string& file) {
  const std::string command = editor + " \"$@\"";
  // Ignored before the fork, so there is no gap in which Ctrl-C could reach this process while the
  // editor runs. Ignored signals stay ignored across exec, hence the child's reset to the default.
  struct sigaction ignore = {}, old_interrupt = {}, old_quit = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_interrupt);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  EditorEnd end;
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), "sh", file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (child < 0) {
    end.error = errno;
  } else {
    int status = 0;
    pid_t waited = 0;
    // A watched signal such as SIGTERM interrupts waitpid; waiting again ensures the child is
    // reaped, and the flag stays set for later.
    do {
      waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
      end.error = errno;
    } else if (WIFSIGNALED(status)) {
      end.signal = WTERMSIG(status);
    } else {
      end.code = WEXITSTATUS(status);
    }
  }
  ::sigaction(SIGINT, &old_interrupt, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return end;
}

}  // namespace quipset::platform
