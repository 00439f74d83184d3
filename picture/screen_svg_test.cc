/*
 * Checks the SVG text that screen_svg makes from screen dumps built in memory. Each test starts
 * from a blank dump, sets a few cells by row, column and attribute, renders it, and searches the
 * result for exact markup or counts elements. The expected coordinates follow from cells 9 wide
 * and 16 high, so a change to the cell size or to the spelling, order or spacing of the markup
 * breaks these strings. Box-drawing characters are checked by geometry instead: their path is
 * parsed back into the points where it touches the cell's edges.
 */
#include "picture/screen_svg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <tuple>

namespace quipset::picture {
namespace {

using Dump = std::array<std::uint8_t, console::kScreenBytes>;

// A blank screen, light grey on black, as a cleared PC screen.
Dump blank_screen() {
  // The array starts uninitialised; the loop sets both bytes of each cell, so no indeterminate
  // byte reaches screen_svg.
  Dump dump;
  for (int i = 0; i < console::kScreenBytes; i += 2) {
    dump[i] = ' ';
    dump[i + 1] = 0x07;
  }
  return dump;
}

// Row and column count from 0 and are not checked. Row 3, column 79 gives bytes 3 * 160 + 158 =
// 638 for the character and 639 for the attribute.
void put(Dump& dump, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  dump[row * console::kRowBytes + column * 2] = character;
  dump[row * console::kRowBytes + column * 2 + 1] = attribute;
}

// The search resumes one character after each hit, so overlapping matches count too.
int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Shot, OneRectangleForEachRunOfABackground) {
  Dump dump = blank_screen();
  for (int column = 40; column < 80; ++column)
    put(dump, 3, column, ' ', 0x17);  // blue from column 40
  put(dump, 3, 79, ' ', 0x47);        // and red in the last
  std::string svg = screen_svg(dump);
  // rfind from position 0 can match only at the start, which makes this a prefix test. The size is
  // 80 * 9 by 25 * 16.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"400\"", 0),
            0u);
  EXPECT_EQ(count(svg, "<rect x=\"0\" y=\"48\" width=\"360\" height=\"16\" fill=\"#000000\"/>"), 1);
  // Red has taken column 79, so blue spans columns 40 to 78: 39 cells, 351 wide, starting at 40 *
  // 9 = 360.
  EXPECT_EQ(count(svg, "<rect x=\"360\" y=\"48\" width=\"351\" height=\"16\" fill=\"#0000AA\"/>"),
            1);
  EXPECT_EQ(count(svg, "<rect x=\"711\" y=\"48\" width=\"9\" height=\"16\" fill=\"#AA0000\"/>"), 1);
  EXPECT_EQ(count(svg, "<rect "), 24 + 3) << "one rectangle for each of the other rows";
  EXPECT_EQ(count(svg, "<text"), 0) << "blanks draw nothing";
}

TEST(Shot, GlyphsInTheirCellsInTheVgaColoursAndEscaped) {
  Dump dump = blank_screen();
  put(dump, 2, 10, 'A', 0x1E);   // yellow on blue
  put(dump, 2, 11, 0x82, 0x1E);  // é
  put(dump, 24, 0, '&', 0x0C);
  put(dump, 24, 1, '<', 0x0C);
  put(dump, 24, 2, 0x1B, 0x0C);  // ESC draws as its glyph
  std::string svg = screen_svg(dump);
  // Text is centred in its cell, 10 * 9 + 4.5 = 94.5, with the row's group moved to 2 * 16 + 12 =
  // 44. Byte 0x82 must come out as the UTF-8 for its glyph.
  EXPECT_NE(svg.find("<g fill=\"#FFFF55\">\n<g transform=\"translate(0 44)\">"
                     "<text x=\"94.5\">A</text><text x=\"103.5\">\xC3\xA9</text></g>"),
            std::string::npos);
  EXPECT_NE(svg.find("<g transform=\"translate(0 396)\"><text x=\"4.5\">&amp;</text>"
                     "<text x=\"13.5\">&lt;</text><text x=\"22.5\">\xE2\x86\x90</text></g>"),
            std::string::npos);
  // A raw escape character is not allowed in XML 1.0 and would make the picture unreadable to a
  // parser.
  EXPECT_EQ(svg.find('\x1B'), std::string::npos);
}

TEST(Shot, BlinkingCellsAreMarkedAndAnimated) {
  Dump dump = blank_screen();
  put(dump, 2, 25, '!', 0x9A);  // the greeting's blinking light green
  put(dump, 5, 25, '!', 0x1A);  // the same colour, steady
  std::string svg = screen_svg(dump);
  std::size_t blink = svg.find("<g class=\"blink\">\n<animate attributeName=\"visibility\"");
  ASSERT_NE(blink, std::string::npos);
  std::size_t steady = svg.find("translate(0 92)");
  // find returns the first match, so row 2's glyph group being after the blink group also shows
  // that no steady copy precedes it.
  std::size_t blinking = svg.find("translate(0 44)");
  ASSERT_NE(steady, std::string::npos);
  EXPECT_LT(steady, blink) << "the steady glyph is outside the blinking group";
  EXPECT_GT(blinking, blink);
  EXPECT_NE(svg.find("fill=\"#0000AA\"", svg.find("y=\"32\"")), std::string::npos)
      << "the blink bit does not brighten the background";
}

