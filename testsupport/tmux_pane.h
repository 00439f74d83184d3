// One pane on a private tmux server: a real terminal for the tests, with
// no configuration file read (a user's ~/.tmux.conf could turn the
// alternate screen off) and outside any tmux the tests themselves run in.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quipset::testsupport {

bool tmux_installed();

class TmuxPane {
 public:
  // Runs the shell command `command` in `directory`, in a pane of
  // `columns` x `rows`.
  TmuxPane(const std::filesystem::path& directory, const std::string& command, int columns = 100,
           int rows = 30);
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool started() const { return started_; }
  // What tmux said when the pane would not start.
  const std::string& start_output() const { return start_output_; }

  // Types `keys`, given as tmux send-keys takes them: "'echo typed' Enter", "Up".
  void keys(const std::string& keys);
  // The pane's text, each line's trailing blanks dropped.
  std::string screen();
  // Lines `first` to `last` of it, counted from 0.
  std::string lines(int first, int last);
  // A tmux format such as "#{alternate_on}", expanded, without its line end.
  std::string query(const std::string& format);
  // Waits up to `limit` for the pane to show `text`.
  bool shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // The terminal's modes as stty saves them, looked at from outside.
  std::string modes();

 private:
  std::string tmux(const std::string& arguments) const;

  std::string socket_;
  bool started_ = false;
  std::string start_output_;
};

// The script a test runs on a pane's terminal: `command` (a shell command
// line, run in `directory`) between two saves of the terminal's modes, its
// exit code kept and shown ("exit N"), then the shell lines `after`. Its
// own files in `directory` are named with a leading dot.
class PaneScript {
 public:
  PaneScript(const std::filesystem::path& directory, const std::string& command,
             const std::string& after = "");

  // The shell command that runs it, for the pane or typed into its shell.
  std::string command() const;
  // The keys that type it into the pane's shell and press Enter.
  std::string keys() const;
  // The command's exit code, once the script has kept it.
  std::optional<int> code() const;
  // Whether the script has saved the modes after the command.
  bool finished() const;
  // The terminal's modes before the command, as stty -g saved them.
  std::optional<std::string> modes_before() const;
  // Whether the terminal's modes after the command are those from before.
  bool modes_kept() const;

 private:
  std::filesystem::path directory_;
};

}  // namespace quipset::testsupport
