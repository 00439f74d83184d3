// Standard output a pipe whose reader has gone (`dawnlit Q c | true`): a
// write to it fails instead of killing the program, so the terminal is
// given back and the state files are written as on any other run.
#include <gtest/gtest.h>

#include <string>

#include "console/vt_grid_testing.h"
#include "tests/robustness_testing.h"

namespace quipset::robustness {
namespace {

TEST(ClosedOutput, DawnlitWritingToAPipeWithoutReaderGivesTheTerminalBack) {
  // Nine lines are too many: the bell and the message go to standard
  // output, the bell while the boot screen is still up.
  TempDir make;
  write_file(make / "Q.txt", "Joe\r\n-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
  ASSERT_EQ(run({.args = {quillex().string(), "Q.txt"}, .directory = make.path()}).code, 0);

  TempDir dir;
  std::filesystem::copy_file(make / "Q.TAG", dir / "Q.TAG");
  Finished ran = run({.args = {dawnlit().string(), "Q", "c"},
                      .directory = dir.path(),
                      .environment = {{"TERM", "xterm"}},
                      .terminal = winsize{25, 80, 0, 0},
                      .output_unread = true},
                     std::chrono::seconds(10));
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled) << "killed by signal " << ran.code - 128;
  EXPECT_EQ(ran.code, 1);
  console::testing::VtGrid grid(25, 80);
  grid.feed(ran.terminal);
  EXPECT_FALSE(grid.alternate_screen());
  EXPECT_TRUE(grid.cursor_visible());
  EXPECT_TRUE(grid.autowrap());
  EXPECT_EQ(read_file(dir / "BOOT.LOG").value_or("").size(), 16u);
  EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
}

TEST(ClosedOutput, TheConvertersMessagesToAPipeWithoutReaderCostNothing) {
  TempDir dir;
  write_file(dir / "q.txt", "Joe\r\n-----\r\nabc\r\n");
  Finished ran =
      run({.args = {quillex().string(), "q.txt"}, .directory = dir.path(), .output_unread = true},
          std::chrono::seconds(10));
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled) << "killed by signal " << ran.code - 128;
  EXPECT_EQ(ran.code, 0);
  EXPECT_EQ(listing(dir.path()), "q.TAG q.txt");
}

}  // namespace
}  // namespace quipset::robustness
