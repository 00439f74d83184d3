// The usage log and the pointer file when writing them fails: exit code 3,
// a line naming each file not written, and each file either as it was or
// wholly new.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "bootshow/messages.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/fault_loop.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/recording_link.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::DawnlitRun;
using testsupport::FixedClock;
using testsupport::InDirectory;
using testsupport::morning_clock;
using testsupport::numbered_lines;
using testsupport::numbered_quipset;
using testsupport::quipset_of;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kOldLog =
    "01-01-1990\xFE"
    "01:01";
const std::string kNewLog =
    "05-08-1993\xFE"
    "07:05";  // the fixed clock's time
const std::string kOldPointer = "00001";

class StateFilesTest : public ::testing::Test {
 protected:
  StateFilesTest() : in_dir_(dir_.path()) {}

  void set_up_files(const std::string& quipset) {
    for (const std::string& name : dir_.names()) std::filesystem::remove_all(dir_ / name);
    write_file(dir_ / "Q.TAG", quipset);
    write_file(dir_ / "BOOT.LOG", kOldLog);
    write_file(dir_ / "Q.POI", kOldPointer);
  }

  DawnlitRun run(platform::FileSystem& files, const std::string& method = "c") {
    return testsupport::run_dawnlit_in_process({"Q", method}, clock_, files);
  }

  TempDir dir_;
  InDirectory in_dir_;
  FixedClock clock_ = morning_clock();
};

// Every file operation of a run made to fail, once and from then on: no
// run leaves a half-written or stray file, and a state file it could not
// write is reported.
TEST_F(StateFilesTest, EveryFailingOperationLeavesOldOrWholeFiles) {
  const std::string quipsets[] = {numbered_quipset(4), quipset_of("Joe", {numbered_lines(9)})};
  for (const std::string& quipset : quipsets) {
    set_up_files(quipset);
    testsupport::FaultPlan counting;
    testsupport::FaultInjectingFileSystem counted(platform::posix_file_system(), counting);
    const int clean_code = run(counted).code;
    const long operations = counting.count();
    ASSERT_GT(operations, 10);
    int reported = 0;
    for (bool persistent : {false, true}) {
      const long points =
          testsupport::fail_each_operation(persistent, [&](testsupport::FaultPlan& plan) {
            SCOPED_TRACE("operation " + std::to_string(plan.fail_at()) +
                         (persistent ? " and all after" : " once"));
            set_up_files(quipset);
            testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan, EIO);
            DawnlitRun result = run(files);

            // The lock file is made if it can be.
            std::vector<std::string> names = dir_.names();
            std::erase(names, ".quipset.lock");
            EXPECT_EQ(names, (std::vector<std::string>{"BOOT.LOG", "Q.POI", "Q.TAG"}));
            std::string log = read_file(dir_ / "BOOT.LOG").value_or("");
            std::string pointer = read_file(dir_ / "Q.POI").value_or("");
            EXPECT_TRUE(log == kOldLog || log == kNewLog) << log;
            EXPECT_TRUE(pointer == kOldPointer || std::regex_match(pointer, std::regex("[0-9]{5}")))
                << pointer;
            if (result.code == kExitStateNotSaved) {
              ++reported;
              EXPECT_TRUE(result.link.closed);
              EXPECT_TRUE(std::regex_match(result.err,
                                           std::regex("(dawnlit: cannot write BOOT\\.LOG: .+\n)?"
                                                      "(dawnlit: cannot write Q\\.POI: .+\n)?")))
                  << result.err;
              EXPECT_NE(result.err, "");
              // A run that took the too-big path wrote its message all the same,
              // and one that showed its tagline told it (there is no screen),
              // as far as the reads of its record and author did not fail.
              EXPECT_TRUE(
                  result.out.empty() || result.out == "\a" + std::string(kTooBigMessage) ||
                  std::regex_match(result.out, std::regex("(tagline [0-3]\n)?(-- Tester\n)?")))
                  << result.out;
            } else if (result.screen_opened) {
              EXPECT_EQ(result.err, "");
            } else {
              // The Quipset file could not be opened or read: said so, or
              // (unread) taken for no Quipset file.
              EXPECT_TRUE(
                  result.err.empty() ||
                  std::regex_match(result.err, std::regex("dawnlit: cannot open Q\\.TAG: .+\n")))
                  << result.err;
            }
            if (result.code == clean_code && result.screen_opened) {
              // A run that ended as a clean one did has written both files.
              EXPECT_EQ(log, kNewLog);
              EXPECT_NE(pointer, kOldPointer);
            }
          });
      // Every operation of the clean run failed a run.
      EXPECT_EQ(points, operations);
    }
    EXPECT_GT(reported, 0);
  }
}

