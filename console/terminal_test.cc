#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/pc.h"
#include "console/text_memory.h"
#include "platform/signals.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/vt_grid.h"
#include "text/cp437.h"

namespace quipset::console {
namespace {

using namespace std::chrono_literals;
using testsupport::VtGrid;

// Monotonic time that stands still where the test leaves it, well after
// the start.
testsupport::FixedClock started_clock() {
  testsupport::FixedClock clock;
  clock.now = 1s;
  return clock;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pseudo-terminal: the Terminal under test gets the slave side, the test
// plays the terminal emulator on the master side and keeps a slave fd of
// its own to look at the modes.
class PseudoTerminal {
 public:
  explicit PseudoTerminal(WindowSize size) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    name_ = ptsname(master_);
    resize(size);
    probe_ = open_slave();
    tcgetattr(probe_, &initial_);
  }
  ~PseudoTerminal() {
    if (probe_ >= 0) ::close(probe_);
    if (master_ >= 0) ::close(master_);
  }

  int open_slave() const { return ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC); }
  int master() const { return master_; }
  int probe() const { return probe_; }
  const termios& initial_modes() const { return initial_; }
  termios modes() const {
    termios now{};
    tcgetattr(probe_, &now);
    return now;
  }
  void resize(WindowSize size) {
    winsize window{};
    window.ws_row = static_cast<unsigned short>(size.rows);
    window.ws_col = static_cast<unsigned short>(size.columns);
    ioctl(master_, TIOCSWINSZ, &window);
  }
  void type(std::string_view keys) const {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Waits until a key typed on the master side can be read on the slave.
  void wait_for_input() const {
    pollfd ready{probe_, POLLIN, 0};
    poll(&ready, 1, 10000);
  }
  void close_master() {
    ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  int probe_ = -1;
  std::string name_;
  termios initial_{};
};

// Reads everything the terminal side writes, on a thread of its own so a
// large frame never blocks the writer.
class OutputReader {
 public:
  explicit OutputReader(const PseudoTerminal& pty) : pty_(pty), thread_([this] { run(); }) {}
  ~OutputReader() {
    stop_ = true;
    thread_.join();
  }

  // What has been written since the last call: a marker written after it
  // through the same terminal arrives after all of it.
  std::string take() {
    const std::string marker = "<<" + std::to_string(++markers_) + ">>";
    const ssize_t written = ::write(pty_.probe(), marker.data(), marker.size());
    EXPECT_EQ(written, static_cast<ssize_t>(marker.size()));
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    arrived_.wait_for(lock, 10s, [&] { return (at = bytes_.find(marker)) != std::string::npos; });
    if (at == std::string::npos) {
      ADD_FAILURE() << "the terminal's output did not arrive";
      return {};
    }
    std::string taken = bytes_.substr(0, at);
    bytes_.erase(0, at + marker.size());
    return taken;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd ready{pty_.master(), POLLIN, 0};
      if (poll(&ready, 1, 20) <= 0) continue;
      char chunk[4096];
      const ssize_t got = ::read(pty_.master(), chunk, sizeof chunk);
      if (got <= 0) continue;
      std::lock_guard lock(mutex_);
      bytes_.append(chunk, static_cast<std::size_t>(got));
      arrived_.notify_all();
    }
  }

  const PseudoTerminal& pty_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string bytes_;
  int markers_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr WindowSize kFullWindow{kRows, kColumns};

void fill(TextMemory& memory, char first) {
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      memory.set_cell(Cell(row, column), static_cast<std::uint8_t>(first + (row + column) % 26),
                      static_cast<std::uint8_t>(0x10 + row % 7));
    }
  }
}

bool shows(const VtGrid& grid, const TextMemory& memory) {
  for (int row = 0; row < std::min(grid.rows(), kRows); ++row) {
    for (int column = 0; column < std::min(grid.columns(), kColumns); ++column) {
      if (grid.cell(row, column).glyph != text::kCp437Glyphs[memory.character(Cell(row, column))]) {
        return false;
      }
    }
  }
  return true;
}

void expect_given_back(const VtGrid& grid) {
  EXPECT_TRUE(grid.errors().empty()) << grid.errors().front();
  EXPECT_TRUE(grid.cursor_visible());
  EXPECT_TRUE(grid.autowrap());
  EXPECT_EQ(grid.style(), testsupport::VtStyle{});
  EXPECT_EQ(grid.cursor_shape(), 0);
}

class TerminalTest : public ::testing::Test {
 protected:
  std::unique_ptr<Terminal> attach(ScreenUse use, TerminalColours colours = {}) {
    auto terminal = attach_terminal(pty.open_slave(), use, clock, colours);
    EXPECT_NE(terminal, nullptr);
    return terminal;
  }
  void replay() { grid.feed(output.take()); }

