// Signals on a real terminal (a tmux pane on a server of its own): every
// signal that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, the
// user and timer signals, SIGXFSZ and SIGPIPE sent from elsewhere, the
// real-time ones, ...) during a conversion, while the source is scanned and
// while the file is written, and during dawnlit's key wait;
// SIGTSTP and then SIGCONT during the key wait. After each the terminal's
// modes are as before, the cursor is shown, the alternate screen is left,
// no temporary file is left, the old destination and state files are as
// they were, and the exit code is 128 + the signal's number.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/replacement_file.h"
#include "testsupport/open_files.h"
#include "testsupport/program.h"
#include "testsupport/shell.h"
#include "testsupport/skip.h"
#include "testsupport/source_text.h"
#include "testsupport/system_call_trace.h"
#include "testsupport/temp_dir.h"
#include "testsupport/tmux_pane.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::act_at_system_call;
using testsupport::dawnlit;
using testsupport::descriptor_path;
using testsupport::listing;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::run;
using testsupport::tagline_source;
using testsupport::TempDir;
using testsupport::TraceOutcome;
using testsupport::write_file;

using namespace std::chrono_literals;

using testsupport::shell_quoted;
using testsupport::TmuxPane;

// Polls `done` every millisecond for up to `limit`.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// tmux reads what the program sent on its own schedule, after the program
// has stopped or ended: a state of the pane is waited for, not read once.
bool pane_reaches(TmuxPane& pane, const std::string& format, const std::string& value) {
  return eventually([&] { return pane.query(format) == value; });
}

// The words of a command, each quoted for the shell, each after a blank.
std::string quoted(const std::vector<std::string>& command) {
  std::string line;
  for (const std::string& word : command) {
    line += ' ';
    line += shell_quoted(word);
  }
  return line;
}

// One program run in the pane by a script that keeps the terminal's modes
// before and after, the program's process id and its exit code.
class PaneRun {
 public:
  // `held`: the process stops itself before it becomes the program, and
  // start() returns with it stopped there, so a test can follow the program
  // from its first instruction.
  PaneRun(const TempDir& dir, const std::vector<std::string>& command, bool held = false)
      : dir_(dir),
        held_(held),
        pane_(dir.path(),
              "env -u QUIPSET_TERMINAL -u QUIPSET_SCREEN_DUMP TERM=xterm PS1='$ ' bash --norc "
              "--noprofile"),
        program_(std::filesystem::canonical(command.at(0))),
        script_(dir.path(), std::string("sh -c 'echo $$ > .pid; ") +
                                (held ? "kill -STOP $$; " : "") + "exec \"$0\" \"$@\"'" +
                                quoted(command)) {}

  bool start() {
    if (!pane_.started() || !pane_.shows("$")) return false;
    pane_.keys(script_.keys());
    return eventually([&] {
      std::optional<std::string> pid = read_file(dir_ / ".pid");
      if (!pid || pid->empty() || pid->back() != '\n') return false;
      pid_ = std::stoi(*pid);
      if (held_) return state() == 'T';
      // The shell has become the program.
      std::error_code error;
      return std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error) ==
             program_;
    });
  }

  // The exit code once the script has it, or -1.
  int code() {
    // The script keeps the code once it has saved the modes after.
    eventually([&] { return script_.finished(); });
    return script_.code().value_or(-1);
  }

  bool modes_as_before() { return script_.modes_kept(); }

  // The program's files, without the script's own.
  std::string files() {
    std::string all = listing(dir_.path());
    std::string kept;
    std::size_t start = 0;
    while (start <= all.size()) {
      std::size_t end = all.find(' ', start);
      if (end == std::string::npos) end = all.size();
      std::string name = all.substr(start, end - start);
      if (!name.empty() && name[0] != '.') {
        kept += (kept.empty() ? "" : " ") + name;
      }
      start = end + 1;
    }
    return kept;
  }

  pid_t pid() const { return pid_; }
  TmuxPane& pane() { return pane_; }
  const testsupport::PaneScript& script() const { return script_; }

  // The program's state letter from /proc (R, S, T, ...).
  char state() {
    std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat").value_or("");
    std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }

  // Whether the program holds a descriptor on `path`.
  bool holds_open(const std::filesystem::path& path) { return testsupport::holds_open(pid_, path); }

 private:
  const TempDir& dir_;
  bool held_;
  TmuxPane pane_;
  std::filesystem::path program_;
  testsupport::PaneScript script_;
  pid_t pid_ = -1;
};

constexpr const char* kOldDestination = "an older Quipset file";
const std::string kOldLog = std::string("01-01-1990") + '\xFE' + "01:01";

struct Signal {
  const char* name;
  int number;
};
// Every signal whose default action ends the process, but SIGKILL and the
// faults: each ends the run as SIGTERM does.
const Signal kTerminationSignals[] = {
    {"SIGINT", SIGINT},    {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},
    {"SIGQUIT", SIGQUIT},  {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},  {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU},  {"SIGXFSZ", SIGXFSZ},     {"SIGPIPE", SIGPIPE},
    {"SIGIO", SIGIO},      {"SIGPWR", SIGPWR},       {"SIGSTKFLT", SIGSTKFLT},
    {"SIGSYS", SIGSYS},    {"SIGTRAP", SIGTRAP},     {"SIGRTMIN", SIGRTMIN},
    {"SIGRTMAX", SIGRTMAX}};

