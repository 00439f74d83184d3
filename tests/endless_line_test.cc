// A source whose one tagline line never ends (a sparse file of a terabyte,
// all zero bytes): reading it whole would take the better part of an hour,
// so a termination signal must end the run while the line is still being
// read, not after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/program.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::Finished;
using testsupport::listing;
using testsupport::quillex;
using testsupport::RunningProgram;
using testsupport::TempDir;
using testsupport::write_file;

using namespace std::chrono_literals;

// Whether the process has a handler of its own for `signal`.
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigCgt:"))
      return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  }
  return false;
}

TEST(EndlessLine, ATerminationSignalEndsTheScanInTheMiddleOfALine) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    write_file(dir / "q.txt", "Joe\r\n-----\r\n");
    std::error_code error;
    std::filesystem::resize_file(dir / "q.txt", std::uintmax_t{1} << 40, error);
    if (error) {
      QUIPSET_SKIP_OUTSIDE_CI() << "no sparse file of a terabyte here: " << error.message();
    }

    RunningProgram program({.args = {quillex().string(), "q.txt"}, .directory = dir.path()});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!catches(program.pid(), signal) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(catches(program.pid(), signal));
    // Well inside the line by now.
    std::this_thread::sleep_for(100ms);
    ::kill(program.pid(), signal);
    Finished ran = program.finish(20s);
    ASSERT_FALSE(ran.hung) << "the signal waited for the end of the line";
    EXPECT_FALSE(ran.signalled);
    EXPECT_EQ(ran.code, 128 + signal);
    EXPECT_EQ(listing(dir.path()), "q.txt");
  }
}

}  // namespace
}  // namespace quipset::robustness