  PseudoTerminal pty{kFullWindow};
  OutputReader output{pty};
  VtGrid grid{kRows, kColumns};
  testsupport::FixedClock clock = started_clock();
  TextMemory memory;
  Console console{memory};
};

TEST(TerminalColoursTest, FromTheEnvironmentsSayings) {
  struct Case {
    const char* term;
    const char* colorterm;
    const char* no_color;
    bool colour;
    bool true_colour;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, nullptr, true, false},
      {"xterm-256color", "truecolor", nullptr, true, true},
      {"xterm", "24bit", nullptr, true, true},
      {"xterm", "yes", nullptr, true, false},
      {"xterm", nullptr, "1", false, false},
      {"xterm", nullptr, "", true, false},  // set but empty does not count
      {nullptr, nullptr, nullptr, false, false},
      {"", nullptr, nullptr, false, false},
      {"dumb", nullptr, nullptr, false, false},
      {"vt100-m", nullptr, nullptr, false, false},
      {"xterm-mono", nullptr, nullptr, false, false},
      {"linux", nullptr, nullptr, true, false},
  };
  for (const Case& c : cases) {
    const TerminalColours colours = terminal_colours(c.term, c.colorterm, c.no_color);
    EXPECT_EQ(colours.colour, c.colour) << (c.term ? c.term : "(unset)");
    EXPECT_EQ(colours.true_colour, c.true_colour) << (c.term ? c.term : "(unset)");
  }
  EXPECT_EQ(TerminalColours({false, true}).mode(), ColourMode::kMonochrome);
  EXPECT_EQ(TerminalColours({true, true}).mode(), ColourMode::kTrueColour);
  EXPECT_EQ(TerminalColours({true, false}).mode(), ColourMode::kPalette16);
}

TEST(AttachTerminal, RefusesWhatIsNotATerminal) {
  testsupport::FixedClock clock = started_clock();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(attach_terminal(pipe_fds[0], ScreenUse::kAlternateScreen, clock, {}), nullptr);
  // The refused descriptor was closed.
  EXPECT_EQ(fcntl(pipe_fds[0], F_GETFD), -1);
  ::close(pipe_fds[1]);
}

TEST_F(TerminalTest, TheAlternateScreenIsEnteredAndLeftAsTheUserHadIt) {
  grid.feed("user's own text\r\n$ ");
  auto terminal = attach(ScreenUse::kAlternateScreen);
  fill(memory, 'A');
  terminal->present(memory, console);
  replay();
  EXPECT_TRUE(grid.alternate_screen());
  EXPECT_TRUE(shows(grid, memory));
  termios running = pty.modes();
  EXPECT_EQ(running.c_lflag & (ECHO | ICANON), 0u);
  EXPECT_NE(running.c_lflag & ISIG, 0u);

  terminal->close();
  replay();
  EXPECT_FALSE(grid.alternate_screen());
  expect_given_back(grid);
  EXPECT_EQ(grid.cell(0, 0).glyph, U'u');
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
  terminal->close();  // a second close does nothing
  EXPECT_EQ(output.take(), "");
}

TEST_F(TerminalTest, TheNormalScreenScrollsEarlierOutputAwayAndStaysAfterTheEnd) {
  for (int line = 0; line < 30; ++line) grid.feed("earlier line\r\n");
  const int scrolled_before = grid.scrolls();
  auto terminal = attach(ScreenUse::kNormalScreen);
  replay();
  // Scrolled up a whole window's height, not erased.
  EXPECT_GE(grid.scrolls() - scrolled_before, kRows);
  fill(memory, 'a');
  console.move_cursor(Position(1, 24));
  console.set_cursor_shape(0x20, 0);
  terminal->present(memory, console);
  terminal->close();
  replay();
  EXPECT_FALSE(grid.alternate_screen());
  EXPECT_TRUE(shows(grid, memory));
  expect_given_back(grid);
  // The prompt comes on the row below the parked cursor.
  EXPECT_EQ(grid.cursor_row(), 24);
  EXPECT_EQ(grid.cursor_column(), 0);
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
}

