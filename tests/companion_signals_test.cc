// quipset ended by a termination signal from outside (a kill, Ctrl-C, the
// terminal hanging up) while it writes a file or waits for its input: it
// ends with 128 + the signal's number, not killed by it, with no temporary
// file left and the files it would have changed as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/open_files.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/skip.h"
#include "testsupport/system_call_trace.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::act_at_system_call;
using testsupport::descriptor_path;
using testsupport::Finished;
using testsupport::listing;
using testsupport::read_file;
using testsupport::RunningProgram;
using testsupport::TempDir;
using testsupport::TraceOutcome;
using testsupport::write_file;

using namespace std::chrono_literals;

std::vector<std::string> quipset_words(const std::vector<std::string>& words) {
  std::vector<std::string> args = {testsupport::program_path("quipset").string()};
  args.insert(args.end(), words.begin(), words.end());
  return args;
}

TEST(CompanionSignals, EndWhileANewFileIsWritten) {
  struct Case {
    std::vector<std::string> words;
    int signal;
  };
  const Case cases[] = {
      {{"add", "Q.TAG", "a", "new", "one"}, SIGTERM},
      {{"remove", "Q.TAG", "0"}, SIGINT},
      {{"dedupe", "Q.TAG"}, SIGHUP},
      {{"merge", "-o", "Q.TAG", "Q.TAG", "Q.TAG"}, SIGTERM},
      {{"extract", "-o", "out.txt", "Q.TAG"}, SIGINT},
      {{"pick", "Q.TAG", "c"}, SIGHUP},
  };
  const std::string quotes = testsupport::quipset_of("Ann", {{"One"}, {"one."}, {"Two"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + ", signal " + std::to_string(c.signal));
    TempDir dir;
    write_file(dir / "Q.TAG", quotes);
    write_file(dir / "Q.POI", "00001");
    RunningProgram program({.args = quipset_words(c.words), .directory = dir.path(), .held = true});
    // Held at its first write of the new file, so the signal surely comes
    // while the file is written.
    const std::filesystem::path where = std::filesystem::canonical(dir.path());
    auto writing = [&](long number, long descriptor) {
      return number == SYS_write &&
             testsupport::is_new_file_in(descriptor_path(program.pid(), descriptor), where);
    };
    const TraceOutcome traced =
        act_at_system_call(program.pid(), writing, [&] { ::kill(program.pid(), c.signal); });
    if (traced == TraceOutcome::kNotTraceable) {
      QUIPSET_SKIP_OUTSIDE_CI() << "the program cannot be traced here";
    }
    ASSERT_EQ(traced, TraceOutcome::kActed) << "it ended before writing";
    Finished ran = program.finish(10s);
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled);
    EXPECT_EQ(ran.code, 128 + c.signal) << ran.err;
    // The commands that change a collection leave its lock file.
    const bool locks = c.words[0] != "extract";
    EXPECT_EQ(listing(dir.path()), std::string(locks ? ".quipset.lock " : "") + "Q.POI Q.TAG");
    EXPECT_EQ(read_file(dir / "Q.TAG"), quotes);
    EXPECT_EQ(read_file(dir / "Q.POI"), "00001");
  }
}

// Whether the process comes to wait in system call `number` (with `first`
// its first argument, when given), as /proc shows the call it is blocked
// in, within a few seconds.
bool waits_in(pid_t pid, long number, std::optional<long> first = std::nullopt) {
  std::string wanted = std::to_string(number) + " ";
  if (first) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx ", static_cast<unsigned long>(*first));
    wanted += hex;
  }
  for (int tries = 0; tries < 1000; ++tries) {
    const std::optional<std::string> now = read_file("/proc/" + std::to_string(pid) + "/syscall");
    if (now && now->starts_with(wanted)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Whether the process ends within a few seconds; it is left to be reaped.
bool ends_within_seconds(pid_t pid) {
  for (int tries = 0; tries < 1000; ++tries) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(CompanionSignals, EndTheWaitForStandardInput) {
  for (const char* option : {"", "--from-mail"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    const std::string quotes = testsupport::quipset_of("Ann", {{"One"}});
    write_file(dir / "Q.TAG", quotes);
    std::vector<std::string> words = {"add", "Q.TAG"};
    if (*option != '\0') words.insert(words.begin() + 1, option);
    RunningProgram program(
        {.args = quipset_words(words), .directory = dir.path(), .input_pipe = true});
    ASSERT_TRUE(waits_in(program.pid(), SYS_read, STDIN_FILENO)) << "it never read its input";
    ::kill(program.pid(), SIGTERM);
    // The input pipe stays open until the program has ended: it must end
    // on the signal alone, not on the end of its input.
    ASSERT_TRUE(ends_within_seconds(program.pid())) << "the signal did not end it";
    Finished ran = program.finish(10s);
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled);
    EXPECT_EQ(ran.code, 128 + SIGTERM) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(listing(dir.path()), "Q.TAG");
    EXPECT_EQ(read_file(dir / "Q.TAG"), quotes);
  }
}

// The wait for the collection's lock, which another process holds, ends
// on a signal too: nothing is written, and the run does not wait on.
TEST(CompanionSignals, EndTheWaitForTheLock) {
  TempDir dir;
  const std::string quotes = testsupport::quipset_of("Ann", {{"One"}});
  write_file(dir / "Q.TAG", quotes);
  const int held = ::open((dir / ".quipset.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  RunningProgram program(
      {.args = quipset_words({"add", "Q.TAG", "a", "new", "one"}), .directory = dir.path()});
  EXPECT_TRUE(waits_in(program.pid(), SYS_flock)) << "it never waited for the lock";
  ::kill(program.pid(), SIGTERM);
  // The lock stays held until the program has ended.
  EXPECT_TRUE(ends_within_seconds(program.pid())) << "the signal did not end it";
  Finished ran = program.finish(10s);
  ::close(held);
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled);
  EXPECT_EQ(ran.code, 128 + SIGTERM) << ran.err;
  EXPECT_EQ(listing(dir.path()), ".quipset.lock Q.TAG");
  EXPECT_EQ(read_file(dir / "Q.TAG"), quotes);
}

}  // namespace
}  // namespace quipset::robustness
