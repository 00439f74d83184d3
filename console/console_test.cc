/*
 * Checks the console layer by driving it over a real text memory and then reading back the cells,
 * the cursor and the bell count. Each test starts from a fresh memory and console, so no cursor,
 * colour or kept image carries over. The write and clear tests look at cells, while the later ones
 * follow two side channels: the image kept from before a clear, which any counted cell change
 * ends, and the notices sent to the memory's observer.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/counting_observer.h"
#include "testsupport/screen_text.h"

namespace quipset::console {
namespace {

using testsupport::screen_text;
using testsupport::without_trailing_blanks;

// One write on an untouched screen. Positions are 1-based, and the end position is where the next
// byte would go, so it already reflects wrapping and scrolling.
struct WriteCase {
  const char* name;
  int column, row;  // where writing starts
  std::string text;
  int end_column, end_row;  // where the cursor ends
  int check_row;            // a row and what it must read
  std::string check_text;
};

TEST(Console, WritesTextAtTheCursor) {
  // In the wrap case, columns 79 and 80 take "ab", the cursor goes to column 1 of row 3, and "cd"
  // leaves it at column 3. The wrap happens as soon as column 80 is filled, not at the next byte.
  // A line feed keeps the column: after "top" the cursor is at 4, so "next" fills 4 to 7 of the
  // scrolled row and ends at 8.
  const WriteCase cases[] = {
      {"plain", 5, 3, "abc", 8, 3, 3, "    abc"},
      {"cr returns to column 1", 5, 3, "abc\rX", 2, 3, 3, "X   abc"},
      {"lf moves down a row", 5, 3, "ab\ncd", 9, 4, 4, "      cd"},
      {"wraps past column 80", 79, 2, "abcd", 3, 3, 3, "cd"},
      {"last cell moves to the next row", 80, 2, "a", 1, 3, 2, std::string(79, '\0') + "a"},
      {"lf on the last row scrolls", 1, 25, "top\nnext", 8, 25, 24, "top"},
      {"wrap at the last cell scrolls", 80, 25, "ab", 2, 25, 25, "b"},
      {"bel shows nothing", 1, 1, "a\ab", 3, 1, 1, "ab"},
      {"control bytes show as glyphs", 1, 1, "\x01\x1b\x7f", 4, 1, 1, "\x01\x1b\x7f"},
  };
  for (const WriteCase& c : cases) {
    TextMemory memory;
    Console console(memory);
    console.move_cursor(Position(c.column, c.row));
    console.write_text(c.text);
    EXPECT_EQ(console.cursor().column, c.end_column) << c.name;
    EXPECT_EQ(console.cursor().row, c.end_row) << c.name;
    std::string expected = c.check_text;
    // NUL and space both look blank, so both strings are brought to spaces; cells that were not
    // written then compare equal whichever of the two they hold.
    for (char& ch : expected) {
      if (ch == '\0') ch = ' ';
    }
    std::string actual =
        without_trailing_blanks(screen_text(memory.image(), Position(1, c.check_row)));
    for (char& ch : actual) {
      if (ch == '\0') ch = ' ';
    }
    EXPECT_EQ(actual, expected) << c.name;
  }
}

TEST(Console, ScrollingDropsTheTopRowAndBlanksTheNewOne) {
  TextMemory memory;
  Console console(memory);
  console.write_text("first row");
  console.move_cursor(Position(1, 25));
  // Set before the line feed because the row scrolled in takes the attribute current at that
  // moment.
  console.set_attribute(0x1E);
  console.write_text("last\n");
  EXPECT_EQ(without_trailing_blanks(screen_text(memory.image(), Position(1, 1))), "");
  EXPECT_EQ(without_trailing_blanks(screen_text(memory.image(), Position(1, 24))), "last");
  // Cell counts from 0 with the row first, so this is row 25, column 1 in console terms.
  EXPECT_EQ(memory.character(Cell(24, 0)), ' ');
  EXPECT_EQ(memory.attribute(Cell(24, 0)), 0x1E);
}

TEST(Console, BellsAreCounted) {
  TextMemory memory;
  Console console(memory);
  console.write_text("\a\a");
  EXPECT_EQ(console.bells(), 2u);
}

TEST(Console, ComposesAttributesFromColours) {
  TextMemory memory;
  Console console(memory);
  // 0x9A is blink, background 1 and foreground 10. Setting the background replaces only bits 4 to
  // 6, and setting the foreground only bits 0 to 3.
  console.set_attribute(0x9A);
  console.set_background(0);
  EXPECT_EQ(console.attribute(), 0x8A);  // blink and foreground kept
  console.set_foreground(7);
  EXPECT_EQ(console.attribute(), 0x87);
  console.set_attribute(0x07);
  console.set_background(1);
  console.set_foreground(12);
  EXPECT_EQ(console.attribute(), 0x1C);
  console.write_text("x");
  EXPECT_EQ(memory.attribute(Cell(0, 0)), 0x1C);
}

TEST(Console, ClearBlanksInTheCurrentColoursAndHomesTheCursor) {
  TextMemory memory;
  Console console(memory);
  console.move_cursor(Position(10, 10));
  console.write_text("text");
  console.set_attribute(0x17);
  console.clear_screen();
  EXPECT_EQ(console.cursor().column, 1);
  EXPECT_EQ(console.cursor().row, 1);
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    ASSERT_EQ(memory.read_byte(offset), ' ');
    ASSERT_EQ(memory.read_byte(offset + 1), 0x17);
  }
}

TEST(Console, ImageBeforeClearLastsUntilTheNextChange) {
  TextMemory memory;
  Console console(memory);
  console.write_text("shown");
  console.clear_screen();
  ASSERT_NE(console.image_before_clear(), nullptr);
  // Characters sit at even offsets with their attributes after them, so index 0 is the top left
  // character.
  EXPECT_EQ((*console.image_before_clear())[0], 's');
  // Nothing that leaves the cells as they are ends it.
  console.move_cursor(Position(3, 3));
  console.set_cursor_shape(0x20, 0);
  // From row 3 the line feed only moves the cursor; on row 25 it would scroll and end the image.
  console.write_text("\r\n\a");
  EXPECT_NE(console.image_before_clear(), nullptr);
  // Goes round the console on purpose: the image is tied to the memory's generation, so direct
  // writes must end it too.
  memory.write_byte(0, 'x');
  EXPECT_EQ(console.image_before_clear(), nullptr);
}

TEST(Console, ChangesAfterAClearEndTheImageBeforeIt) {
  struct Case {
    const char* name;
    void (*act)(Console&);
  } cases[] = {
      {"text", [](Console& c) { c.write_text("x"); }},
      {"a line feed that scrolls",
       [](Console& c) {
         // The scroll moves only blanks here, yet it counts as a change, since the console reports
         // that it scrolled without comparing cells.
         c.move_cursor(Position(1, 25));
         c.write_text("\n");
       }},
      {"a cell written directly", [](Console& c) { c.memory().set_cell(Cell(5, 5), 'x', 7); }},
      {"an image copied in", [](Console& c) { c.memory().copy_image(ScreenImage{}); }},
  };
  for (const Case& c : cases) {
    TextMemory memory;
    Console console(memory);
    console.write_text("shown");
    console.clear_screen();
    c.act(console);
    EXPECT_EQ(console.image_before_clear(), nullptr) << c.name;
  }
  TextMemory memory;
  Console console(memory);
  EXPECT_EQ(console.image_before_clear(), nullptr) << "never cleared";
}

TEST(Console, EveryChangeIsToldToTheObserver) {
  struct Case {
    const char* name;
    void (*act)(Console&);
  } cases[] = {
      {"text", [](Console& c) { c.write_text("x"); }},
      {"a carriage return", [](Console& c) { c.write_text("\r"); }},
      {"a bell", [](Console& c) { c.write_text("\a"); }},
      {"a cursor move", [](Console& c) { c.move_cursor(Position(4, 4)); }},
      {"a cursor shape", [](Console& c) { c.set_cursor_shape(0, 7); }},
      {"a clear", [](Console& c) { c.clear_screen(); }},
  };
  for (const Case& c : cases) {
    TextMemory memory;
    Console console(memory);
    testsupport::CountingObserver observer;
    memory.set_observer(&observer);
    c.act(console);
    // Exactly one notice per call, even when no cell changes. A bell depends on it: Pc compares
    // the bell count only when it is notified.
    EXPECT_EQ(observer.changes, 1) << c.name;
  }
}

TEST(Console, MoveCursorClampsToTheScreen) {
  TextMemory memory;
  Console console(memory);
  // Row and column are clamped separately, so one call can hit the low limit of one and the high
  // limit of the other.
  console.move_cursor(Position(0, 99));
  EXPECT_EQ(console.cursor().column, 1);
  EXPECT_EQ(console.cursor().row, 25);
  console.move_cursor(Position(81, -3));
  EXPECT_EQ(console.cursor().column, 80);
  EXPECT_EQ(console.cursor().row, 1);
}

TEST(CursorState, ShapeByStartAndEndLine) {
  struct Case {
    std::uint8_t start, end;
    bool visible, underline;
  } cases[] = {
      {0x20, 0x00, false, false},  // the hidden shape
      {0x01, 0x00, false, false},  // start below end
      {0x06, 0x07, true, true},    // colour underline
      {0x0C, 0x0D, true, true},    // monochrome underline
      {0x04, 0x04, true, false},   // a thin line high in the cell counts as a block
      {0x00, 0x07, true, false},   // full block
  };
  for (const Case& c : cases) {
    TextMemory memory;
    Console console(memory);
    console.set_cursor_shape(c.start, c.end);
    // The casts make the scan lines print as numbers; a std::uint8_t would be streamed as a
    // character.
    EXPECT_EQ(console.cursor().visible(), c.visible) << int(c.start) << "," << int(c.end);
    // underline() looks at the start line alone and would be true for the hidden 0x20, so it means
    // something only for a visible cursor.
    if (c.visible) {
      EXPECT_EQ(console.cursor().underline(), c.underline) << int(c.start);
    }
  }
}

}  // namespace
}  // namespace quipset::console