// The shell's prompt after a program that leaves its screen: at column 1 of
// the row below the program's cursor, or on a new line below the last row
// drawn when that row is outside the window: never over what was drawn,
// never at the right edge.
TEST_F(TerminalTest, TheNormalScreenEndsWithTheCursorBelowWhatWasDrawn) {
  struct Case {
    int window_rows;
    int cursor_row;     // the program's, 1-based
    int cursor_column;  // the program's, 1-based
    int row;            // the terminal's cursor at the end, 0-based
    int scrolls;        // lines the end scrolled the drawing up
  };
  const Case cases[] = {
      {25, 24, 1, 24, 0},  // the converter's parking place on 80x25
      {50, 24, 1, 24, 0}, {25, 10, 30, 10, 0}, {25, 25, 1, 24, 1},  // on the last row: a new line
      {24, 24, 1, 23, 1},  // parked on the window's last row
      {10, 24, 1, 9, 1},   // parked outside the window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window of " + std::to_string(c.window_rows) + " rows, cursor at row " +
                 std::to_string(c.cursor_row));
    PseudoTerminal small{{c.window_rows, kColumns}};
    OutputReader reader{small};
    VtGrid seen{c.window_rows, kColumns};
    auto terminal = attach_terminal(small.open_slave(), ScreenUse::kNormalScreen, clock, {});
    ASSERT_NE(terminal, nullptr);
    fill(memory, 'a');
    console.move_cursor(Position(c.cursor_column, c.cursor_row));
    seen.feed(reader.take());
    const int scrolled_before = seen.scrolls();
    terminal->present(memory, console);
    terminal->close();
    seen.feed(reader.take());
    EXPECT_EQ(seen.cursor_row(), c.row);
    EXPECT_EQ(seen.cursor_column(), 0);
    EXPECT_EQ(seen.scrolls() - scrolled_before, c.scrolls);
    // What was drawn is still there, moved up by the new line if one came.
    const int last = std::min(c.window_rows, kRows) - 1;
    EXPECT_EQ(seen.cell(last - c.scrolls, 0).glyph,
              text::kCp437Glyphs[memory.character(Cell(last, 0))]);
    EXPECT_TRUE(seen.errors().empty()) << seen.errors().front();
  }
}

TEST_F(TerminalTest, TheDestructorGivesTheTerminalBackWhileAnExceptionUnwinds) {
  try {
    auto terminal = attach(ScreenUse::kAlternateScreen);
    terminal->present(memory, console);
    throw std::runtime_error("deep failure");
  } catch (const std::runtime_error&) {
  }
  replay();
  EXPECT_FALSE(grid.alternate_screen());
  expect_given_back(grid);
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
}

TEST_F(TerminalTest, ChangesWithinAFrameIntervalMakeOneFrameUntilTimeMoves) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  terminal->present(memory, console);
  replay();
  clock.now += kFrameInterval;
  // Twenty thousand changes within 20 ms: the first is drawn, the rest wait.
  for (int i = 0; i < 20000; ++i) {
    memory.set_cell(Cell(5, 5), static_cast<std::uint8_t>('0' + i % 10), 0x0F);
    terminal->screen_changed(memory, console);
    clock.now += 1us;
  }
  replay();
  EXPECT_EQ(grid.cell(5, 5).glyph, U'0');
  // Once the frame is due it is drawn within a bounded number of changes,
  // however many came before.
  clock.now += kFrameInterval;
  memory.set_cell(Cell(5, 6), 'x', 0x0F);
  for (int i = 0; i < kMostChangesBetweenClockReads; ++i) {
    terminal->screen_changed(memory, console);
  }
  replay();
  EXPECT_EQ(grid.cell(5, 5).glyph, U'9');
  EXPECT_EQ(grid.cell(5, 6).glyph, U'x');
  // present() draws whatever the time.
  memory.set_cell(Cell(5, 7), 'y', 0x0F);
  terminal->present(memory, console);
  replay();
  EXPECT_EQ(grid.cell(5, 7).glyph, U'y');
  // After a frame the first change looks at the clock again.
  clock.now += kFrameInterval;
  memory.set_cell(Cell(5, 8), 'z', 0x0F);
  terminal->screen_changed(memory, console);
  replay();
  EXPECT_EQ(grid.cell(5, 8).glyph, U'z');
}

