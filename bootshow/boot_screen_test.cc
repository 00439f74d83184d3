// The boot screen as a run draws it, cell for cell, with a fixed clock.
#include "bootshow/boot_screen.h"

#include <gtest/gtest.h>
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/in_directory.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::attribute_at;
using testsupport::DawnlitRun;
using testsupport::FixedClock;
using testsupport::InDirectory;
using testsupport::morning_clock;
using testsupport::numbered_lines;
using testsupport::quipset_file;
using testsupport::quipset_of;
using testsupport::record_text;
using testsupport::screen_text;
using testsupport::TempDir;
using testsupport::write_file;

// Each test builds a Quipset file in memory, runs the program on it in this process and inspects
// the captured screens. Files in the directory last for the whole test, so a second run in one
// test also sees what the first left there.
class BootScreenTest : public ::testing::Test {
 protected:
  BootScreenTest() : in_dir_(dir_.path()) {}

  // Runs "dawnlit Q c" on the given file.
  DawnlitRun run(const std::string& quipset, const std::string& method = "c") {
    // The program is given the bare name Q, and the file it opens is Q.TAG. A later run replaces
    // the file.
    write_file(dir_ / "Q.TAG", quipset);
    return testsupport::run_dawnlit_in_process({"Q", method}, clock_,
                                               platform::posix_file_system());
  }

  // The screen while the key was awaited.
  static const console::ScreenImage& at_wait(const DawnlitRun& result) {
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing image is
    // reported here and an empty one is returned to keep the reference valid. Otherwise the
    // reference points into result, which must outlive it; callers therefore keep the run in a
    // named variable.
    EXPECT_TRUE(result.link.at_wait.has_value());
    static const console::ScreenImage none{};
    return result.link.at_wait ? result.link.at_wait->image : none;
  }

  // in_dir_ is built from dir_.path(), so dir_ has to be declared first. Destruction runs the
  // other way round, and the directory outlives its user.
  TempDir dir_;
  InDirectory in_dir_;
  FixedClock clock_ = morning_clock();
};

TEST_F(BootScreenTest, DrawsTheWholeScreen) {
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, the 22 of the time would become part of \xFE.
  write_file(dir_ / "BOOT.LOG",
             "04-08-1993\xFE"
             "22:41");
  DawnlitRun result = run(quipset_of("Joe", {{"first line", "second line"}}));
  ASSERT_EQ(result.code, 0);
  const console::ScreenImage& screen = at_wait(result);

  // The frame: corners, borders and both sides of every row between.
  EXPECT_EQ(screen_text(screen, console::Cell(0, 0)),
            std::string("\xC9") + std::string(78, '\xCD') + "\xBB");
  EXPECT_EQ(screen_text(screen, console::Cell(24, 0)),
            std::string("\xC8") + std::string(78, '\xCD') + "\xBC");
  for (int row = 0; row < 25; ++row) {
    if (row > 0 && row < 24) {
      EXPECT_EQ(screen_text(screen, console::Cell(row, 0), 1), "\xBA") << row;
      EXPECT_EQ(screen_text(screen, console::Cell(row, 79), 1), "\xBA") << row;
    }
    // Unlike the characters above, the attribute is checked on all 25 rows, corners included.
    EXPECT_EQ(attribute_at(screen, console::Cell(row, 0)), 0x1C) << row;
    EXPECT_EQ(attribute_at(screen, console::Cell(row, 79)), 0x1C) << row;
  }
  EXPECT_EQ(attribute_at(screen, console::Cell(0, 40)), 0x1C);
  EXPECT_EQ(attribute_at(screen, console::Cell(24, 40)), 0x1C);

  // Blank cells are blue.
  EXPECT_EQ(screen_text(screen, console::Cell(4, 1), 78), std::string(78, ' '));
  // Light grey (7) on blue (1), the state the clear leaves in cells nothing else is drawn on.
  EXPECT_EQ(attribute_at(screen, console::Cell(4, 40)), 0x17);

  // Each text at its 0-based row and column, with a blank cell after it.
  const std::tuple<int, int, std::string> texts[] = {
      {2, 25, "!!! Good Morning, Master !!!"},
      {5, 14, "Today is 05 of August of 1993. And are 07:05 hours!"},
      {7, 20, "Last used on 04-08-1993 at 22:41 hours."},
      {10, 20, "To light your day this Quipset(C) says:"},
      {13, 4, "  first line"},
      {14, 4, "  second line"},
      {23, 2, "TagLine Number: 0000"},
      {23, 48, " \xFE Joe"},
  };
  // Cells count from 0 with the row first, console positions from 1 with the column first: the
  // date line written at Position(15, 6) is found at Cell(5, 14), and tagline row 14 is cell row
  // 13.
  for (const auto& [row, column, text] : texts) {
    const int width = static_cast<int>(text.size());
    EXPECT_EQ(screen_text(screen, console::Cell(row, column), width), text) << row;
    EXPECT_EQ(screen_text(screen, console::Cell(row, column + width), 1), " ") << row;
  }
  for (int row = 15; row <= 22; ++row)
    EXPECT_EQ(screen_text(screen, console::Cell(row, 1), 78), std::string(78, ' ')) << row;

  // The high digit holds the background and the low one the text colour: 0x1A is light green (10)
  // on blue (1). Column 77 is the last of the footer's 30 author cells (48 + 29), so the footer
  // attribute must reach it although Joe ends at column 53.
  const std::tuple<int, int, std::uint8_t> attributes[] = {
      {2, 25, 0x9A}, {5, 14, 0x1C}, {7, 20, 0x1E}, {7, 40, 0x1E},  {10, 20, 0x1D},
      {13, 6, 0x1A}, {14, 6, 0x1A}, {23, 2, 0x1F}, {23, 48, 0x1F}, {23, 77, 0x1F},
  };
  for (const auto& [row, column, attribute] : attributes)
    EXPECT_EQ(attribute_at(screen, console::Cell(row, column)), attribute) << row << "," << column;
}

