/*
 * Checks the log's text as plain strings first, then as cells on a console, then as a file on
 * disk. The screen tests share a fixture that stands in a temporary directory with the cursor just
 * after the "Last used on " label, so each one only has to put its own BOOT.LOG in place. Console
 * positions are column first and counted from 1, while cells are row first and counted from 0: row
 * 8 on the console is cell row 7.
 */
#include "bootshow/usage_log.h"

#include <gtest/gtest.h>
#include "testsupport/in_directory.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::InDirectory;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

TEST(UsageRecordTest, SixteenBytesWithLeadingZerosAndTheSeparator) {
  // The literal is broken after \xFE because a hex escape takes in all the hex digits that follow
  // it.
  EXPECT_EQ(usage_record({1993, 8, 5, 7, 5}),
            "05-08-1993\xFE"
            "07:05");
  EXPECT_EQ(usage_record({2024, 12, 31, 23, 59}),
            "31-12-2024\xFE"
            "23:59");
  // Ten bytes of date, one separator and five of time.
  EXPECT_EQ(usage_record({2024, 1, 1, 0, 0}).size(), 16u);
}

TEST(LastUseTextTest, SplitsAtTheFirstSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"05-08-1993\xFE"
       "07:05",
       "05-08-1993 at 07:05 hours."},
      {"", " at  hours."},
      {"hello", "hello at  hours."},
      {"\xFE", " at  hours."},
      // Only the first separator splits; a second one is shown as it is.
      {"05-08-1993\xFE"
       "07\xFE"
       "05",
       "05-08-1993 at 07\xFE"
       "05 hours."},
  };
  for (const auto& [log, text] : cases) EXPECT_EQ(last_use_text(log), text) << log;
}

// The last-use line as the boot screen draws it: "Last used on " at (21, 8).
class ShowLastUseTest : public ::testing::Test {
 protected:
  ShowLastUseTest() : in_dir_(dir_.path()), console_(memory_) {
    console_.set_attribute(0x1E);
    console_.move_cursor(console::Position(21, 8));
    console_.write_text("Last used on ");
  }

  std::string shown() {
    show_last_use(console_, platform::posix_file_system());
    // Drops the 20 blank cells left of column 21, where the label starts.
    return testsupport::without_trailing_blanks(
               testsupport::screen_text(memory_.image(), console::Cell(7, 0)))
        .substr(20);
  }

  // Order matters: in_dir_ is built from dir_ and console_ from memory_, and each is destroyed
  // before what it was built from.
  TempDir dir_;
  InDirectory in_dir_;
  console::TextMemory memory_;
  console::Console console_;
};

TEST_F(ShowLastUseTest, NoLogFilePresent) {
  EXPECT_EQ(shown(), "Last used on [NO LOG FILE PRESENT]");
}

TEST_F(ShowLastUseTest, ShowsTheRecordOfTheLastRun) {
  write_file(dir_ / "BOOT.LOG",
             "05-08-1993\xFE"
             "07:05");
  EXPECT_EQ(shown(), "Last used on 05-08-1993 at 07:05 hours.");
  // Cell 40 lies inside the date (cells 33 to 42), so this is the colour of the log's text, not of
  // the label.
  EXPECT_EQ(testsupport::attribute_at(memory_.image(), console::Cell(7, 40)), 0x1E);
}

TEST_F(ShowLastUseTest, UnreadableLogCountsAsMissing) {
  // A directory under the log's name cannot be read as a file; whether the open or the first read
  // fails, read_log returns nullopt.
  std::filesystem::create_directory(dir_ / "BOOT.LOG");
  EXPECT_EQ(shown(), "Last used on [NO LOG FILE PRESENT]");
}

TEST_F(ShowLastUseTest, LongLogIsCutAtTheEndOfItsRow) {
  // Longer than both the read limit and the row, so the closing " hours." is cut off as well.
  write_file(dir_ / "BOOT.LOG", std::string(500, 'x'));
  std::string before_row_9 = testsupport::screen_text(memory_.image(), console::Cell(8, 0));
  show_last_use(console_, platform::posix_file_system());
  // Columns 34 to 80 of row 8 hold the log; nothing spills into row 9.
  EXPECT_EQ(testsupport::screen_text(memory_.image(), console::Cell(7, 33)), std::string(47, 'x'));
  EXPECT_EQ(testsupport::screen_text(memory_.image(), console::Cell(8, 0)), before_row_9);
}

TEST_F(ShowLastUseTest, ControlBytesStayInTheRow) {
  write_file(dir_ / "BOOT.LOG",
             "a\r\nb\a\xFE"
             "c");
  std::string before_row_9 = testsupport::screen_text(memory_.image(), console::Cell(8, 0));
  show_last_use(console_, platform::posix_file_system());
  // 13 cells of label, 5 for the date part with its control bytes, and 12 for " at c hours." make
  // 30.
  EXPECT_EQ(testsupport::screen_text(memory_.image(), console::Cell(7, 20), 30),
            "Last used on a\r\nb\a at c hours.");
  EXPECT_EQ(testsupport::screen_text(memory_.image(), console::Cell(8, 0)), before_row_9);
  // The BEL was drawn as a cell and not rung.
  EXPECT_EQ(console_.bells(), 0u);
}

TEST(WriteUsageLogTest, ReplacesTheLogWithTheRunRecord) {
  TempDir dir;
  InDirectory in_dir(dir.path());
  // Longer than the 16 bytes of a record, so writing over it in place would leave its tail behind.
  write_file(dir / "BOOT.LOG", "a much longer old log that must vanish entirely");
  ASSERT_EQ(write_usage_log(platform::posix_file_system(), {1993, 8, 5, 7, 5}), 0);
  EXPECT_EQ(read_file(dir / "BOOT.LOG"),
            "05-08-1993\xFE"
            "07:05");
  // No temporary file may remain beside the log after the replacement.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"BOOT.LOG"});
}

}  // namespace
}  // namespace quipset::bootshow