TEST(Shot, BlocksAreShapes) {
  Dump dump = blank_screen();
  put(dump, 0, 0, 0xDB, 0x0F);  // █
  put(dump, 0, 1, 0xDF, 0x0F);  // ▀
  put(dump, 0, 2, 0xDE, 0x0F);  // ▐
  put(dump, 0, 3, 0xB1, 0x0F);  // ▒
  std::string svg = screen_svg(dump);
  // These shapes carry no fill of their own, unlike the background rectangles. The right half
  // block in column 2 starts at 2 * 9 + 4.5 = 22.5.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"9\" height=\"16\"/>"
                     "<rect x=\"9\" y=\"0\" width=\"9\" height=\"8\"/>"
                     "<rect x=\"22.5\" y=\"0\" width=\"4.5\" height=\"16\"/>"
                     "<rect x=\"27\" y=\"0\" width=\"9\" height=\"16\" fill-opacity=\"0.5\"/>"),
            std::string::npos);
  EXPECT_EQ(count(svg, "<text"), 0);
}

// Where the lines of one box-drawing character meet the edges of its cell,
// as (side, offset from the middle of that side).
std::set<std::tuple<char, double>> edge_points(std::uint8_t character) {
  Dump dump = blank_screen();
  // Away from row 0 and column 0, the four edges have the distinct coordinates 9, 18, 16 and 32,
  // so a coordinate identifies its side.
  put(dump, 1, 1, character, 0x07);  // the cell at x 9..18, y 16..32
  std::string svg = screen_svg(dump);
  std::smatch path;
  std::set<std::tuple<char, double>> points;
  // Without a path the set stays empty, which fails the comparison for each character in the
  // table, as all have arms.
  if (!std::regex_search(svg, path, std::regex("d=\"([^\"]*)\""))) return points;
  // The copy must outlive the iterators below, which point into it.
  std::string d = path[1];
  // Only absolute M and L commands are read; arms drawn with other path commands would go unseen.
  std::regex point("[ML](-?[0-9.]+) (-?[0-9.]+)");
  for (auto it = std::sregex_iterator(d.begin(), d.end(), point); it != std::sregex_iterator();
       ++it) {
    double x = std::stod((*it)[1]), y = std::stod((*it)[2]);
    // Exact comparison of doubles works because the expected values are multiples of one half.
    // Points inside the cell are ignored.
    if (x == 9) points.insert({'L', y - 24});
    if (x == 18) points.insert({'R', y - 24});
    if (y == 16) points.insert({'U', x - 13.5});
    if (y == 32) points.insert({'D', x - 13.5});
  }
  return points;
}

TEST(Shot, BoxLinesMeetTheirNeighboursAtTheCellEdges) {
  // The arms of each character as a reader sees them in the glyph: on the
  // sides it reaches, a single line meets the edge in the middle, a double
  // line 2.5 either side of it, so that any two neighbours join.
  struct Box {
    std::uint8_t character;
    const char* arms;  // weights left, right, up, down
  } const boxes[] = {
      {0xB3, "0011"}, {0xB4, "1011"}, {0xB5, "2011"}, {0xB6, "1022"}, {0xB7, "1002"},
      {0xB8, "2001"}, {0xB9, "2022"}, {0xBA, "0022"}, {0xBB, "2002"}, {0xBC, "2020"},
      {0xBD, "1020"}, {0xBE, "2010"}, {0xBF, "1001"}, {0xC0, "0110"}, {0xC1, "1110"},
      {0xC2, "1101"}, {0xC3, "0111"}, {0xC4, "1100"}, {0xC5, "1111"}, {0xC6, "0211"},
      {0xC7, "0122"}, {0xC8, "0220"}, {0xC9, "0202"}, {0xCA, "2220"}, {0xCB, "2202"},
      {0xCC, "0222"}, {0xCD, "2200"}, {0xCE, "2222"}, {0xCF, "2210"}, {0xD0, "1120"},
      {0xD1, "2201"}, {0xD2, "1102"}, {0xD3, "0120"}, {0xD4, "0210"}, {0xD5, "0201"},
      {0xD6, "0102"}, {0xD7, "1122"}, {0xD8, "2211"}, {0xD9, "1010"}, {0xDA, "0101"},
  };
  for (const Box& box : boxes) {
    std::set<std::tuple<char, double>> expected;
    for (int side = 0; side < 4; ++side) {
      // The letters must keep the order of the digits in arms. For 0xB5, "2011" gives L at -2.5
      // and 2.5, U at 0 and D at 0.
      char name = "LRUD"[side];
      if (box.arms[side] == '1') expected.insert({name, 0});
      if (box.arms[side] == '2') {
        expected.insert({name, -2.5});
        expected.insert({name, 2.5});
      }
    }
    // Comparing whole sets also catches an arm on a side whose weight is 0. The cast prints the
    // code as a number, not a character.
    EXPECT_EQ(edge_points(box.character), expected) << "character " << int{box.character};
  }
}

}  // namespace
}  // namespace quipset::picture
