/*
 * Drives a Screen over a Pc whose link records what it is told, and checks the characters and
 * attributes left in text memory. Each test starts on the working screen, calls the show or draw
 * methods and reads cells back at literal positions, so moving a field in the layout table means
 * changing the numbers here too. Counter values are held back until a batch fills, draw_counters()
 * is called or something else is drawn; the later tests pin that down by counting the link's
 * changes.
 */
#include "converter/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exit_request.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/recording_link.h"
#include "testsupport/screen_text.h"

namespace quipset::converter {
namespace {

using testsupport::screen_text;

// The member order matters: pc_ is built from link_ and clock_, and screen_ from pc_, so each must
// be declared after what it uses.
class ScreenTest : public ::testing::Test {
 protected:
  explicit ScreenTest(bool colour = true)
      : pc_(std::make_unique<testsupport::RecordingLink>(link_, console::KeyWait::kEndOfInput,
                                                         /*terminal=*/false, colour),
            clock_, std::nullopt),
        screen_(pc_) {
    screen_.detect_display();
    screen_.show_screen(ScreenKind::kWorking);
  }

  // Shows what has been drawn so far; counter updates still waiting in a batch are not in it.
  const console::ScreenImage& image() { return pc_.text_memory().image(); }
  std::uint8_t attribute(console::Position position) {
    return pc_.text_memory().attribute(console::cell_of(position));
  }