TEST_F(BootScreenTest, GreetingFollowsTheHour) {
  // The cases sit on both sides of each change of greeting, 12 and 13, 19 and 20, and at the two
  // ends of the day.
  const std::pair<int, std::string> cases[] = {
      {0, "!!! Good Morning, Master !!!"},    {12, "!!! Good Morning, Master !!!"},
      {13, "!!! Good Afternoon, Master !!!"}, {19, "!!! Good Afternoon, Master !!!"},
      {20, "!!! Good Night, Master !!!"},     {23, "!!! Good Night, Master !!!"},
  };
  for (const auto& [hour, greeting] : cases) {
    clock_.time.hour = hour;
    DawnlitRun result = run(quipset_of("Joe", {{"x"}}));
    const console::ScreenImage& screen = at_wait(result);
    EXPECT_EQ(screen_text(screen, console::Cell(2, 25), static_cast<int>(greeting.size())),
              greeting)
        << hour;
    // The greetings differ in length, so the cell after each one shows that the text ends where it
    // should.
    EXPECT_EQ(screen_text(screen, console::Cell(2, 25 + static_cast<int>(greeting.size())), 1), " ")
        << hour;
    EXPECT_EQ(attribute_at(screen, console::Cell(2, 25)), 0x9A);
  }
}

TEST_F(BootScreenTest, DateLineAndLogUseTheSameRunTime) {
  // The times are given as year, month, day, hour, minute. Single-digit days, months and hours and
  // a midnight of 00:00 check the zero padding in both the line and the log record.
  const std::tuple<console::LocalTime, std::string, std::string> cases[] = {
      {{1993, 8, 5, 7, 5},
       "Today is 05 of August of 1993. And are 07:05 hours!",
       "05-08-1993\xFE"
       "07:05"},
      {{2024, 1, 9, 0, 0},
       "Today is 09 of January of 2024. And are 00:00 hours!",
       "09-01-2024\xFE"
       "00:00"},
      {{2031, 12, 31, 23, 59},
       "Today is 31 of December of 2031. And are 23:59 hours!",
       "31-12-2031\xFE"
       "23:59"},
  };
  for (const auto& [time, line, record] : cases) {
    clock_.time = time;
    DawnlitRun result = run(quipset_of("Joe", {{"x"}}));
    EXPECT_EQ(screen_text(at_wait(result), console::Cell(5, 14), static_cast<int>(line.size())),
              line);
    // The log is compared whole. From the second case on, a record from the run before is already
    // there, so this also shows that the new record replaces it and is not appended.
    EXPECT_EQ(testsupport::read_file(dir_ / "BOOT.LOG"), record);
  }
}

