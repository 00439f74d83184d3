// The terminal hung up under the programs (its window closed, the line
// dropped): the SIGHUP it sends ends a conversion and the key wait as a
// termination signal does, with no temporary file, the old destination as
// it was, no state file written, and nothing left waiting on a terminal that
// is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/robustness_testing.h"

namespace quipset::robustness {
namespace {

using namespace std::chrono_literals;

char state_of(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

TEST(HangUp, EndsAConversionWhileItWrites) {
  TempDir dir;
  write_file(dir / "q.txt", tagline_source(8000, 50));
  write_file(dir / "q.TAG", "an older Quipset file");
  RunningProgram program({.args = {quillex().string(), "q.txt"},
                          .directory = dir.path(),
                          .environment = {{"TERM", "xterm"}},
                          .terminal = winsize{25, 80, 0, 0}});
  // Stopped while the file is written, so the hang-up surely comes then
  // (it continues the program too).
  auto writing = [&] { return writes_new_file(program.pid(), dir.path()); };
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!writing() && std::chrono::steady_clock::now() < deadline) {
    program.wait_for_terminal([](const std::string&) { return false; }, 1ms);
  }
  ASSERT_TRUE(writing()) << "never saw the file being written";
  ::kill(program.pid(), SIGSTOP);
  while (state_of(program.pid()) != 'T' && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(writing());
  program.hang_up();
  Finished ran = program.finish(10s);
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled);
  EXPECT_EQ(ran.code, 128 + SIGHUP);
  EXPECT_EQ(listing(dir.path()), "q.TAG q.txt");
  EXPECT_EQ(read_file(dir / "q.TAG"), "an older Quipset file");
}

TEST(HangUp, EndsTheKeyWaitWithoutSavingState) {
  TempDir make;
  write_file(make / "Q.txt", "Joe\r\n-----\r\nabc\r\n");
  ASSERT_EQ(run({.args = {quillex().string(), "Q.txt"}, .directory = make.path()}).code, 0);
  TempDir dir;
  std::filesystem::copy_file(make / "Q.TAG", dir / "Q.TAG");
  RunningProgram program({.args = {dawnlit().string(), "Q", "c"},
                          .directory = dir.path(),
                          .environment = {{"TERM", "xterm"}},
                          .terminal = winsize{25, 80, 0, 0}});
  ASSERT_TRUE(program.wait_for_terminal(
      [](const std::string& shown) { return shown.find("TagLine Number") != std::string::npos; },
      10s));
  program.hang_up();
  Finished ran = program.finish(10s);
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled);
  EXPECT_EQ(ran.code, 128 + SIGHUP);
  EXPECT_EQ(listing(dir.path()), "Q.TAG");
}

}  // namespace
}  // namespace quipset::robustness