  // What the headless link, which may claim a monochrome adapter, was told.
  testsupport::LinkRecord link_;
  testsupport::FixedClock clock_;
  console::Pc pc_;
  Screen screen_;
};

const std::string kDone = "Done ";

// Percentage and bar both round down: 1 of 3 gives 33%, and 19 cells × 33 / 100 = 6.27 fills 6.
// Past 100% the number goes on rising while the bar stops at 19.
TEST_F(ScreenTest, ProgressShowsAPercentageAndABarCappedAt19Cells) {
  struct Case {
    Panel panel;
    std::uint64_t total, current;
    const char* percent;
    int bar;
  };
  const Case cases[] = {
      {Panel::kSource, 100, 7, "  7", 1},
      {Panel::kSource, 100, 0, "  0", 0},
      {Panel::kDestination, 3, 1, " 33", 6},
      {Panel::kDestination, 65535, 65535, "100", 19},
      // Past 21 MB a 32-bit current × 100 would overflow.
      {Panel::kSource, 30'000'000, 25'000'000, " 83", 15},
      {Panel::kSource, 5'000'000'000, 4'900'000'000, " 98", 18},
      // The scan's count can pass the file's size.
      {Panel::kSource, 198, 200, "101", 19},
      {Panel::kSource, 10, 30, "300", 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.percent) + (c.panel == Panel::kSource ? " source" : " destination"));
    // Repainting empties the track. As the bar never shrinks, the one cell of the 7% case would
    // otherwise still be there in the 0% case.
    screen_.show_screen(ScreenKind::kWorking);
    screen_.show_progress(c.panel, c.total, c.current);
    // The first cell of the percentage. The bar starts five columns on, at 16 or 54.
    int column = c.panel == Panel::kSource ? 11 : 49;
    EXPECT_EQ(screen_text(image(), console::Position(column, 14), 4), std::string(c.percent) + "%");
    EXPECT_EQ(attribute(console::Position(column, 14)), 0x0F);
    EXPECT_EQ(screen_text(image(), console::Position(column + 5, 14), 19),
              std::string(c.bar, '\xDB') + std::string(19 - c.bar, '\xB0'));
    for (int i = 0; i < 19; ++i) {
      EXPECT_EQ(attribute(console::Position(column + 5 + i, 14)), i < c.bar ? 0x0F : 0x07) << i;
    }
    // The track's end marks, just outside its 19 cells, must survive even a full bar.
    EXPECT_EQ(screen_text(image(), console::Position(column + 4, 14), 1), "\xDE");
    EXPECT_EQ(screen_text(image(), console::Position(column + 24, 14), 1), "\xDD");
  }
}

// Half of 19 cells is 9.5, so 9 are filled. The fall to 10% changes the number but leaves those 9
// cells, where a fresh bar would have 1.
TEST_F(ScreenTest, TheBarOnlyGrows) {
  screen_.show_progress(Panel::kSource, 100, 50);
  screen_.show_progress(Panel::kSource, 100, 10);
  EXPECT_EQ(screen_text(image(), console::Position(6, 14), 9), "Done  10%");
  EXPECT_EQ(screen_text(image(), console::Position(16, 14), 19),
            std::string(9, '\xDB') + std::string(10, '\xB0'));
}

TEST_F(ScreenTest, CountersOverwriteTheLeadingDotsOfTheirFields) {
  screen_.show_source_counters(1234, 5, 0);
  screen_.show_destination_counters(123456789012, 65535);
  screen_.draw_counters();
  const std::string dot = "\xFA";
  EXPECT_EQ(screen_text(image(), console::Position(22, 10), 14),
            "[1234" + std::string(8, '\xFA') + "]");
  EXPECT_EQ(screen_text(image(), console::Position(22, 11), 14),
            "[5" + std::string(11, '\xFA') + "]");
  EXPECT_EQ(screen_text(image(), console::Position(22, 12), 14),
            "[0" + std::string(11, '\xFA') + "]");
  EXPECT_EQ(screen_text(image(), console::Position(60, 10), 14), "[123456789012]");
  EXPECT_EQ(screen_text(image(), console::Position(60, 12), 14),
            "[65535" + std::string(7, '\xFA') + "]");
  EXPECT_EQ(attribute(console::Position(23, 10)), 0x0F);
  // Column 27 is the fifth cell of the field, the first after the four digits of 1234.
  EXPECT_EQ(attribute(console::Position(27, 10)), 0x07);  // a dot left as it was
}

TEST_F(ScreenTest, ACounterShowsEveryValueItIsGivenInTurn) {
  const std::string dots(12, '\xFA');
  struct Case {
    std::vector<std::int64_t> values;
    std::string field;
  };
  // The values of a case are drawn one after another on the same screen, covering numbers that
  // gain a digit and carries that change several digits at once. In the last case 7 replaces the 2
  // of 25 and the 5 stays, giving 75.
  const Case cases[] = {
      {{7}, "7"},
      {{0, 9, 10}, "10"},
      {{95, 103}, "103"},
      {{999, 1000}, "1000"},
      {{99999999, 100000000}, "100000000"},
      {{1, 123456789012}, "123456789012"},
      {{40, 41, 41, 78}, "78"},
      {{1995, 2003}, "2003"},
      {{19999, 20000}, "20000"},
      {{10099, 10100}, "10100"},
      {{123456, 123499, 124001}, "124001"},
      // A smaller value writes over the first digits only.
      {{1000000, 999}, "9990000"},
      {{25, 7}, "75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Brings the dots back, since a shorter number would leave the previous case's digits
    // standing.
    screen_.show_screen(ScreenKind::kWorking);
    for (std::int64_t value : c.values) {
      screen_.show_source_counters(0, value, 0);
      screen_.draw_counters();
    }
    // Nothing is written outside the field.
    EXPECT_EQ(screen_text(image(), console::Position(22, 11), 14),
              "[" + c.field + dots.substr(c.field.size()) + "]");
  }
}

TEST_F(ScreenTest, CounterUpdatesReachTheTerminalInBatches) {
  // A batch: the last update of it is drawn, in one change.
  int before = link_.changes;
  int updates = 0;
  // Finds the batch size by feeding updates until the link sees a change; the limit of 1000 keeps
  // the loop from running forever if none comes.
  for (std::int64_t line = 1; link_.changes == before; ++line) {
    screen_.show_source_counters(38 * line, line, 0);
    ++updates;
    ASSERT_LE(updates, 1000);
  }
  EXPECT_GT(updates, 1);
  EXPECT_EQ(link_.changes, before + 1);
  // The lengths read here fit only a batch of 27 to 99 updates: the byte count needs four digits
  // (38 × 27 = 1026) and the line count two.
  EXPECT_EQ(screen_text(image(), console::Position(23, 10), 5),
            std::to_string(38 * updates) + "\xFA");
  EXPECT_EQ(screen_text(image(), console::Position(23, 11), 3), std::to_string(updates) + "\xFA");

  // A batch that changes nothing is not told.
  for (int i = 0; i < updates; ++i) screen_.show_source_counters(38 * updates, updates, 0);
  EXPECT_EQ(link_.changes, before + 1);

  // An unfinished batch is drawn before anything else is: a message, the
  // cursor, the alarm, the parked cursor.
  struct Case {
    const char* name;
    void (*draw)(Screen&);
  };
  const Case cases[] = {
      {"write_at", [](Screen& s) { s.write_at(Field::kMessageLine, "message"); }},
      {"set_cursor_visible", [](Screen& s) { s.set_cursor_visible(true); }},
      {"park_cursor", [](Screen& s) { s.park_cursor(); }},
      {"alarm", [](Screen& s) { s.alarm(); }},
  };
  std::int64_t saved = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new number for each case, so that one drawn earlier cannot satisfy the check. It must stay
    // below 10, as one digit and a dot are read back.
    saved += 1;
    screen_.show_destination_counters(170 * saved, saved);
    // The update is still pending; without this the check after the draw would prove nothing.
    EXPECT_NE(screen_text(image(), console::Position(61, 12), 1), std::to_string(saved));
    c.draw(screen_);
    EXPECT_EQ(screen_text(image(), console::Position(61, 12), 2), std::to_string(saved) + "\xFA");
    EXPECT_EQ(screen_text(image(), console::Position(61, 10), 3), std::to_string(170 * saved));
  }
}

TEST_F(ScreenTest, AProgressUpdateIsToldOnlyWhenThePercentageChanges) {
  int before = link_.changes;
  // 505 and 509 of 1000 both round down to 50%, so the second call tells the link nothing; 510 is
  // the first to reach 51%.
  screen_.show_progress(Panel::kSource, 1000, 505);
  screen_.show_progress(Panel::kSource, 1000, 509);
  EXPECT_EQ(link_.changes, before + 1);
  screen_.show_progress(Panel::kSource, 1000, 510);
  EXPECT_EQ(screen_text(image(), console::Position(11, 14), 4), " 51%");
  EXPECT_EQ(link_.changes, before + 2);
}

// No draw_counters() here: the new percentage alone must bring the waiting counters out.
TEST_F(ScreenTest, AChangedPercentageDrawsTheCountersWithIt) {
  screen_.show_source_counters(600, 12, 1);
  screen_.show_progress(Panel::kSource, 1000, 600);
  EXPECT_EQ(screen_text(image(), console::Position(11, 14), 4), " 60%");
  EXPECT_EQ(screen_text(image(), console::Position(23, 10), 4), "600\xFA");
}

TEST_F(ScreenTest, ParkingLeavesTheCursorOnRow24InGrey) {
  // Leaves white as the last attribute written, so the grey found afterwards comes from parking.
  screen_.write_at(Field::kMessageLine, "message");
  screen_.park_cursor();
  EXPECT_EQ(pc_.console().cursor().column, 1);
  EXPECT_EQ(pc_.console().cursor().row, 24);
  EXPECT_EQ(pc_.console().attribute(), 0x07);
}

TEST_F(ScreenTest, ColourCursorShapes) {
  EXPECT_FALSE(screen_.monochrome());
  screen_.set_cursor_visible(false);
  // Bit 5 of the cursor's start line switches the cursor off on PC display hardware.
  EXPECT_EQ(pc_.console().cursor().start_line, 0x20);
  EXPECT_EQ(pc_.console().cursor().end_line, 0x00);
  EXPECT_FALSE(pc_.console().cursor().visible());
  screen_.set_cursor_visible(true);
  EXPECT_EQ(pc_.console().cursor().start_line, 6);
  EXPECT_EQ(pc_.console().cursor().end_line, 7);
}

// Runs the same set-up with colour off, so that detect_display() finds a monochrome display.
class MonochromeScreenTest : public ScreenTest {
 protected:
  MonochromeScreenTest() : ScreenTest(false) {}
};

TEST_F(MonochromeScreenTest, CursorShapes) {
  EXPECT_TRUE(screen_.monochrome());
  screen_.set_cursor_visible(true);
  EXPECT_EQ(pc_.console().cursor().start_line, 12);
  EXPECT_EQ(pc_.console().cursor().end_line, 13);
  screen_.set_cursor_visible(false);
  EXPECT_FALSE(pc_.console().cursor().visible());
}

}  // namespace
}  // namespace quipset::converter