// The footer shows 30 bytes of the author field, and its leading space, \xFE and space use three
// of them. That leaves 27 for the name: the 26 capitals and one a.
TEST_F(BootScreenTest, FooterCutsTheAuthorAfter27Characters) {
  DawnlitRun result = run(quipset_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef", {{"x"}}));
  const console::ScreenImage& screen = at_wait(result);
  EXPECT_EQ(screen_text(screen, console::Cell(23, 48), 31), " \xFE ABCDEFGHIJKLMNOPQRSTUVWXYZa ");
  // The author's cells end at column 77, so column 78 keeps the plain blue of the clear and the
  // frame's side at 79 is untouched.
  EXPECT_EQ(attribute_at(screen, console::Cell(23, 78)), 0x17);
  EXPECT_EQ(screen_text(screen, console::Cell(23, 79), 1), "\xBA");
}

TEST_F(BootScreenTest, FooterAuthorEndsAtAZeroByte) {
  std::string file = quipset_of("Joe", {{"x"}});
  // The author field starts at byte 128 and holds a space, \xFE, a space, then Joe. Index 4 is the
  // o, so J is the last character shown and the e behind the zero must not appear.
  file[128 + 4] = '\0';  // " \xFE Jo" then a zero
  DawnlitRun result = run(file);
  EXPECT_EQ(screen_text(at_wait(result), console::Cell(23, 48), 6), " \xFE J  ");
}

TEST_F(BootScreenTest, TaglineNumberHasAtLeastFourDigits) {
  // The pointer file names the tagline shown last and the run shows the next: 00006 gives 7,
  // padded to 0007, and 12344 gives 12345 with all five digits. The space after 0007 checks that
  // no fifth digit follows it.
  const std::pair<const char*, const char*> cases[] = {{"00006", "TagLine Number: 0007 "},
                                                       {"12344", "TagLine Number: 12345"}};
  // Taglines are numbered from 0, so showing number 12345 takes 12346 of them.
  std::string file = testsupport::numbered_quipset(12346);
  for (const auto& [pointer, footer] : cases) {
    write_file(dir_ / "Q.POI", pointer);
    DawnlitRun result = run(file);
    EXPECT_EQ(screen_text(at_wait(result), console::Cell(23, 2), 21), footer);
  }
}

TEST_F(BootScreenTest, RecordLinesAreTextNeverFormats) {
  // Passed through a printf format, %% would shrink to one sign and the other specifiers would
  // read arguments that do not exist. The text has to come out byte for byte.
  DawnlitRun result = run(quipset_of("Joe", {{"100% sure: %s %d %n %%"}}));
  EXPECT_EQ(screen_text(at_wait(result), console::Cell(13, 4), 25), "  100% sure: %s %d %n %% ");
}

// A BEL rings and draws nothing; however many a tagline holds, on one line
// or on several, the screen rings once.
TEST_F(BootScreenTest, BelsInATaglineRingOnce) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    int bells;
    // Expected text from cell row 13, which is console row 14, with a blank after it to show that
    // a dropped BEL leaves no gap or extra cell.
    std::string row_14;
  };
  // In a\ab\ac the console rings for the first BEL and write_tagline_line drops the second, so the
  // letters close up to abc. The 560 are eight lines of 70, which leave only the two-space prefix
  // of each line. The last case shows that the ring is remembered from line to line.
  const Case cases[] = {
      {"none", {"no bell"}, 0, "  no bell "},
      {"one", {"ding\a!"}, 1, "  ding! "},
      {"two on a line", {"a\ab\ac"}, 1, "  abc "},
      {"560 on eight lines", std::vector<std::string>(8, std::string(70, '\a')), 1, "   "},
      {"one a line", {"one\a", "two\a", "three\a"}, 1, "  one "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DawnlitRun result = run(quipset_of("Joe", {c.lines}));
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.link.bells, c.bells);
    EXPECT_EQ(screen_text(at_wait(result), console::Cell(13, 4), c.row_14.size()), c.row_14);
  }
}

