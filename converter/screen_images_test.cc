/*
 * Checks the two full-screen images cell by cell against tables of literal positions, characters
 * and attributes. Helpers return small tables for the frame, a box, a divider, a field and a
 * track; the tests join them, add runs of blank or background cells, and pass the result to
 * expect_cells, while expect_texts reads the wording. Table order matters, since a later run
 * replaces an earlier one on the same cell. A cell that no table or text names is not checked. The
 * expected numbers are written out instead of taken from screen_layout.h, so moving a box there
 * fails here until they are changed too.
 */
#include "converter/screen_images.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quipset::converter {
namespace {

using console::ScreenImage;

// A row takes 160 bytes, two per cell with the character first. Column 80, row 25 gives 24 * 160 +
// 79 * 2 = 3998, and its attribute is byte 3999, the last of the 4000. Columns and rows start at
// 1; a 0 would index outside the intended cell.
std::uint8_t character(const ScreenImage& image, int column, int row) {
  return image[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2)];
}
std::uint8_t attribute(const ScreenImage& image, int column, int row) {
  return image[static_cast<std::size_t>((row - 1) * 160 + (column - 1) * 2 + 1)];
}

// A run of equal cells: rows top..bottom, columns left..right (1-based).
struct Cells {
  int left, top, right, bottom;
  std::uint8_t character;
  std::uint8_t attribute;
};

struct Text {
  int column, row;
  std::uint8_t attribute;
  std::string text;
};

// Later entries of the table override earlier ones (a divider over a box
// side), as they would when drawn.
void expect_cells(const ScreenImage& image, const std::vector<Cells>& table) {
  // Keyed by row, then column, so failures come out in reading order. Assigning through [] is what
  // lets a later run win; insert or emplace would keep the first entry and break the dividers.
  std::map<std::pair<int, int>, std::pair<int, int>> expected;
  for (const Cells& c : table) {
    for (int row = c.top; row <= c.bottom; ++row) {
      for (int column = c.left; column <= c.right; ++column) {
        expected[{row, column}] = {c.character, c.attribute};
      }
    }
  }
  for (const auto& [at, cell] : expected) {
    auto [row, column] = at;
    SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
    EXPECT_EQ(character(image, column, row), cell.first);
    EXPECT_EQ(attribute(image, column, row), cell.second);
  }
}

// Attributes are compared per character, but the characters are gathered first and compared once,
// so a wrong text is reported as a whole string. The text must fit in its row, as the column is
// never wrapped.
void expect_texts(const ScreenImage& image, const std::vector<Text>& table) {
  for (const Text& t : table) {
    std::string shown;
    for (std::size_t i = 0; i < t.text.size(); ++i) {
      int column = t.column + static_cast<int>(i);
      shown += static_cast<char>(character(image, column, t.row));
      EXPECT_EQ(attribute(image, column, t.row), t.attribute) << t.text << " at " << column;
    }
    EXPECT_EQ(shown, t.text);
  }
}

// The frame both screens share; `title` is the title area's attribute.
std::vector<Cells> frame(std::uint8_t title) {
  // clang-format off
  return {
      {1, 1, 6, 1, 0xB1, 0x70},    {7, 1, 39, 1, 0xDF, 0x70},  {40, 1, 80, 1, 0xB1, 0x70},
      {1, 2, 1, 2, 0xDB, 0x7F},    {80, 2, 80, 2, 0xDB, 0x7F}, {2, 2, 17, 2, 0x20, title},
      {18, 2, 39, 2, 0xB1, 0x07},  {40, 2, 79, 2, 0xB1, 0x70}, {1, 3, 1, 23, 0x20, 0x70},
      {80, 3, 80, 23, 0x20, 0x70}, {1, 24, 80, 24, 0xDF, 0x07}, {1, 25, 80, 25, 0x20, title},
      {2, 3, 79, 3, 0xB1, 0x07},   {2, 23, 79, 23, 0xB1, 0x07},
  };
  // clang-format on
}

// A box's border and blank inside, and its shadow with the background just
// beyond the shadow's ends.
std::vector<Cells> box(int left, int top, int right, int bottom, std::uint8_t a) {
  // The last two runs pin where the shadow starts: two background cells to the right of the top
  // row, and two under the left end of the bottom edge. For the box at 4, 4, 37, 15 the shadow
  // covers columns 38-39 of rows 5-15 and columns 6-39 of row 16. The cells between the borders
  // come from the other tables.
  return {
      {left, top, left, top, 0xDA, a},
      {right, top, right, top, 0xBF, a},
      {left, bottom, left, bottom, 0xC0, a},
      {right, bottom, right, bottom, 0xD9, a},
      {left + 1, top, right - 1, top, 0xC4, a},
      {left + 1, bottom, right - 1, bottom, 0xC4, a},
      {left, top + 1, left, bottom - 1, 0xB3, a},
      {right, top + 1, right, bottom - 1, 0xB3, a},
      {right + 1, top + 1, right + 2, bottom, 0xB0, 0x07},
      {left + 2, bottom + 1, right + 2, bottom + 1, 0xB0, 0x07},
      {right + 1, top, right + 2, top, 0xB1, 0x07},
      {left, bottom + 1, left + 1, bottom + 1, 0xB1, 0x07},
  };
}

