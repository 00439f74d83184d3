/*
 * Checks what a Pc does with keys, termination signals, the screen dump, its clock and its link.
 * Except where a recording link logs the calls, the Pc is headless and reads its keys from a pipe
 * that is declared first and so outlives it. A pending signal is kept outside the Pc, so a test
 * that raises one has to clear it again.
 */
#include "console/pc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit_request.h"
#include "platform/signals.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/recording_link.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::console {
namespace {

// Stands in for the input descriptor. While the write end is open and nothing has been written, a
// read would block; closing that end is what gives end of input.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void write_and_close(std::string_view bytes) {
    // Nobody is reading yet, so the bytes must fit in the pipe's own buffer or this write would
    // block.
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    // Keeps the destructor from closing the same number twice, when it might already belong to
    // another descriptor.
    fds[1] = -1;
  }
  int fds[2];
};

TEST(Pc, KeysAreBytesOfTheInputAndEndOfInputEndsTheWait) {
  testsupport::FixedClock clock;
  Pipe pipe;
  pipe.write_and_close("\x1b[");  // an escape sequence is two keys here: one byte each
  auto pc = open_headless_pc(clock, pipe.fds[0]);
  EXPECT_TRUE(pc->headless());
  EXPECT_TRUE(pc->read_key());
  EXPECT_TRUE(pc->read_key());
  EXPECT_FALSE(pc->read_key());
  EXPECT_FALSE(pc->read_key());  // and stays at its end
}

TEST(Pc, TerminationSignalBecomesAnExitRequest) {
  testsupport::FixedClock clock;
  Pipe pipe;
  auto pc = open_headless_pc(clock, pipe.fds[0]);
  // open_headless_pc does not install the watch, as open_pc does. Without it SIGTERM would take
  // its default action and end the test process.
  platform::watch_termination_signals();
  std::raise(SIGTERM);
  try {
    pc->check_signals();
    ADD_FAILURE() << "no exit request";
  } catch (const platform::ExitRequest& request) {
    EXPECT_EQ(request.code, 128 + SIGTERM);
  }
  // The wait for a key ends at once, without reading.
  EXPECT_THROW(pc->read_key(), platform::ExitRequest);
  // check_signals() leaves the signal pending, which is why read_key() threw too. Left set, it
  // would also throw in later tests of this process.
  platform::clear_termination_signal();
  EXPECT_NO_THROW(pc->check_signals());
}

TEST(Pc, DumpHoldsTheScreenBeforeAFinalClear) {
  testsupport::FixedClock clock;
  Pipe pipe;
  testsupport::TempDir dir;

  {
    // No close() here: the destructor at the end of the block writes the dump. As the clear is the
    // last act, the dump must hold the text from before it.
    auto pc = open_headless_pc(clock, pipe.fds[0], (dir / "cleared").string());
    pc->console().write_text("boot screen");
    pc->console().set_attribute(0x07);
    pc->console().clear_screen();
  }
  {
    auto pc = open_headless_pc(clock, pipe.fds[0], (dir / "written").string());
    pc->console().clear_screen();
    pc->console().write_text("after");
    pc->close();
    pc->close();  // idempotent
  }
  // A missing dump becomes an empty string and fails the size checks, which stop the test before
  // anything is indexed.
  std::string cleared = testsupport::read_file(dir / "cleared").value_or("");
  std::string written = testsupport::read_file(dir / "written").value_or("");
  ASSERT_EQ(cleared.size(), 4000u);
  ASSERT_EQ(written.size(), 4000u);
  // A cell is its character followed by its attribute.
  EXPECT_EQ(cleared.substr(0, 2), "b\x07");
  EXPECT_EQ(written[0], 'a');
}

TEST(Pc, EquipmentByteSaysMonochromeWhereNoColourIsAsked) {
  testsupport::FixedClock clock;
  Pipe pipe;
  ::setenv("NO_COLOR", "1", 1);
  // The link reads NO_COLOR once, when it is built, so the variable has to be set before the Pc is
  // opened and each check opens a new one.
  EXPECT_EQ(open_headless_pc(clock, pipe.fds[0])->equipment_byte() & 0x30, 0x30);
  ::unsetenv("NO_COLOR");
  EXPECT_EQ(open_headless_pc(clock, pipe.fds[0])->equipment_byte() & 0x30, 0x20);
}

TEST(Pc, TellsTheLinkOfChangesBellsAndFrames) {
  testsupport::FixedClock clock;
  testsupport::LinkRecord record;
  record.keep_calls = true;
  std::vector<std::string>& log = record.calls;
  using Log = std::vector<std::string>;
  {
    Pc pc(std::make_unique<testsupport::RecordingLink>(record, KeyWait::kKey, /*terminal=*/true),
          clock, std::nullopt);
    // One write with two bells: the bells not yet seen are rung first, then the change is passed
    // on once.
    pc.console().write_text("a\a\a");
    EXPECT_EQ(log, (Log{"bell", "bell", "changed"})) << "each new bell rung once";
    log.clear();
    pc.console().write_text("b");
    pc.text_memory().write_byte(0, 'x');
    pc.console().move_cursor(Position(2, 2));
    EXPECT_EQ(log, (Log{"changed", "changed", "changed"})) << "old bells not rung again";
    log.clear();
    // The pitch is ignored and tone_off() does nothing, so the two calls log a single "bell". The
    // delay draws its frame before it sleeps.
    pc.tone(880);
    pc.tone_off();
    pc.delay(250);
    EXPECT_TRUE(pc.read_key());
    // Keys typed before the wait's frame are dropped before it is drawn:
    // one pressed at the sight of it counts.
    EXPECT_EQ(log, (Log{"bell", "present", "sleep 250", "discard", "present", "key"}));
    log.clear();
    EXPECT_TRUE(pc.read_key(std::chrono::milliseconds(1500)));
    EXPECT_EQ(log, (Log{"discard", "present", "key within 1500"}));
    log.clear();
    pc.close();
    // The console still accepts text after close(), but the Pc no longer passes changes or frames
    // to the link.
    pc.console().write_text("after the end");
    pc.present();
    EXPECT_EQ(log, (Log{"present", "close"})) << "nothing reaches a closed link";
    log.clear();
  }
  EXPECT_TRUE(log.empty()) << "the destructor closes only once";
}

TEST(Pc, TickCountIsTheTimeOfDayOnItsClock) {
  testsupport::FixedClock clock;
  Pipe pipe;
  auto pc = open_headless_pc(clock, pipe.fds[0]);
  // The Pc refers to this clock rather than copying it, so a time set after opening counts. Noon
  // is half of the 1573040 ticks in a BIOS day: 786520.
  clock.time = {1993, 8, 5, 12, 0, 0, 0};
  EXPECT_EQ(pc->tick_count(), tick_count_at(clock.time));
  EXPECT_EQ(pc->tick_count(), 786520u);
}

TEST(Pc, AnUnwritableDumpIsIgnored) {
  testsupport::FixedClock clock;
  Pipe pipe;
  // The directory does not exist, so opening the dump fails and close() goes on to close the link.
  auto pc = open_headless_pc(clock, pipe.fds[0], "/nonexistent-dir-for-pc-test/dump");
  pc->console().write_text("x");
  EXPECT_NO_THROW(pc->close());
}

}  // namespace
}  // namespace quipset::console
