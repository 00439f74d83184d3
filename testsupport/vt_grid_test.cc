/*
 * Feeds escape sequences and text to small VtGrid screens, then checks the resulting cells, cursor
 * and error list. Each test builds its own grid, so nothing carries over between them.
 */
#include "testsupport/vt_grid.h"

#include <gtest/gtest.h>

namespace quipset::testsupport {
namespace {

std::string row_text(const VtGrid& grid, int row) {
  std::string text;
  for (int column = 0; column < grid.columns(); ++column) {
    text += static_cast<char>(grid.cell(row, column).glyph);
  }
  return text;
}

TEST(VtGrid, PlacesTextWhereTheCursorIsMoved) {
  VtGrid grid(3, 6);
  // Sequence positions count from one, row first, while cell() counts from zero: 2;3 puts the a at
  // row 1, column 2. The z goes in last, so the cursor ends just past it, at row 0, column 1.
  grid.feed("\x1b[2;3Hab\x1b[1;1Hz");
  EXPECT_EQ(row_text(grid, 0), "z     ");
  EXPECT_EQ(row_text(grid, 1), "  ab  ");
  EXPECT_EQ(grid.cursor_row(), 0);
  EXPECT_EQ(grid.cursor_column(), 1);
  EXPECT_TRUE(grid.errors().empty());
}

TEST(VtGrid, KeepsTheStyleOfEachCell) {
  VtGrid grid(1, 4);
  grid.feed("\x1b[1;5;34;47mA\x1b[0mB");
  VtStyle styled;
  styled.bold = true;
  styled.blink = true;
  styled.foreground = VtColour::indexed(4);
  styled.background = VtColour::indexed(7);
  EXPECT_EQ(grid.cell(0, 0).style, styled);
  EXPECT_EQ(grid.cell(0, 1).style, VtStyle{});
}

// A sequence cut in two reads as one; a raw control byte is an error.
TEST(VtGrid, JoinsSplitSequencesAndRecordsRawControls) {
  VtGrid grid(2, 4);
  grid.feed("\x1b[2");
  EXPECT_FALSE(grid.idle());
  grid.feed(";2Hx");
  EXPECT_TRUE(grid.idle());
  EXPECT_EQ(row_text(grid, 1), " x  ");
  EXPECT_TRUE(grid.errors().empty());
  grid.feed("\x01");
  EXPECT_FALSE(grid.errors().empty());
}

}  // namespace
}  // namespace quipset::testsupport