// Its end cells lie on the box's sides, so it must follow its box in join; otherwise the plain
// vertical line would be expected where the tees are.
std::vector<Cells> divider(int left, int right, int row, std::uint8_t a) {
  return {{left, row, left, row, 0xC3, a},
          {left + 1, row, right - 1, row, 0xC4, a},
          {right, row, right, row, 0xB4, a}};
}

// `open` is the column of the opening bracket, one before the field's position in the layout: 22
// means dots in 23-34 and the closing bracket in 35.
std::vector<Cells> field(int open, int row) {
  return {{open, row, open, row, '[', 0x07},
          {open + 1, row, open + 12, row, 0xFA, 0x07},
          {open + 13, row, open + 13, row, ']', 0x07}};
}

// For column 6 the end caps are at 15 and 35, with the 19 track cells at 16-34 between them.
std::vector<Cells> track(int column) {  // column of "Done"
  return {{column + 9, 14, column + 9, 14, 0xDE, 0x07},
          {column + 10, 14, column + 28, 14, 0xB0, 0x07},
          {column + 29, 14, column + 29, 14, 0xDD, 0x07}};
}

template <class... Tables>
std::vector<Cells> join(Tables... tables) {
  // The fold appends the tables in argument order, which expect_cells relies on for its overrides.
  std::vector<Cells> all;
  (all.insert(all.end(), tables.begin(), tables.end()), ...);
  return all;
}

TEST(ScreenImages, AboutScreen) {
  const ScreenImage& image = about_screen_image();
  // The blank runs include places where the layout has fields that are filled later: rows 8 and 9,
  // columns 12-18 of row 13 and columns 14-20 of row 18. The image must leave them empty.
  expect_cells(image, join(frame(0x0F), box(5, 7, 74, 19, 0x70), divider(5, 74, 10, 0x70),
                           divider(5, 74, 17, 0x70),
                           std::vector<Cells>{{6, 8, 73, 9, 0x20, 0x70},
                                              {6, 14, 73, 15, 0x20, 0x70},
                                              {6, 18, 6, 18, 0x20, 0x70},
                                              {13, 18, 21, 18, 0x20, 0x70},
                                              {11, 13, 19, 13, 0x20, 0x70}}));
  expect_texts(image,
               {
                   {15, 11, 0x70, "is a utility program that allows you to convert ASCII text"},
                   {7, 12, 0x70, "files, containing your user-defined tag-lines, to be converted"},
                   {7, 13, 0x70, "into"},
                   {20, 13, 0x70, "special tag file format."},
                   {7, 16, 0x70, "See User's manual for detailed informations."},
                   {7, 18, 0x7F, "Usage:"},
                   {22, 18, 0x7F, "filename.ext"},
               });
}

TEST(ScreenImages, WorkingScreen) {
  const ScreenImage& image = working_screen_image();
  // Row 4 is background across columns 38-41, because a shadow begins one row below its box's top.
  // From row 5 on, the source panel's shadow takes 38 and 39, leaving only 40 and 41.
  expect_cells(
      image,
      join(frame(0x07), box(4, 4, 37, 15, 0x07), box(42, 4, 75, 15, 0x07), box(4, 18, 75, 21, 0x07),
           divider(4, 37, 6, 0x07), divider(4, 37, 9, 0x07), divider(4, 37, 13, 0x07),
           divider(42, 75, 6, 0x07), divider(42, 75, 9, 0x07), divider(42, 75, 13, 0x07),
           field(22, 7), field(22, 8), field(22, 10), field(22, 11), field(22, 12), field(60, 7),
           field(60, 10), field(60, 12), track(6), track(44),
           std::vector<Cells>{
               {43, 8, 74, 8, 0x20, 0x07},  // destination rows 8 and 11 are empty
               {43, 11, 74, 11, 0x20, 0x07},
               {5, 19, 74, 20, 0x20, 0x07},  // the message box is empty
               {38, 4, 41, 4, 0xB1, 0x07},   // background between the panels
               {40, 5, 41, 15, 0xB1, 0x07},
               {2, 17, 79, 17, 0xB1, 0x07},
           }));
  // In "Done   0%" the first space is a gap at column 10; the percentage's three columns are
  // 11-13, so its 0 is right-aligned at 13 and the % follows at 14.
  expect_texts(image, {
                          {6, 5, 0x0F, "Source"},
                          {44, 5, 0x0F, "Destination"},
                          {6, 7, 0x07, "Filename"},
                          {6, 8, 0x07, "Size in bytes"},
                          {6, 10, 0x07, "Bytes readed"},
                          {6, 11, 0x07, "Lines readed"},
                          {6, 12, 0x07, "Taglines readed"},
                          {44, 7, 0x07, "Filename"},
                          {44, 10, 0x07, "Bytes saved"},
                          {44, 12, 0x07, "Taglines saved"},
                          {6, 14, 0x07, "Done   0%"},
                          {44, 14, 0x07, "Done   0%"},
                      });
}

}  // namespace
}  // namespace quipset::converter
