#include "testsupport/tmux_pane.h"

#include <gtest/gtest.h>

#include "testsupport/shell.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::testsupport {
namespace {

// Run off a terminal, the script still keeps the command's exit code and
// what comes after; with no modes to save it never says they were kept.
TEST(PaneScript, KeepsTheExitCodeAndRunsWhatComesAfter) {
  TempDir dir;
  const PaneScript script(dir.path(), "echo ran > ran; (exit 3)", "echo after > after\n");
  EXPECT_FALSE(script.code());
  EXPECT_FALSE(script.finished());
  const ShellResult ran = run_shell(script.command() + " < /dev/null 2>/dev/null");
  EXPECT_EQ(ran.output, "exit 3\n");
  EXPECT_EQ(script.code(), 3);
  EXPECT_TRUE(script.finished());
  EXPECT_EQ(read_file(dir / "ran"), "ran\n");
  EXPECT_EQ(read_file(dir / "after"), "after\n");
  EXPECT_FALSE(script.modes_kept());
}

}  // namespace
}  // namespace quipset::testsupport
