// One run of dawnlit on a real terminal (a tmux pane): the boot screen as
// drawn, an arrow key ending the wait with nothing of its sequence left for
// the shell, and the terminal as it was before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tmux_pane.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::TempDir;
using testsupport::write_file;

using testsupport::TmuxPane;

TEST(DawnlitTerminalTest, BootScreenOnATerminalAndBack) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  TempDir dir;
  write_file(dir / "Q.TAG", testsupport::quipset_of("Joe", {{"A line on a real terminal"}}));
  const testsupport::PaneScript script(
      dir.path(),
      testsupport::shell_quoted(testsupport::program_path("dawnlit").string()) + " Q c");
  TmuxPane pane(dir.path(), "env -u QUIPSET_TERMINAL PS1='$ ' bash --norc --noprofile");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("$"));  // the pane drops trailing blanks
  pane.keys(script.keys());

  ASSERT_TRUE(pane.shows("TagLine Number: 0000")) << pane.screen();
  std::string boot = pane.screen();
  std::string top = "╔";
  for (int i = 0; i < 78; ++i) top += "═";
  top += "╗\n";
  EXPECT_EQ(boot.substr(0, top.size()), top) << boot;
  EXPECT_NE(boot.find("Good"), std::string::npos);
  EXPECT_NE(boot.find("║     A line on a real terminal"), std::string::npos) << boot;
  EXPECT_NE(boot.find("■ Joe"), std::string::npos);
  EXPECT_EQ(pane.query("#{alternate_on}"), "1");

  pane.keys("Up");
  ASSERT_TRUE(pane.shows("exit 0")) << pane.screen();
  ASSERT_TRUE(pane.shows("exit 0\n$"));
  EXPECT_EQ(pane.query("#{alternate_on}"), "0");
  EXPECT_EQ(pane.query("#{cursor_flag}"), "1");
  EXPECT_TRUE(script.modes_kept());

  // Had any byte of the arrow's sequence stayed behind, the shell would
  // have read it before this line.
  pane.keys("'echo typed' Enter");
  ASSERT_TRUE(pane.shows("\ntyped\n"));
  EXPECT_NE(pane.screen().find("\n$ echo typed\n"), std::string::npos) << pane.screen();
  EXPECT_EQ(testsupport::read_file(dir / "Q.POI"), "00000");
}

// Keys typed before the screen is there (an Enter pressed while a remote
// login connects) neither end the wait nor reach the shell afterwards: the
// wait ends on a key pressed at the boot screen.
TEST(DawnlitTerminalTest, KeysTypedBeforeTheScreenDoNotEndTheWait) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  TempDir dir;
  write_file(dir / "Q.TAG", testsupport::quipset_of("Joe", {{"Seen at last"}}));
  // The second before dawnlit starts stands for the login's connection.
  const testsupport::PaneScript script(
      dir.path(), "sleep 1\n" +
                      testsupport::shell_quoted(testsupport::program_path("dawnlit").string()) +
                      " Q c");
  TmuxPane pane(dir.path(), "env -u QUIPSET_TERMINAL PS1='$ ' bash --norc --noprofile");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("$"));
  pane.keys(script.keys());
  pane.keys("'date' Enter");

  ASSERT_TRUE(pane.shows("TagLine Number: 0000")) << pane.screen();
  EXPECT_FALSE(pane.shows("exit 0", std::chrono::milliseconds(700)))
      << "a key typed before the screen ended the wait";
  pane.keys("x");
  ASSERT_TRUE(pane.shows("exit 0\n$")) << pane.screen();
  EXPECT_EQ(testsupport::read_file(dir / "Q.POI"), "00000");

  // Had the line typed ahead stayed, the shell would have run it first.
  pane.keys("'echo typed' Enter");
  ASSERT_TRUE(pane.shows("\ntyped\n"));
  EXPECT_NE(pane.screen().find("exit 0\n$ echo typed\n"), std::string::npos) << pane.screen();
}

// The profile lines the package ships, read by an interactive shell on a
// terminal that cannot show the screen (TERM=dumb, as in Emacs' shell):
// the tagline as text, no wait, and the next line typed is the shell's.
TEST(DawnlitTerminalTest, TheProfileLinesGreetADumbTerminalWithoutAWait) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  TempDir home;
  std::filesystem::create_directory(home / "tags");
  write_file(home / "tags" / "QUOTES.TAG", testsupport::quipset_of("Joe", {{"Plain at last"}}));
  const std::string programs = testsupport::program_path("dawnlit").parent_path().string();
  TmuxPane pane(home.path(), "env -u QUIPSET_TERMINAL TERM=dumb HOME='" + home.path().string() +
                                 "' PATH='" + programs +
                                 "':\"$PATH\" PS1='$ ' bash --norc --noprofile -i");
  ASSERT_TRUE(pane.started());
  ASSERT_TRUE(pane.shows("$"));
  pane.keys("'. " + (testsupport::source_path() / "sample" / "profile").string() + "' Enter");
  ASSERT_TRUE(pane.shows("\nPlain at last\n-- Joe\n$")) << pane.screen();
  pane.keys("'echo typed' Enter");
  ASSERT_TRUE(pane.shows("\ntyped\n")) << pane.screen();
  EXPECT_EQ(testsupport::read_file(home / "tags" / "QUOTES.POI"), "00000");
  EXPECT_TRUE(testsupport::read_file(home / "tags" / "BOOT.LOG").has_value());
}

}  // namespace
}  // namespace quipset::bootshow
