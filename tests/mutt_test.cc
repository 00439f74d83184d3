// The README's mutt key (Ctrl-T pipes the mail being read to `quipset add
// --from-mail`) in a real mutt on an 80x25 terminal, over a small mbox: a
// plain mail with a signature, a quoted-printable ISO-8859-1 one with a
// Windows-1252 apostrophe and one with a mailing list's footer. The
// .muttrc is the README's line as it stands, with only what mutt needs to
// open the mbox; the collection is read back by the outside checker.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/checked_taglines.h"
#include "testsupport/program.h"
#include "testsupport/quipset_check.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tmux_pane.h"
#include "testsupport/whole_file.h"

namespace quipset {
namespace {

using testsupport::checked_taglines;
using Lines = std::vector<std::string>;

bool mutt_installed() { return testsupport::run_shell("mutt -v >/dev/null 2>&1").status == 0; }

// The README's .muttrc line for the key, as it stands there.
std::string readme_macro() {
  const std::optional<std::string> readme =
      testsupport::read_file(testsupport::source_path() / "README.md");
  if (!readme) return "";
  std::istringstream lines(*readme);
  const std::string indent = "    ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(indent + "macro ") && line.find("--from-mail") != std::string::npos)
      return line.substr(indent.size());
  }
  return "";
}

// Three mails as an mbox holds them.
constexpr const char* kInbox =
    "From ann@example.org Mon Jan  4 10:00:00 2027\n"
    "From: Ann Example <ann@example.org>\n"
    "To: me@example.org\n"
    "Subject: plain with a signature\n"
    "Date: Mon, 4 Jan 2027 10:00:00 +0000\n"
    "Message-ID: <1@example.org>\n"
    "\n"
    "See you Tuesday.\n"
    "\n"
    "-- \n"
    "Time flies like an arrow; fruit flies like a banana.\n"
    "Ann Example <ann@example.org>\n"
    "\n"
    "From bob@example.org Mon Jan  4 11:00:00 2027\n"
    "From: Bob Example <bob@example.org>\n"
    "To: me@example.org\n"
    "Subject: quoted-printable latin1\n"
    "Date: Mon, 4 Jan 2027 11:00:00 +0000\n"
    "Message-ID: <2@example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=ISO-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "The caf=E9 is open.\n"
    "\n"
    "-- =20\n"
    "Don=92t count your chickens before they=92re hatched.\n"
    "\n"
    "From carol@example.org Mon Jan  4 12:00:00 2027\n"
    "From: Carol Example <carol@example.org>\n"
    "To: tags@lists.example.org\n"
    "Subject: on a mailing list\n"
    "Date: Mon, 4 Jan 2027 12:00:00 +0000\n"
    "Message-ID: <3@example.org>\n"
    "List-Id: <tags.lists.example.org>\n"
    "\n"
    "Pass it on.\n"
    "\n"
    "-- \n"
    "A closed mouth gathers no foot.\n"
    "_______________________________________________\n"
    "tags mailing list\n"
    "tags@lists.example.org\n"
    "https://lists.example.org/mailman/listinfo/tags\n"
    "\n";

const std::vector<Lines> kTaglines = {{"Time flies like an arrow; fruit flies like a banana."},
                                      {"Don't count your chickens before they're hatched."},
                                      {"A closed mouth gathers no foot."}};

// A home directory with the mbox, ~/tags and a .muttrc of `settings` and
// the README's key; mutt in a pane of 80x25 on it.
class MuttTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::tmux_installed() || !mutt_installed())
      QUIPSET_SKIP_OUTSIDE_CI() << "needs tmux and mutt";
    macro_ = readme_macro();
    ASSERT_NE(macro_, "") << "the README has no mutt key for add --from-mail";
    std::filesystem::create_directories(home() / "Mail");
    std::filesystem::create_directories(home() / "tags");
    testsupport::write_file(home() / "Mail" / "inbox", kInbox);
  }

  std::filesystem::path home() const { return dir_.path() / "home"; }
  std::filesystem::path collection() const { return home() / "tags" / "QUOTES.TAG"; }
  // The taglines the collection holds so far, none while there is none.
  std::size_t checked_count() const {
    const std::optional<std::string> file = testsupport::read_file(collection());
    if (!file) return 0;
    const testsupport::CheckedFile checked =
        testsupport::check_quipset(testsupport::bytes_of(*file));
    return checked.collection ? checked.collection->taglines.size() : 0;
  }

  // Starts mutt on the mbox and waits for its index of the three mails.
  void start(const std::string& settings) {
    testsupport::write_file(home() / ".muttrc",
                            "set mbox_type=mbox\n"
                            "set folder=~/Mail\n"
                            "set spoolfile=~/Mail/inbox\n" +
                                settings + macro_ + "\n");
    script_ = std::make_unique<testsupport::PaneScript>(
        dir_.path(),
        "HOME=" + testsupport::shell_quoted(home().string()) + " PATH=" +
            testsupport::shell_quoted(testsupport::program_path("quipset").parent_path().string()) +
            ":$PATH LANG=C.UTF-8 LC_ALL=C.UTF-8 mutt");
    pane_ = std::make_unique<testsupport::TmuxPane>(dir_.path(), script_->command(), 80, 25);
    ASSERT_TRUE(pane_->started()) << pane_->start_output();
    ASSERT_TRUE(pane_->shows("on a mailing list")) << pane_->screen();
  }

  // Waits for the pane to show `text`, a line of it maybe wrapped at the
  // pane's edge.
  bool shows_wrapped(const std::string& text) {
    for (int i = 0; i < 500; ++i) {
      std::string screen = pane_->screen();
      std::erase(screen, '\n');
      if (screen.find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Quits mutt and waits for the end of the script.
  void quit() {
    pane_->keys("q");
    for (int i = 0; i < 1000 && !script_->finished(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(script_->code(), 0) << pane_->screen();
  }

  testsupport::TempDir dir_;
  std::string macro_;
  std::unique_ptr<testsupport::PaneScript> script_;
  std::unique_ptr<testsupport::TmuxPane> pane_;
};

// mutt's defaults: the command's output stays on the screen, with mutt's
// prompt under it, until a key is pressed; a failure shows the same way
// (~/tags not made yet, a mail whose tagline is there already).
TEST_F(MuttTest, CtrlTAddsEachMailsTaglineAndShowsWhatItAdded) {
  std::filesystem::remove(home() / "tags");
  ASSERT_NO_FATAL_FAILURE(start(""));
  const std::string wait = "Press any key to continue...";
  // Before ~/tags is made, the key says what is missing.
  pane_->keys("C-t");
  EXPECT_TRUE(shows_wrapped("quipset: " + collection().string() + ": no directory " +
                            (home() / "tags").string() + " to hold it" + wait))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  std::filesystem::create_directory(home() / "tags");
  // The first mail from the index: the collection is made.
  pane_->keys("C-t");
  EXPECT_TRUE(pane_->shows("created " + collection().string() + "\nadded as tagline 0\n" +
                           kTaglines[0][0] + "\n" + wait))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  // The second in the pager, opened on the first and moved on.
  pane_->keys("Enter");
  ASSERT_TRUE(pane_->shows("See you Tuesday.")) << pane_->screen();
  pane_->keys("j");
  ASSERT_TRUE(pane_->shows("The caf")) << pane_->screen();
  pane_->keys("C-t");
  EXPECT_TRUE(pane_->shows("added as tagline 1\n" + kTaglines[1][0] + "\n" + wait))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("The caf")) << pane_->screen();
  // Back to the index, the third; twice, the second time refused.
  pane_->keys("i");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  pane_->keys("j C-t");
  EXPECT_TRUE(pane_->shows("added as tagline 2\n" + kTaglines[2][0] + "\n" + wait))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  pane_->keys("C-t");
  EXPECT_TRUE(shows_wrapped(
      "quipset: " + collection().string() +
      ": already holds this tagline as tagline 2 (--force adds it again)Press any key"))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  quit();
  EXPECT_EQ(checked_taglines(testsupport::read_file(collection())), kTaglines);
}

// Without wait_key mutt goes straight back to its screen after a command
// that succeeds, and waits only after one that fails: each press adds
// its mail's tagline all the same.
TEST_F(MuttTest, CtrlTWithoutWaitKeyAddsUnattended) {
  ASSERT_NO_FATAL_FAILURE(start("set wait_key=no\n"));
  for (std::size_t n = 0; n < kTaglines.size(); ++n) {
    if (n > 0) pane_->keys("j");
    pane_->keys("C-t");
    for (int i = 0; i < 1000 && checked_count() <= n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pane_->keys("C-t");
  EXPECT_TRUE(shows_wrapped(
      "quipset: " + collection().string() +
      ": already holds this tagline as tagline 2 (--force adds it again)Press any key"))
      << pane_->screen();
  pane_->keys("Space");
  ASSERT_TRUE(pane_->shows("Mutt: =inbox")) << pane_->screen();
  quit();
  EXPECT_EQ(checked_taglines(testsupport::read_file(collection())), kTaglines);
}

}  // namespace
}  // namespace quipset