TEST_F(BootScreenTest, EightLinesFitAndNineAreTooBig) {
  DawnlitRun eight = run(quipset_of("Joe", {numbered_lines(8)}));
  ASSERT_EQ(eight.code, 0);
  const console::ScreenImage& screen = at_wait(eight);
  // Line i lands in cell row 12 + i, so the eighth is in row 20, and row 21, where a ninth would
  // go, stays blank.
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(screen_text(screen, console::Cell(12 + i, 4), 9), "  line " + std::to_string(i) + " ")
        << i;
  EXPECT_EQ(screen_text(screen, console::Cell(21, 1), 78), std::string(78, ' '));
  EXPECT_EQ(screen_text(screen, console::Cell(23, 2), 20), "TagLine Number: 0000");

  // One line more ends the run with code 1 and a message on the output, without waiting for a key.
  DawnlitRun nine = run(quipset_of("Joe", {numbered_lines(9)}));
  EXPECT_EQ(nine.code, 1);
  EXPECT_EQ(nine.out, "\aTagLine to BIG to be supported by Dawnlit!\n\n");
  EXPECT_EQ(nine.link.key_waits, 0);
  ASSERT_TRUE(nine.dump.has_value());
  // The ninth line is drawn at row 22 just before the screen is cleared;
  // no footer is drawn.
  EXPECT_EQ(screen_text(*nine.dump, console::Cell(21, 4), 9), "  line 9 ");
  EXPECT_EQ(screen_text(*nine.dump, console::Cell(23, 1), 78), std::string(78, ' '));
  // Cleared to black, the text colour still the tagline's.
  EXPECT_EQ(screen_text(nine.link.latest.image, console::Cell(13, 0), 80), std::string(80, ' '));
  EXPECT_EQ(attribute_at(nine.link.latest.image, console::Cell(0, 0)), 0x0A);
}

TEST_F(BootScreenTest, TaglineWithoutLinesLeavesItsRowsEmpty) {
  // With no LF in the record show_tagline draws nothing and returns kFits, so the run succeeds and
  // the footer is still drawn.
  DawnlitRun result = run(quipset_of("Joe", {{}}));
  ASSERT_EQ(result.code, 0);
  const console::ScreenImage& screen = at_wait(result);
  for (int row = 13; row <= 21; ++row)
    EXPECT_EQ(screen_text(screen, console::Cell(row, 1), 78), std::string(78, ' '));
  EXPECT_EQ(screen_text(screen, console::Cell(23, 2), 20), "TagLine Number: 0000");
}

TEST_F(BootScreenTest, FortyThousandByteRecordIsTooBigAfterNineLines) {
  // Each stored line is two spaces, 36 characters and CR LF, 40 bytes in all, so 1000 of them make
  // 40000 bytes, still within the 16-bit length of an index entry.
  std::vector<std::string> lines(1000, std::string(36, 'y'));
  std::string record = record_text(lines);
  ASSERT_EQ(record.size(), 40000u);
  DawnlitRun result = run(quipset_file(" \xFE Joe", {record}));
  EXPECT_EQ(result.code, 1);
  ASSERT_TRUE(result.dump.has_value());
  // All nine lines up to the limit are on the screen, cell rows 13 to 21; the other 991 are never
  // reached.
  for (int row = 13; row <= 21; ++row)
    EXPECT_EQ(screen_text(*result.dump, console::Cell(row, 4), 40),
              "  " + std::string(36, 'y') + "  ")
        << row;
}

TEST_F(BootScreenTest, BytesAfterTheLastLineEndAreNotShown) {
  // The extra bytes have no LF, so show_tagline collects them but never draws them. They would
  // have appeared in cell row 14, below the one complete line.
  DawnlitRun result = run(quipset_file(" \xFE Joe", {record_text({"shown"}) + "  hidden"}));
  ASSERT_EQ(result.code, 0);
  EXPECT_EQ(screen_text(at_wait(result), console::Cell(14, 1), 78), std::string(78, ' '));
}

