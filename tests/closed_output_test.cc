// Standard output that cannot be written: a pipe whose reader has gone
// (`dawnlit Q c | true`), a full device (`>/dev/full`), or not open at all
// (`>&-`). The write fails instead of killing the program; the failure is
// reported on standard error with an exit code of its own, the terminal is
// given back, and every file is written as on any other run (none of the
// output lands in one of them).
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "testsupport/program.h"
#include "testsupport/temp_dir.h"
#include "testsupport/vt_grid.h"
#include "testsupport/whole_file.h"

namespace quipset::robustness {
namespace {

using testsupport::dawnlit;
using testsupport::Finished;
using testsupport::Launch;
using testsupport::listing;
using testsupport::program_path;
using testsupport::quillex;
using testsupport::read_file;
using testsupport::run;
using testsupport::TempDir;
using testsupport::write_file;

struct LostOutput {
  const char* name;
  Launch launch;  // how standard output is broken
};

const LostOutput kLostOutputs[] = {
    {"pipe without reader", {.output_unread = true}},
    {"full device", {.output_path = "/dev/full"}},
    {"closed", {.output_closed = true}},
};

Launch broken(const LostOutput& lost, std::vector<std::string> args,
              const std::filesystem::path& directory) {
  Launch launch = lost.launch;
  launch.args = std::move(args);
  launch.directory = directory;
  return launch;
}

// Nine lines are too many: the bell and the message go to standard output,
// the bell while the boot screen is still up, after the state files.
std::string too_big_quipset() {
  return testsupport::converted_by_quillex(
      "Joe\r\n-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n");
}

TEST(ClosedOutput, DawnlitOnATerminalGivesItBackAndSavesItsStateFiles) {
  const std::string quipset = too_big_quipset();
  for (const LostOutput& lost : kLostOutputs) {
    SCOPED_TRACE(lost.name);
    TempDir dir;
    write_file(dir / "Q.TAG", quipset);
    Launch launch = broken(lost, {dawnlit().string(), "Q", "c"}, dir.path());
    launch.environment = {{"TERM", "xterm"}};
    launch.terminal = winsize{25, 80, 0, 0};
    Finished ran = run(launch, std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled) << "killed by signal " << ran.code - 128;
    EXPECT_EQ(ran.code, 4);
    EXPECT_EQ(ran.err, "dawnlit: cannot write to standard output\n");
    testsupport::VtGrid grid(25, 80);
    grid.feed(ran.terminal);
    EXPECT_FALSE(grid.alternate_screen());
    EXPECT_TRUE(grid.cursor_visible());
    EXPECT_TRUE(grid.autowrap());
    EXPECT_EQ(read_file(dir / "BOOT.LOG").value_or("").size(), 16u);
    EXPECT_EQ(read_file(dir / "Q.POI"), "00000");
    EXPECT_EQ(read_file(dir / "Q.TAG"), quipset);
    EXPECT_EQ(listing(dir.path()), ".quipset.lock BOOT.LOG Q.POI Q.TAG");
  }
}

// The banner and the messages of the runs that stop at the command line or
// the file: the code says the output was lost, whatever the ending was.
TEST(ClosedOutput, DawnlitsBannerAndMessagesLost) {
  const struct {
    std::vector<std::string> args;
    std::string said;  // on standard error before the loss
  } endings[] = {
      {{}, ""},             // the banner alone (exit 1)
      {{"Q", "x"}, ""},     // invalid method (exit 1)
      {{"NOT-THERE", "c"},  // no such file (exit 1)
       "dawnlit: cannot open NOT-THERE.TAG: No such file or directory\n"},
      {{"JUNK.TAG", "c"}, ""},  // not a Quipset file (exit 2)
  };
  for (const LostOutput& lost : kLostOutputs) {
    for (const auto& [args, said] : endings) {
      SCOPED_TRACE(std::string(lost.name) + ", " + std::to_string(args.size()) + " arguments" +
                   (args.empty() ? "" : ", " + args[0] + " " + args[1]));
      TempDir dir;
      write_file(dir / "JUNK.TAG", "not a Quipset file at all");
      std::vector<std::string> command = {dawnlit().string()};
      command.insert(command.end(), args.begin(), args.end());
      Finished ran = run(broken(lost, command, dir.path()), std::chrono::seconds(10));
      ASSERT_FALSE(ran.hung);
      EXPECT_EQ(ran.code, 4);
      EXPECT_EQ(ran.err, said + "dawnlit: cannot write to standard output\n");
      EXPECT_EQ(listing(dir.path()), "JUNK.TAG");
    }
  }
}

TEST(ClosedOutput, TheConvertersFileStaysAsWrittenAndTheLossIsReported) {
  const std::string source = "Joe\r\n-----\r\nabc\r\n";
  TempDir reference;
  write_file(reference / "q.txt", source);
  ASSERT_EQ(run({.args = {quillex().string(), "q.txt"}, .directory = reference.path()}).code, 0);
  const std::optional<std::string> converted = read_file(reference / "q.TAG");
  ASSERT_TRUE(converted);

  for (const LostOutput& lost : kLostOutputs) {
    SCOPED_TRACE(lost.name);
    TempDir dir;
    write_file(dir / "q.txt", source);
    Finished ran =
        run(broken(lost, {quillex().string(), "q.txt"}, dir.path()), std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_FALSE(ran.signalled) << "killed by signal " << ran.code - 128;
    EXPECT_EQ(ran.code, 9);
    EXPECT_EQ(ran.err, "quillex: cannot write to standard output\n");
    EXPECT_EQ(read_file(dir / "q.TAG"), converted);
    EXPECT_EQ(listing(dir.path()), ".quipset.lock q.TAG q.txt");
  }
}

// quipset says so too. A pipe nobody reads ends it by SIGPIPE, as it ends
// most tools, so `quipset list Q.TAG | head -1` stays quiet.
TEST(ClosedOutput, TheCompanionReportsAFullOrClosedOutput) {
  TempDir dir;
  write_file(dir / "q.txt", "Joe\r\n-----\r\nabc\r\n");
  ASSERT_EQ(run({.args = {quillex().string(), "q.txt"}, .directory = dir.path()}).code, 0);
  for (const LostOutput& lost : kLostOutputs) {
    if (lost.launch.output_unread) continue;
    SCOPED_TRACE(lost.name);
    const std::vector<std::string> command = {program_path("quipset").string(), "list", "q.TAG"};
    Finished ran = run(broken(lost, command, dir.path()), std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.err, "quipset: cannot write to standard output\n");
  }
}

TEST(ClosedOutput, APipeNobodyReadsEndsTheCompanionQuietly) {
  TempDir dir;
  write_file(dir / "q.txt", "Joe\r\n-----\r\nabc\r\n");
  ASSERT_EQ(run({.args = {quillex().string(), "q.txt"}, .directory = dir.path()}).code, 0);
  Finished ran = run({.args = {program_path("quipset").string(), "list", "q.TAG"},
                      .directory = dir.path(),
                      .output_unread = true},
                     std::chrono::seconds(10));
  ASSERT_FALSE(ran.hung);
  EXPECT_TRUE(ran.signalled);
  EXPECT_EQ(ran.code, 128 + SIGPIPE);
  EXPECT_EQ(ran.err, "");
}

// A cyclic pick whose tagline was lost leaves the pointer file as it was:
// the next pick shows the same tagline. A pipe nobody reads ends it before
// the pointer moves too.
TEST(ClosedOutput, APickThatIsNotShownLeavesTheCycleWhereItWas) {
  TempDir dir;
  write_file(dir / "q.txt", "Joe\r\n-----\r\nabc\r\n-----\r\ndef\r\n");
  ASSERT_EQ(run({.args = {quillex().string(), "q.txt"}, .directory = dir.path()}).code, 0);
  for (const LostOutput& lost : kLostOutputs) {
    SCOPED_TRACE(lost.name);
    write_file(dir / "q.POI", "00000");
    const std::vector<std::string> command = {program_path("quipset").string(), "pick", "q.TAG",
                                              "c"};
    Finished ran = run(broken(lost, command, dir.path()), std::chrono::seconds(10));
    ASSERT_FALSE(ran.hung);
    if (!lost.launch.output_unread) {
      EXPECT_EQ(ran.code, 2);
      EXPECT_EQ(ran.err, "quipset: cannot write to standard output\n");
    }
    EXPECT_EQ(read_file(dir / "q.POI"), "00000");
    EXPECT_EQ(listing(dir.path()), ".quipset.lock q.POI q.TAG q.txt");
  }
}

}  // namespace
}  // namespace quipset::robustness