TEST_F(TerminalTest, CountersRewrittenForEveryLineCostABoundedNumberOfBytes) {
  auto terminal = attach(ScreenUse::kNormalScreen);
  fill(memory, 'A');
  terminal->present(memory, console);
  replay();
  // A second of work at a line every 10 us, the counter rewritten each time.
  for (int line = 1; line <= 100000; ++line) {
    console.set_attribute(0x0F);
    console.move_cursor(Position(23, 11));
    console.write_text(std::to_string(line));
    terminal->screen_changed(memory, console);
    clock.now += 10us;
  }
  terminal->present(memory, console);
  const std::string sent = output.take();
  // About thirty frames of a few dozen bytes each, not a frame per line.
  EXPECT_LT(sent.size(), 40u * 80u);
  grid.feed(sent);
  EXPECT_TRUE(shows(grid, memory));
}

TEST_F(TerminalTest, AnUnchangedScreenSendsNothingAndABellRingsOnce) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  terminal->present(memory, console);
  replay();
  terminal->present(memory, console);
  terminal->screen_changed(memory, console);
  EXPECT_EQ(output.take(), "");
  terminal->bell();
  terminal->present(memory, console);
  replay();
  EXPECT_EQ(grid.bells(), 1);
  terminal->present(memory, console);
  EXPECT_EQ(output.take(), "");
}

TEST_F(TerminalTest, AResizeRepaintsAtTheNextFrame) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  fill(memory, 'A');
  terminal->present(memory, console);
  replay();
  pty.resize({10, 40});
  grid.resize(10, 40);
  // The pseudo-terminal is not this process's controlling terminal, so the
  // resize signal is sent by hand.
  raise(SIGWINCH);
  terminal->present(memory, console);
  replay();
  EXPECT_TRUE(grid.errors().empty());
  EXPECT_EQ(grid.overruns(), 0);
  EXPECT_EQ(grid.scrolls(), 0);
  EXPECT_TRUE(shows(grid, memory));
}

// The clock stands still, so however late the rest of the sequence comes,
// the escape timeout has not passed.
TEST_F(TerminalTest, AWaitReadsOneWholeKeySplitAcrossReads) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  std::thread typist([&] {
    pty.type("\x1b");
    std::this_thread::sleep_for(150ms);
    pty.type("[A");
    pty.type("q");
  });
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kKey);
  EXPECT_EQ(terminal->last_key(), (Key{KeyKind::kSequence, "\x1b[A"}));
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kKey);
  EXPECT_EQ(terminal->last_key(), (Key{KeyKind::kCharacter, "q"}));
  typist.join();
}

// Each look at the clock finds the escape timeout gone by: no real wait.
TEST_F(TerminalTest, ALoneEscapeIsAKeyOnceNothingFollows) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  clock.step = kEscapeTimeout;
  pty.type("\x1b");
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kKey);
  EXPECT_EQ(terminal->last_key(), (Key{KeyKind::kEscape, "\x1b"}));
}

// Ctrl-C, Ctrl-\, Ctrl-Z and Ctrl-S are keys like any other during the wait
// (no signal, no stop, no pause) and go back to being signals after it.
TEST_F(TerminalTest, CtrlCIsAKeyDuringTheWaitAndASignalOutsideIt) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  for (const char* control : {"\x03", "\x1c", "\x1a", "\x13"}) {
    SCOPED_TRACE(static_cast<int>(control[0]));
    std::mutex mutex;
    std::condition_variable read;
    bool done = false;
    std::thread typist([&] {
      std::this_thread::sleep_for(10ms);
      pty.type(control);
      // Had the terminal turned the key into a signal (for nobody, on this
      // pseudo-terminal) or a pause, the wait would go on: a second key
      // ends it.
      std::unique_lock lock(mutex);
      if (!read.wait_for(lock, 2s, [&] { return done; })) pty.type("z");
    });
    EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kKey);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    read.notify_all();
    typist.join();
    EXPECT_EQ(terminal->last_key(), (Key{KeyKind::kCharacter, control}));
    const termios after = pty.modes();
    EXPECT_NE(after.c_lflag & ISIG, 0u);
    EXPECT_EQ(after.c_lflag & ECHO, 0u);
  }
}