// A damaged index entry: the record it names runs past the end of the file,
// or lies wholly beyond it. The file is damaged: it is refused as one
// without the signature is, the banner first and no screen drawn, and
// neither state file is written.
TEST_F(BootScreenTest, RecordPastTheEndIsADamagedFile) {
  struct Case {
    const char* what;
    // An entry holds a 32-bit record offset at 0 and a 16-bit length at 4, which decides the store
    // used below.
    std::size_t field;  // offset in the entry
    std::uint32_t value;
  };
  // The intact entry has offset 200 and length 14, and with the mark byte the record ends at 200 +
  // 1 + 14 = 215, the file's size. Length 15 or offset 201 passes that by one. The two largest
  // offsets would wrap to 14 and 13 in a 32-bit sum and seem to lie inside the file.
  const Case cases[] = {
      {"length 65535", 4, 65535},
      {"length one too many", 4, 15},
      {"offset 0xFFFFFFFF", 0, 0xFFFFFFFFu},
      {"offset 0xFFFFFFFE", 0, 0xFFFFFFFEu},
      {"offset 4096", 0, 4096u},
      {"offset one too far", 0, 201u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = quipset_of("Joe", {{"one", "two"}});
    // Header, one index entry, the record's mark, and two lines of seven bytes each (two spaces,
    // three letters, CR LF).
    ASSERT_EQ(file.size(), 192u + 8 + 1 + 14);
    auto* field = reinterpret_cast<std::uint8_t*>(&file[192 + c.field]);
    if (c.field == 4) {
      format::store_u16(field, static_cast<std::uint16_t>(c.value));
    } else {
      format::store_u32(field, c.value);
    }
    DawnlitRun result = run(file);
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.out.starts_with("Dawnlit v1.0 ")) << result.out;
    EXPECT_TRUE(result.out.ends_with("\nInvalid Quipset!\n\a")) << result.out;
    EXPECT_FALSE(result.screen_opened);
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"Q.TAG"});
  }
}

TEST_F(BootScreenTest, OverlongLineIsCutAtTheLineBuffer) {
  // With its two-space prefix the line has 600 bytes before the CR LF, well past the 256 that
  // show_tagline keeps.
  DawnlitRun result = run(quipset_of("Joe", {{std::string(598, 'x')}}));
  ASSERT_EQ(result.code, 0);
  const console::ScreenImage& screen = at_wait(result);
  int shown = 0;
  // The image alternates character and attribute bytes, so a step of 2 visits characters only. The
  // whole screen is counted because the line is wider than one row; the count holds only while no
  // other text on the screen contains an x.
  for (int offset = 0; offset < console::kScreenBytes; offset += 2) shown += screen[offset] == 'x';
  // The buffer keeps 256 bytes of the line: its two leading spaces and 254 x.
  EXPECT_EQ(shown, 254);
}

TEST_F(BootScreenTest, CursorIsHiddenDuringTheWaitAndShownAfter) {
  DawnlitRun result = run(quipset_of("Joe", {{"x"}}));
  ASSERT_TRUE(result.link.at_wait.has_value());
  // at_wait holds the cursor as it was during the key wait, latest as the run left it. A start
  // line of 1 after an end line of 0 is what makes it invisible.
  EXPECT_EQ(result.link.at_wait->cursor.start_line, 1);
  EXPECT_EQ(result.link.at_wait->cursor.end_line, 0);
  EXPECT_FALSE(result.link.at_wait->cursor.visible());
  EXPECT_EQ(result.link.latest.cursor.start_line, 4);
  EXPECT_EQ(result.link.latest.cursor.end_line, 4);
  // Then the screen is cleared to light grey on black.
  EXPECT_EQ(screen_text(result.link.latest.image, console::Cell(2, 0), 80), std::string(80, ' '));
  EXPECT_EQ(attribute_at(result.link.latest.image, console::Cell(2, 0)), 0x07);
  EXPECT_TRUE(result.link.closed);
}

}  // namespace
}  // namespace quipset::bootshow
