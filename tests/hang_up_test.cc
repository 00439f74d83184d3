// The terminal hung up under the programs (its window closed, the line
// dropped): the SIGHUP it sends ends a conversion and the key wait as a
// termination signal does, with no temporary file, the old destination as
// it was, no state file written, and nothing left waiting on a terminal that
// is gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "testsupport/open_files.h"
#include "testsupport/program.h"
#include "testsupport/skip.h"
#include "testsupport/source_text.h"
#include "testsupport/system_call_trace.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::act_at_system_call;
using testsupport::dawnlit;
using testsupport::descriptor_path;
using testsupport::Finished;
using testsupport::listing;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::RunningProgram;
using testsupport::tagline_source;
using testsupport::TempDir;
using testsupport::TraceOutcome;
using testsupport::write_file;

using namespace std::chrono_literals;

TEST(HangUp, EndsAConversionWhileItWrites) {
  TempDir dir;
  write_file(dir / "q.txt", tagline_source(8000, 50));
  write_file(dir / "q.TAG", "an older Quipset file");
  RunningProgram program({.args = {quillex().string(), "q.txt"},
                          .directory = dir.path(),
                          .environment = {{"TERM", "xterm"}},
                          .terminal = winsize{25, 80, 0, 0},
                          .held = true});
  // Held at its first write of the new file, so the hang-up surely comes
  // while the file is written.
  const std::filesystem::path where = std::filesystem::canonical(dir.path());
  auto writing = [&](long number, long descriptor) {
    const std::filesystem::path file = descriptor_path(program.pid(), descriptor);
    return number == SYS_write && testsupport::is_new_file_in(file, where);
  };
  const TraceOutcome traced =
      act_at_system_call(program.pid(), writing, [&] { program.hang_up(); });
  if (traced == TraceOutcome::kNotTraceable) {
    QUIPSET_SKIP_OUTSIDE_CI() << "the program cannot be traced here";
  }
  ASSERT_EQ(traced, TraceOutcome::kActed) << "it ended before writing";
  Finished ran = program.finish(10s);
  ASSERT_FALSE(ran.hung);
  EXPECT_FALSE(ran.signalled);
  EXPECT_EQ(ran.code, 128 + SIGHUP);
  EXPECT_EQ(listing(dir.path()), ".quipset.lock q.TAG q.txt");
  EXPECT_EQ(read_file(dir / "q.TAG"), "an older Quipset file");
}

TEST(HangUp, EndsTheKeyWaitWithoutSavingState) {
  TempDir dir;
  write_file(dir / "Q.TAG", testsupport::converted_by_quillex("Joe\r\n-----\r\nabc\r\n"));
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
  EXPECT_EQ(listing(dir.path()), ".quipset.lock Q.TAG");
}

}  // namespace
}  // namespace quipset::robustness
