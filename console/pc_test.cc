#include "console/pc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "console/exit_request.h"
#include "console/signals.h"

namespace quipset::console {
namespace {

class FixedClock : public Clock {
 public:
  LocalTime local_time() override { return time; }
  std::int64_t calendar_seconds() override { return 0; }
  std::chrono::nanoseconds monotonic() override { return {}; }
  LocalTime time;
};

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    if (fds[1] >= 0) ::close(fds[1]);
  }
  void write_and_close(std::string_view bytes) {
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2];
};

TEST(TickCount, CountsFromLocalMidnight) {
  EXPECT_EQ(tick_count_at({1993, 8, 5, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(tick_count_at({1993, 8, 5, 0, 0, 10, 0}), 182u);  // about 18.2 a second
  EXPECT_EQ(tick_count_at({1993, 8, 5, 12, 0, 0, 0}), 786520u);
  EXPECT_EQ(tick_count_at({1993, 8, 5, 23, 59, 59, 999}), 1573039u);  // just below 0x1800B0
}

TEST(Pc, KeysAreBytesOfTheInputAndEndOfInputEndsTheWait) {
  FixedClock clock;
  Pipe pipe;
  pipe.write_and_close("k");
  auto pc = open_headless_pc(clock, pipe.fds[0]);
  EXPECT_TRUE(pc->headless());
  EXPECT_TRUE(pc->read_key());
  EXPECT_FALSE(pc->read_key());
}

TEST(Pc, TerminationSignalBecomesAnExitRequest) {
  FixedClock clock;
  Pipe pipe;
  auto pc = open_headless_pc(clock, pipe.fds[0]);
  watch_termination_signals();
  std::raise(SIGTERM);
  try {
    pc->check_signals();
    ADD_FAILURE() << "no exit request";
  } catch (const ExitRequest& request) {
    EXPECT_EQ(request.code, 128 + SIGTERM);
  }
  // The wait for a key ends at once, without reading.
  EXPECT_THROW(pc->read_key(), ExitRequest);
  clear_termination_signal();
  EXPECT_NO_THROW(pc->check_signals());
}

TEST(Pc, DumpHoldsTheScreenBeforeAFinalClear) {
  FixedClock clock;
  Pipe pipe;
  auto dir = std::filesystem::temp_directory_path() / ("pc_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto read_dump = [&](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  {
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
  std::string cleared = read_dump(dir / "cleared");
  std::string written = read_dump(dir / "written");
  ASSERT_EQ(cleared.size(), 4000u);
  ASSERT_EQ(written.size(), 4000u);
  EXPECT_EQ(cleared.substr(0, 2), "b\x07");
  EXPECT_EQ(written[0], 'a');
  std::filesystem::remove_all(dir);
}

TEST(Pc, EquipmentByteSaysMonochromeWhereNoColourIsAsked) {
  FixedClock clock;
  Pipe pipe;
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_EQ(open_headless_pc(clock, pipe.fds[0])->equipment_byte() & 0x30, 0x30);
  ::unsetenv("NO_COLOR");
  EXPECT_EQ(open_headless_pc(clock, pipe.fds[0])->equipment_byte() & 0x30, 0x20);
}

}  // namespace
}  // namespace quipset::console