// An Enter typed while a remote login connects, before the screen is
// there, is no answer to it: the Pc drops it before the wait's frame, and
// the wait ends on the key typed once it is on.
TEST_F(TerminalTest, KeysTypedBeforeTheWaitsFrameAreDropped) {
  auto attached = attach(ScreenUse::kAlternateScreen);
  Terminal& terminal = *attached;
  Pc pc(std::move(attached), clock, std::nullopt);
  pty.type("\r");
  pty.wait_for_input();
  std::thread typist([&] {
    // The wait has begun once the terminal takes every key as a key.
    for (int i = 0; i < 10000 && (pty.modes().c_lflag & ISIG) != 0; ++i) {
      std::this_thread::sleep_for(1ms);
    }
    pty.type("k");
  });
  EXPECT_TRUE(pc.read_key());
  typist.join();
  EXPECT_EQ(terminal.last_key(), (Key{KeyKind::kCharacter, "k"}));
}

// The real clock: a limit of 50 ms ends the wait after 50 ms, as a key
// would, with the terminal back in the modes outside a wait; no limit
// waits on.
TEST_F(TerminalTest, AWaitLimitEndsTheWait) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(terminal->read_key(50ms), KeyWait::kTimeUp);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
  EXPECT_NE(pty.modes().c_lflag & ISIG, 0u);
  // A key before the limit ends the wait as ever.
  pty.type("q");
  EXPECT_EQ(terminal->read_key(10s), KeyWait::kKey);
  EXPECT_EQ(terminal->last_key(), (Key{KeyKind::kCharacter, "q"}));
}

TEST_F(TerminalTest, ATerminationSignalEndsTheWait) {
  platform::watch_termination_signals();
  platform::clear_termination_signal();
  auto terminal = attach(ScreenUse::kAlternateScreen);
  const pthread_t waiter = pthread_self();
  std::thread sender([&] {
    std::this_thread::sleep_for(20ms);
    pthread_kill(waiter, SIGTERM);
  });
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kSignal);
  sender.join();
  EXPECT_EQ(platform::pending_termination_signal(), SIGTERM);
  // A sleep with the signal pending returns at once.
  const auto start = std::chrono::steady_clock::now();
  terminal->sleep(10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  platform::clear_termination_signal();
}

TEST_F(TerminalTest, ASleepSleeps) {
  auto terminal = attach(ScreenUse::kAlternateScreen);
  const auto start = std::chrono::steady_clock::now();
  terminal->sleep(30ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(TerminalEnd, TheEndOfTheTerminalEndsTheWait) {
  testsupport::FixedClock clock = started_clock();
  PseudoTerminal pty(kFullWindow);
  auto terminal = attach_terminal(pty.open_slave(), ScreenUse::kAlternateScreen, clock, {});
  ASSERT_NE(terminal, nullptr);
  pty.close_master();
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kEndOfInput);
}

// The kernel's SIGHUP comes a moment after the reads of a hung-up terminal
// end: the wait ends as the signal ends it, not as a key would.
TEST(TerminalEnd, AHangUpsSignalAfterTheEndOfTheTerminalEndsTheWaitAsASignal) {
  platform::watch_termination_signals();
  platform::clear_termination_signal();
  testsupport::FixedClock clock = started_clock();
  PseudoTerminal pty(kFullWindow);
  auto terminal = attach_terminal(pty.open_slave(), ScreenUse::kAlternateScreen, clock, {});
  ASSERT_NE(terminal, nullptr);
  pty.close_master();
  const pthread_t waiter = pthread_self();
  std::thread sender([&] {
    std::this_thread::sleep_for(50ms);
    pthread_kill(waiter, SIGHUP);
  });
  EXPECT_EQ(terminal->read_key(std::nullopt), KeyWait::kSignal);
  sender.join();
  EXPECT_EQ(platform::pending_termination_signal(), SIGHUP);
  platform::clear_termination_signal();
}

// The child's terminal output, read by the parent until `wanted` shows or
// the child has ended.
std::string read_until(int master, std::string_view wanted, std::string& seen) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < give_up) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 50) <= 0) continue;
    char chunk[4096];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got > 0) seen.append(chunk, static_cast<std::size_t>(got));
  }
  return seen;
}

