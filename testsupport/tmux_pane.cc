/*
 * Drives a tmux server through shell commands, and writes a script whose results come back through
 * files. TmuxPane builds each tmux command line with tmux(), so they all reach the same server,
 * and reads the answer from the command's output. PaneScript writes its script when constructed;
 * the caller then runs command() or types keys(), and the other methods look at the dot files the
 * script leaves.
 */
#include "testsupport/tmux_pane.h"

#include <unistd.h>

#include <string>
#include <thread>

#include "testsupport/shell.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {

bool tmux_installed() { return run_shell("tmux -V >/dev/null 2>&1").status == 0; }

TmuxPane::TmuxPane(const std::filesystem::path& directory, const std::string& command, int columns,
                   int rows) {
  static int panes = 0;
  // The process id keeps test programs running side by side apart, and the counter keeps apart the
  // panes of one program: the third gets a name ending in -3.
  socket_ = "quipset-test-" + std::to_string(::getpid()) + "-" + std::to_string(++panes);
  ShellResult started = run_shell(
      tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
           shell_quoted(directory.string()) + " " + shell_quoted(command)));
  // The session is detached, so this is tmux's own status, not that of the command in the pane.
  started_ = started.status == 0;
  start_output_ = started.output;
}

// The server is this pane's own, so killing it ends nothing else.
TmuxPane::~TmuxPane() { run_shell(tmux("kill-server")); }

void TmuxPane::keys(const std::string& keys) { run_shell(tmux("send-keys " + keys)); }

std::string TmuxPane::screen() { return run_shell(tmux("capture-pane -p")).output; }

std::string TmuxPane::lines(int first, int last) {
  return run_shell(
             tmux("capture-pane -p -S " + std::to_string(first) + " -E " + std::to_string(last)))
      .output;
}

std::string TmuxPane::query(const std::string& format) {
  std::string value = run_shell(tmux("display-message -p " + shell_quoted(format))).output;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

bool TmuxPane::shows(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The screen is read before the clock, so even a limit of zero gets one look.
  while (screen().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string TmuxPane::modes() {
  // The shell opens the pane's terminal device as stty's input, so nothing is typed into the pane
  // and its program is not disturbed.
  return run_shell("stty -g < " + query("#{pane_tty}") + " 2>/dev/null").output;
}

std::string TmuxPane::tmux(const std::string& arguments) const {
  // Errors are sent to the output too, which is how start_output() comes to hold tmux's message.
  return "env -u TMUX tmux -u -f /dev/null -L " + socket_ + " " + arguments + " 2>&1";
}

namespace {

// A file the script writes with one echo: complete once its line has ended.
std::optional<std::string> whole_line(const std::filesystem::path& path) {
  std::optional<std::string> text = read_file(path);
  // The shell creates the file before echo or stty writes to it, so a file that exists may still
  // be empty.
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  return text;
}

}  // namespace

PaneScript::PaneScript(const std::filesystem::path& directory, const std::string& command,
                       const std::string& after)
    : directory_(directory) {
  // The exit code is taken right after the command, before stty replaces $?. The .exit-code file
  // is written after .modes-after, so once finished() is true the later modes can be read.
  write_file(directory_ / ".run.sh", "cd " + shell_quoted(directory_.string()) + "\n" +
                                         "stty -g > .modes-before\n" + command + "\n" +
                                         "code=$?\n"
                                         "stty -g > .modes-after\n"
                                         "echo $code > .exit-code\n"
                                         "echo \"exit $code\"\n" +
                                         after);
}

std::string PaneScript::command() const {
  return "sh " + shell_quoted((directory_ / ".run.sh").string());
}

// Quoted a second time, the command line passes through the shell that runs tmux as one argument;
// Enter stays outside as a key name.
std::string PaneScript::keys() const { return shell_quoted(command()) + " Enter"; }

std::optional<int> PaneScript::code() const {
  std::optional<std::string> code = whole_line(directory_ / ".exit-code");
  if (!code) return std::nullopt;
  // stoi stops at the line end: "3\n" gives 3.
  return std::stoi(*code);
}

bool PaneScript::finished() const { return whole_line(directory_ / ".exit-code").has_value(); }

std::optional<std::string> PaneScript::modes_before() const {
  return whole_line(directory_ / ".modes-before");
}

bool PaneScript::modes_kept() const {
  const std::optional<std::string> before = modes_before();
  // Two missing saves would compare equal, so the first must exist. Off a terminal stty prints no
  // modes, and the answer is false.
  return before && before == whole_line(directory_ / ".modes-after");
}

}  // namespace quipset::testsupport