TEST(TerminalSignals, ATerminationSignalDuringAConversion) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  const std::string source = tagline_source(1000, 50);
  enum class Phase { kScan, kWrite };
  for (Phase phase : {Phase::kScan, Phase::kWrite}) {
    for (const Signal& s : kTerminationSignals) {
      SCOPED_TRACE(std::string(s.name) +
                   (phase == Phase::kScan ? " while scanning" : " while writing"));
      TempDir dir;
      write_file(dir / "q.txt", source);
      write_file(dir / "q.TAG", kOldDestination);
      PaneRun run(dir, {quillex().string(), "q.txt"}, /*held=*/true);
      ASSERT_TRUE(run.start()) << run.pane().screen();
      // At the first read of the source, or the first write of the new file.
      const std::filesystem::path source_path = std::filesystem::canonical(dir / "q.txt");
      const std::filesystem::path where = std::filesystem::canonical(dir.path());
      auto in_phase = [&](long number, long descriptor) {
        const std::filesystem::path file = descriptor_path(run.pid(), descriptor);
        if (phase == Phase::kScan) return number == SYS_read && file == source_path;
        return number == SYS_write && testsupport::is_new_file_in(file, where);
      };
      const TraceOutcome traced =
          act_at_system_call(run.pid(), in_phase, [&] { ::kill(run.pid(), s.number); });
      if (traced == TraceOutcome::kNotTraceable) {
        QUIPSET_SKIP_OUTSIDE_CI() << "the program cannot be traced here";
      }
      ASSERT_EQ(traced, TraceOutcome::kActed) << "it ended before the phase";

      EXPECT_EQ(run.code(), 128 + s.number);
      EXPECT_TRUE(run.modes_as_before());
      EXPECT_TRUE(pane_reaches(run.pane(), "#{cursor_flag}", "1"));
      EXPECT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "0"));
      EXPECT_EQ(run.files(), "q.TAG q.txt");
      EXPECT_EQ(read_file(dir / "q.TAG"), kOldDestination);
    }
  }
}

// A Quipset file of two taglines, made by the converter.
std::string two_taglines() {
  return testsupport::converted_by_quillex("Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n");
}

TEST(TerminalSignals, ATerminationSignalDuringTheKeyWait) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  const std::string quipset = two_taglines();
  for (const Signal& s : kTerminationSignals) {
    SCOPED_TRACE(s.name);
    TempDir dir;
    write_file(dir / "Q.TAG", quipset);
    write_file(dir / "BOOT.LOG", kOldLog);
    PaneRun run(dir, {dawnlit().string(), "Q", "c"});
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.pane().shows("TagLine Number: 0000")) << run.pane().screen();
    ASSERT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "1"));
    ::kill(run.pid(), s.number);

    EXPECT_EQ(run.code(), 128 + s.number);
    EXPECT_TRUE(run.modes_as_before());
    EXPECT_TRUE(pane_reaches(run.pane(), "#{cursor_flag}", "1"));
    EXPECT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "0"));
    // Neither state file written: the log as it was, no pointer file.
    EXPECT_EQ(run.files(), "BOOT.LOG Q.TAG");
    EXPECT_EQ(read_file(dir / "BOOT.LOG"), kOldLog);
  }
}

TEST(TerminalSignals, AStopDuringTheKeyWaitGivesTheTerminalBackUntilContinued) {
  if (!testsupport::tmux_installed()) QUIPSET_SKIP_OUTSIDE_CI() << "tmux is not installed";
  TempDir dir;
  write_file(dir / "Q.TAG", two_taglines());
  PaneRun run(dir, {dawnlit().string(), "Q", "c"});
  ASSERT_TRUE(run.start());
  ASSERT_TRUE(run.pane().shows("TagLine Number: 0000")) << run.pane().screen();
  const std::string modes_in_wait = run.pane().modes();

  ::kill(run.pid(), SIGTSTP);
  ASSERT_TRUE(eventually([&] { return run.state() == 'T'; })) << "did not stop";
  // While stopped, the user has the terminal as it was before the program.
  EXPECT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "0"));
  EXPECT_TRUE(pane_reaches(run.pane(), "#{cursor_flag}", "1"));
  EXPECT_EQ(run.pane().modes(), run.script().modes_before().value_or("(none)"));

  ::kill(run.pid(), SIGCONT);
  // The boot screen comes back, in the wait's modes.
  ASSERT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "1"));
  EXPECT_TRUE(run.pane().shows("TagLine Number: 0000")) << run.pane().screen();
  EXPECT_TRUE(eventually([&] { return run.pane().modes() == modes_in_wait; }));

  run.pane().keys("x");
  EXPECT_EQ(run.code(), 0);
  EXPECT_TRUE(run.modes_as_before());
  EXPECT_TRUE(pane_reaches(run.pane(), "#{cursor_flag}", "1"));
  EXPECT_TRUE(pane_reaches(run.pane(), "#{alternate_on}", "0"));
  EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
}

}  // namespace
}  // namespace quipset::robustness
