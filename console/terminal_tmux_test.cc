// One end-to-end check on a real terminal: the probe program runs in a
// tmux pane, draws, takes an arrow key, and leaves the terminal as it found
// it, with nothing of the key left over for the shell.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testsupport/skip.h"

namespace quipset::console {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct CommandResult {
  int status = -1;
  std::string output;
};

CommandResult run_shell(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  result.status = pclose(pipe);
  return result;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Tmux {
 public:
  Tmux() : socket_("quipset-probe-" + std::to_string(getpid())) {}
  ~Tmux() { command("kill-server"); }

  CommandResult command(const std::string& arguments) const {
    return run_shell("env -u TMUX tmux -u -f /dev/null -L " + socket_ + " " + arguments + " 2>&1");
  }
  std::string pane() const { return command("capture-pane -p -t probe").output; }
  std::string flag(const std::string& name) const {
    std::string value = command("display-message -p -t probe '#{" + name + "}'").output;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }
  // Waits until the pane shows `text`.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 200; ++i) {
      if (pane().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  std::string socket_;
};

TEST(TerminalUnderTmux, DrawsTakesAnArrowKeyAndLeavesTheTerminalAsItWas) {
  if (run_shell("tmux -V >/dev/null 2>&1").status != 0) {
    QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  }
  const fs::path probe = fs::read_symlink("/proc/self/exe").parent_path() / "console_terminal_probe";
  ASSERT_TRUE(fs::exists(probe)) << probe;

  std::string pattern = (fs::temp_directory_path() / "quipset-tmux-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  {
    std::ofstream script(dir / "run.sh");
    script << "cd " << quoted(dir.string()) << "\n"
           << "unset QUIPSET_TERMINAL QUIPSET_SCREEN_DUMP NO_COLOR COLORTERM\n"
           << "stty -g > before\n"
           << quoted(probe.string()) << " > probe.out 2>&1\n"
           << "echo $? > probe.rc\n"
           << "stty -g > after\n"
           // Whatever input is left over, read without waiting for a line.
           << "stty -icanon min 0 time 3\n"
           << "dd bs=256 count=1 of=leftover 2>/dev/null\n"
           << "stty \"$(cat before)\"\n"
           << "echo PROBE-FINISHED\n"
           << "exec sleep 60\n";
  }

  Tmux tmux;
  const CommandResult started = tmux.command("new-session -d -s probe -x 80 -y 25 " +
                                   quoted("sh " + quoted((dir / "run.sh").string())));
  ASSERT_EQ(started.status, 0) << started.output;

  ASSERT_TRUE(tmux.wait_for("PROBE READY")) << tmux.pane();
  const std::string drawn = tmux.pane();
  EXPECT_NE(drawn.find("PROBE READY ☺ █▒ ←[2J"), std::string::npos) << drawn;
  EXPECT_EQ(tmux.flag("alternate_on"), "1");
  // The last cell is drawn and nothing scrolled: the text is still on row 5.
  EXPECT_EQ(tmux.command("capture-pane -p -t probe -S 24 -E 24").output.find('#'), 79u);
  EXPECT_EQ(tmux.command("capture-pane -p -t probe -S 4 -E 4").output.find("PROBE"), 9u);

  tmux.command("send-keys -t probe Up");
  ASSERT_TRUE(tmux.wait_for("PROBE-FINISHED")) << tmux.pane();

  EXPECT_EQ(read_file(dir / "probe.rc"), "0\n");
  EXPECT_EQ(read_file(dir / "probe.out"), "probe done, a key\n");
  EXPECT_EQ(read_file(dir / "before"), read_file(dir / "after"));
  EXPECT_EQ(read_file(dir / "leftover"), "");
  EXPECT_EQ(tmux.flag("alternate_on"), "0");
  EXPECT_EQ(tmux.flag("cursor_flag"), "1");
  EXPECT_EQ(tmux.flag("wrap_flag"), "1");
  const std::string after = tmux.pane();
  EXPECT_EQ(after.find("[A"), std::string::npos) << after;

  fs::remove_all(dir);
}

}  // namespace
}  // namespace quipset::console
