// The usage log and the pointer file when writing them fails: exit code 3,
// a message naming the file, and each file either as it was or wholly new.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "bootshow/run_testing.h"

namespace quipset::bootshow {
namespace {

using testing::FixedClock;
using testing::morning_clock;
using testing::InDirectory;
using testing::numbered_quipset;
using testing::quipset_of;
using testing::numbered_lines;
using testing::read_file;
using testing::RunResult;
using testing::TempDir;
using testing::write_file;

const std::string kOldLog = "01-01-1990\xFE" "01:01";
const std::string kNewLog = "05-08-1993\xFE" "07:05";  // the fixed clock's time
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

  RunResult run(console::FileSystem& files, const std::string& method = "c") {
    return testing::run_in_process({"Q", method}, clock_, files);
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
    console::FaultInjectingFileSystem counting(console::posix_file_system());
    const int clean_code = run(counting).code;
    const int operations = counting.operations();
    ASSERT_GT(operations, 10);
    int reported = 0;
    for (int operation = 1; operation <= operations; ++operation) {
      for (bool persistent : {false, true}) {
        SCOPED_TRACE("operation " + std::to_string(operation) +
                     (persistent ? " and all after" : " once"));
        set_up_files(quipset);
        console::FaultInjectingFileSystem files(console::posix_file_system());
        files.fail_at(operation, persistent, EIO);
        RunResult result = run(files);

        EXPECT_EQ(dir_.names(), (std::vector<std::string>{"BOOT.LOG", "Q.POI", "Q.TAG"}));
        std::string log = read_file(dir_ / "BOOT.LOG").value_or("");
        std::string pointer = read_file(dir_ / "Q.POI").value_or("");
        EXPECT_TRUE(log == kOldLog || log == kNewLog) << log;
        EXPECT_TRUE(pointer == kOldPointer || std::regex_match(pointer, std::regex("[0-9]{5}")))
            << pointer;
        if (log == kOldLog) {
          EXPECT_EQ(pointer, kOldPointer) << "pointer written before the log";
        }

        if (result.code == kExitStateNotSaved) {
          ++reported;
          EXPECT_TRUE(result.link.closed);
          EXPECT_TRUE(std::regex_match(
              result.err, std::regex("dawnlit: cannot write (BOOT\\.LOG|Q\\.POI): .+\n")))
              << result.err;
          EXPECT_EQ(result.out.find("TagLine to BIG"), std::string::npos);
        } else {
          EXPECT_EQ(result.err, "");
        }
        if (result.code == clean_code && result.screen_opened) {
          // A run that ended as a clean one did has written both files.
          EXPECT_EQ(log, kNewLog);
          EXPECT_NE(pointer, kOldPointer);
        }
      }
    }
    EXPECT_GT(reported, 0);
  }
}

TEST_F(StateFilesTest, UnwritableLogEndsWithCode3AndLeavesThePointer) {
  set_up_files(numbered_quipset(4));
  std::filesystem::remove(dir_ / "BOOT.LOG");
  std::filesystem::create_directory(dir_ / "BOOT.LOG");
  RunResult result = run(console::posix_file_system());
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.err, "dawnlit: cannot write BOOT.LOG: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(read_file(dir_ / "Q.POI"), kOldPointer);
  // The screen was given back, cleared to light grey on black.
  EXPECT_TRUE(result.link.closed);
  EXPECT_EQ(testing::attribute_at(result.link.latest.image, 12, 40), 0x07);
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"BOOT.LOG", "Q.POI", "Q.TAG"}));
}

TEST_F(StateFilesTest, UnwritablePointerOnTheTooBigPathEndsWithCode3) {
  set_up_files(quipset_of("Joe", {numbered_lines(9)}));
  std::filesystem::remove(dir_ / "Q.POI");
  std::filesystem::create_directory(dir_ / "Q.POI");
  RunResult result = run(console::posix_file_system());
  EXPECT_EQ(result.code, 3);
  EXPECT_EQ(result.out, "\a");
  EXPECT_EQ(result.err, "dawnlit: cannot write Q.POI: " + std::string(std::strerror(EISDIR)) + "\n");
  EXPECT_EQ(read_file(dir_ / "BOOT.LOG"), kNewLog);
}

TEST_F(StateFilesTest, RandomRunNeverTouchesAnUnwritablePointer) {
  set_up_files(numbered_quipset(4));
  std::filesystem::remove(dir_ / "Q.POI");
  std::filesystem::create_directory(dir_ / "Q.POI");
  RunResult result = run(console::posix_file_system(), "r");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace quipset::bootshow