// A forked child that never outlives its test: killed if the test ends
// before it was reaped. In the child, the test's own ends of the
// pseudo-terminal are closed (a child holding the master would never see
// the terminal end) and an alarm ends a child that hangs.
class Child {
 public:
  explicit Child(PseudoTerminal& pty) : pid_(fork()) {
    if (pid_ == 0) {
      ::close(pty.master());
      ::close(pty.probe());
      // The watched signals include SIGALRM; this one must kill.
      signal(SIGALRM, SIG_DFL);
      alarm(30);
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool in_child() const { return pid_ == 0; }
  bool forked() const { return pid_ >= 0; }
  pid_t pid() const { return pid_; }
  // Waits for the child to end (or, with WUNTRACED, to stop).
  int wait(int options = 0) {
    int status = 0;
    EXPECT_EQ(waitpid(pid_, &status, options), pid_);
    if (!WIFSTOPPED(status)) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

class CrashTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashTest, ACrashGivesTheTerminalBackAndDiesOfTheSignal) {
  const int crash = GetParam();
  PseudoTerminal pty(kFullWindow);
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  Child child(pty);
  ASSERT_TRUE(child.forked());
  if (child.in_child()) {
    ::close(go[1]);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    testsupport::FixedClock clock = started_clock();
    TextMemory memory;
    Console console(memory);
    auto terminal = attach_terminal(pty.open_slave(), ScreenUse::kAlternateScreen, clock, {});
    if (!terminal) _exit(100);
    memory.set_cell(Cell(0, 0), 'R', 0x1F);
    terminal->present(memory, console);
    char byte;
    if (::read(go[0], &byte, 1) != 1) _exit(101);
    raise(crash);
    _exit(102);
  }
  ::close(go[0]);
  std::string seen;
  read_until(pty.master(), "R", seen);
  // Keys typed and not read by the time of the crash must not reach the shell.
  pty.type("left over");
  pty.wait_for_input();
  ASSERT_EQ(::write(go[1], "!", 1), 1);
  ::close(go[1]);
  const int status = child.wait();
  read_until(pty.master(), "\x1b[?1049l", seen);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), crash);
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
  int unread = -1;
  ioctl(pty.probe(), FIONREAD, &unread);
  EXPECT_EQ(unread, 0);
  VtGrid grid(kRows, kColumns);
  grid.feed(seen);
  EXPECT_FALSE(grid.alternate_screen());
  expect_given_back(grid);
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashTest,
                         ::testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           switch (info.param) {
                             case SIGSEGV:
                               return "SIGSEGV";
                             case SIGBUS:
                               return "SIGBUS";
                             case SIGFPE:
                               return "SIGFPE";
                             case SIGILL:
                               return "SIGILL";
                           }
                           return "SIGABRT";
                         });

TEST(TerminalStop, AStopGivesTheTerminalBackAndAContinueTakesItAgainAndRepaints) {
  PseudoTerminal pty(kFullWindow);
  Child child(pty);
  ASSERT_TRUE(child.forked());
  if (child.in_child()) {
    // A group of its own, whose parent (the test) is in the same session:
    // the kernel drops a stop signal sent to an orphaned process group, and
    // the test's own group is orphaned when it runs as a session leader.
    setpgid(0, 0);
    testsupport::FixedClock clock = started_clock();
    TextMemory memory;
    Console console(memory);
    auto terminal = attach_terminal(pty.open_slave(), ScreenUse::kAlternateScreen, clock, {});
    if (!terminal) _exit(100);
    memory.set_cell(Cell(0, 0), 'S', 0x1F);
    terminal->present(memory, console);
    const KeyWait wait = terminal->read_key(std::nullopt);
    terminal->close();
    _exit(wait == KeyWait::kKey && terminal->last_key().bytes == "k" ? 0 : 101);
  }
  std::string seen;
  read_until(pty.master(), "S", seen);
  // The wait has begun once the terminal takes every key as a key.
  for (int i = 0; i < 1000 && (pty.modes().c_lflag & ISIG) != 0; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  const termios waiting = pty.modes();
  ASSERT_EQ(waiting.c_lflag & ISIG, 0u);

  seen.clear();
  kill(child.pid(), SIGTSTP);
  int status = child.wait(WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  read_until(pty.master(), "\x1b[?1049l", seen);
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
  VtGrid stopped(kRows, kColumns);
  stopped.feed("\x1b[?1049h");
  stopped.feed(seen);
  EXPECT_FALSE(stopped.alternate_screen());
  EXPECT_TRUE(stopped.cursor_visible());

  seen.clear();
  kill(child.pid(), SIGCONT);
  read_until(pty.master(), "S", seen);
  VtGrid continued(kRows, kColumns);
  continued.feed(seen);
  EXPECT_TRUE(continued.alternate_screen());
  EXPECT_EQ(continued.cell(0, 0).glyph, U'S');
  EXPECT_TRUE(same_modes(pty.modes(), waiting));

  pty.type("k");
  status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(pty.modes(), pty.initial_modes()));
}

}  // namespace
}  // namespace quipset::console
