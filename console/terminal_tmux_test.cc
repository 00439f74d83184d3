// One end-to-end check on a real terminal: the probe program runs in a
// tmux pane, draws, takes an arrow key, and leaves the terminal as it found
// it, with nothing of the key left over for the shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tmux_pane.h"
#include "testsupport/whole_file.h"

namespace quipset::console {
namespace {

namespace fs = std::filesystem;

using testsupport::read_file;
using testsupport::shell_quoted;

TEST(TerminalUnderTmux, DrawsTakesAnArrowKeyAndLeavesTheTerminalAsItWas) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  const fs::path probe =
      fs::read_symlink("/proc/self/exe").parent_path() / "console_terminal_probe";
  ASSERT_TRUE(fs::exists(probe)) << probe;

  testsupport::TempDir temp;
  const fs::path& dir = temp.path();
  const testsupport::PaneScript script(
      dir,
      "unset QUIPSET_TERMINAL QUIPSET_SCREEN_DUMP NO_COLOR COLORTERM\n" +
          shell_quoted(probe.string()) + " > probe.out 2>&1",
      // Whatever input is left over, read without waiting for a line.
      "stty -icanon min 0 time 3\n"
      "dd bs=256 count=1 of=leftover 2>/dev/null\n"
      "stty \"$(cat .modes-before)\"\n"
      "echo PROBE-FINISHED\n"
      "exec sleep 60\n");

  testsupport::TmuxPane tmux(dir, script.command(), 80, 25);
  ASSERT_TRUE(tmux.started()) << tmux.start_output();

  ASSERT_TRUE(tmux.shows("PROBE READY")) << tmux.screen();
  const std::string drawn = tmux.screen();
  EXPECT_NE(drawn.find("PROBE READY ☺ █▒ ←[2J"), std::string::npos) << drawn;
  EXPECT_EQ(tmux.query("#{alternate_on}"), "1");
  // The last cell is drawn and nothing scrolled: the text is still on row 5.
  EXPECT_EQ(tmux.lines(24, 24).find('#'), 79u);
  EXPECT_EQ(tmux.lines(4, 4).find("PROBE"), 9u);

  tmux.keys("Up");
  ASSERT_TRUE(tmux.shows("PROBE-FINISHED")) << tmux.screen();

  EXPECT_EQ(script.code(), 0);
  EXPECT_EQ(read_file(dir / "probe.out"), "probe done, a key\n");
  EXPECT_TRUE(script.modes_kept());
  EXPECT_EQ(read_file(dir / "leftover"), "");
  EXPECT_EQ(tmux.query("#{alternate_on}"), "0");
  EXPECT_EQ(tmux.query("#{cursor_flag}"), "1");
  EXPECT_EQ(tmux.query("#{wrap_flag}"), "1");
  const std::string after = tmux.screen();
  EXPECT_EQ(after.find("[A"), std::string::npos) << after;
}

}  // namespace
}  // namespace quipset::console
