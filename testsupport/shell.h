// Shell commands run from a test, for the tests that drive a terminal
// through tmux.
#pragma once

#include <string>

namespace quipset::testsupport {

struct ShellResult {
  int status = -1;  // as pclose gives it
  std::string output;
};

// Runs `command` with sh; what it printed on its standard output.
ShellResult run_shell(const std::string& command);

// `text` as one word of a shell command.
std::string shell_quoted(const std::string& text);

}  // namespace quipset::testsupport
