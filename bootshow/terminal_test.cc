// One run of dawnlit on a real terminal (a tmux pane): the boot screen as
// drawn, an arrow key ending the wait with nothing of its sequence left for
// the shell, and the terminal as it was before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "bootshow/program_testing.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"

namespace quipset::bootshow {
namespace {

using testing::TempDir;
using testing::write_file;

using testsupport::command_output;

class TmuxPane {
 public:
  explicit TmuxPane(const std::filesystem::path& directory)
      : socket_("dawnlit-test-" + std::to_string(::getpid())) {
    started_ = std::system((tmux() + " new-session -d -x 100 -y 30 -c '" + directory.string() +
                            "' \"env -u QUIPSET_TERMINAL PS1='$ ' bash --norc --noprofile\"")
                               .c_str()) == 0;
  }
  ~TmuxPane() { std::system((tmux() + " kill-server 2>/dev/null").c_str()); }

  bool started() const { return started_; }
  std::string tmux() const { return "tmux -L " + socket_; }
  void keys(const std::string& keys) { std::system((tmux() + " send-keys " + keys).c_str()); }
  std::string screen() { return command_output(tmux() + " capture-pane -p"); }
  std::string query(const std::string& format) {
    return command_output(tmux() + " display-message -p '" + format + "'");
  }

  // Waits up to five seconds for the pane to show `text`.
  bool shows(const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
  bool started_ = false;
};

TEST(DawnlitTerminalTest, BootScreenOnATerminalAndBack) {
  if (command_output("command -v tmux").empty()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  TempDir dir;
  write_file(dir / "Q.TAG", testing::quipset_of("Joe", {{"A line on a real terminal"}}));
  write_file(dir / "run.sh", "stty -g > before\n'" + testsupport::program_path("dawnlit").string() +
                                 "' Q c\necho \"exit $?\"\nstty -g > after\n");
  TmuxPane pane(dir.path());
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("$"));  // the pane drops trailing blanks
  pane.keys("'sh run.sh' Enter");

  ASSERT_TRUE(pane.shows("TagLine Number: 0000")) << pane.screen();
  std::string boot = pane.screen();
  std::string top = "╔";
  for (int i = 0; i < 78; ++i) top += "═";
  top += "╗\n";
  EXPECT_EQ(boot.substr(0, top.size()), top) << boot;
  EXPECT_NE(boot.find("Good"), std::string::npos);
  EXPECT_NE(boot.find("║     A line on a real terminal"), std::string::npos) << boot;
  EXPECT_NE(boot.find("■ Joe"), std::string::npos);
  EXPECT_EQ(pane.query("#{alternate_on}"), "1\n");

  pane.keys("Up");
  ASSERT_TRUE(pane.shows("exit 0")) << pane.screen();
  ASSERT_TRUE(pane.shows("exit 0\n$"));
  EXPECT_EQ(pane.query("#{alternate_on}"), "0\n");
  EXPECT_EQ(pane.query("#{cursor_flag}"), "1\n");
  EXPECT_EQ(testing::read_file(dir / "before"), testing::read_file(dir / "after"));

  // Had any byte of the arrow's sequence stayed behind, the shell would
  // have read it before this line.
  pane.keys("'echo typed' Enter");
  ASSERT_TRUE(pane.shows("\ntyped\n"));
  EXPECT_NE(pane.screen().find("\n$ echo typed\n"), std::string::npos) << pane.screen();
  EXPECT_EQ(testing::read_file(dir / "Q.POI"), "00000");
}

}  // namespace
}  // namespace quipset::bootshow