TEST_F(StateFilesTest, UnwritableLogEndsWithCode3AndStillMovesThePointerOn) {
  set_up_files(numbered_quipset(4));
  std::filesystem::remove(dir_ / "BOOT.LOG");
  std::filesystem::create_directory(dir_ / "BOOT.LOG");
  DawnlitRun result = run(platform::posix_file_system());
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.err,
            "dawnlit: cannot write BOOT.LOG: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(result.out, "tagline 2\n-- Tester\n");
  // Else every boot in this directory would show the same tagline.
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00002");
  // The screen was given back, cleared to light grey on black.
  EXPECT_TRUE(result.link.closed);
  EXPECT_EQ(testsupport::attribute_at(result.link.latest.image, console::Cell(12, 40)), 0x07);
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{".quipset.lock", "BOOT.LOG", "Q.POI", "Q.TAG"}));
}

TEST_F(StateFilesTest, TooBigPathWritesItsMessageThenEachFailure) {
  const std::string is_directory = std::strerror(EISDIR);
  const std::string log_line = "dawnlit: cannot write BOOT.LOG: " + is_directory + "\n";
  const std::string pointer_line = "dawnlit: cannot write Q.POI: " + is_directory + "\n";
  struct Case {
    bool log_unwritable;
    std::string err;
  };
  for (const Case& c : {Case{false, pointer_line}, Case{true, log_line + pointer_line}}) {
    SCOPED_TRACE(c.log_unwritable ? "log and pointer unwritable" : "pointer unwritable");
    set_up_files(quipset_of("Joe", {numbered_lines(9)}));
    for (const char* name : {"BOOT.LOG", "Q.POI"}) {
      if (std::string(name) == "BOOT.LOG" && !c.log_unwritable) continue;
      std::filesystem::remove(dir_ / name);
      std::filesystem::create_directory(dir_ / name);
    }
    DawnlitRun result = run(platform::posix_file_system());
    EXPECT_EQ(result.code, 3);
    EXPECT_EQ(result.out, "\a" + std::string(kTooBigMessage));
    EXPECT_EQ(result.err, c.err);
    if (!c.log_unwritable) {
      EXPECT_EQ(read_file(dir_ / "BOOT.LOG"), kNewLog);
    }
  }
}

// Standard output lost as well (no stream buffer: every write fails): both
// are reported, and the state file not written keeps its code.
TEST_F(StateFilesTest, LostOutputOnTopOfAnUnwritablePointerKeepsCode3) {
  set_up_files(quipset_of("Joe", {numbered_lines(9)}));
  std::filesystem::remove(dir_ / "Q.POI");
  std::filesystem::create_directory(dir_ / "Q.POI");
  std::ostream lost(nullptr);
  std::ostringstream err;
  testsupport::LinkRecord link;
  const int code = run_dawnlit(
      {"Q", "c"},
      [&] {
        return std::make_unique<console::Pc>(
            std::make_unique<testsupport::RecordingLink>(link, console::KeyWait::kKey), clock_,
            std::nullopt);
      },
      platform::posix_file_system(), lost, err);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(err.str(), "dawnlit: cannot write Q.POI: " + std::string(std::strerror(EISDIR)) +
                           "\ndawnlit: cannot write to standard output\n");
  EXPECT_EQ(read_file(dir_ / "BOOT.LOG"), kNewLog);
  EXPECT_TRUE(link.closed);
}

TEST_F(StateFilesTest, RandomRunNeverTouchesAnUnwritablePointer) {
  set_up_files(numbered_quipset(4));
  std::filesystem::remove(dir_ / "Q.POI");
  std::filesystem::create_directory(dir_ / "Q.POI");
  DawnlitRun result = run(platform::posix_file_system(), "r");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quipset::bootshow
