/*
 * Replays the bytes that Presenter::frame returns on a VtGrid, a model of a terminal, and checks
 * that the grid then shows the screen image. The expected look of a cell is worked out here from
 * its attribute bits, apart from the presenter's own code, and expect_shows compares it with the
 * grid cell by cell. A frame holds only the differences from the one before it, so the frames of
 * one presenter must be fed to the same grid in the order they were made. Other tests look at the
 * bytes themselves: their number, their absence, or which control bytes occur.
 */
#include "console/presenter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/vga_palette.h"
#include "testsupport/vt_grid.h"
#include "text/cp437.h"

namespace quipset::console {
namespace {

using testsupport::VtCell;
using testsupport::VtColour;
using testsupport::VtGrid;
using testsupport::VtStyle;

// The terminal's colour number of each PC colour, by name.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
              kWhite = 7;
// Indexed by the PC's colour number. Blue and red change places, and so do cyan and yellow: PC 1
// (blue) is terminal 4, PC 6 (brown) is terminal 3.
constexpr int kTerminalColourOfPc[8] = {kBlack, kBlue,    kGreen,  kCyan,
                                        kRed,   kMagenta, kYellow, kWhite};

// Bits 0-3 are the foreground, 4-6 the background, 7 blink in every mode. In kPalette16, 0x9F
// gives foreground 7 + 8 = 15, background 1, which is terminal colour 4, and blink.
VtStyle expected_style(ColourMode mode, std::uint8_t attribute) {
  VtStyle style;
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::kPalette16:
      // Bright foregrounds are the bright colours 8-15, never bold.
      style.foreground = VtColour::indexed(kTerminalColourOfPc[foreground & 7] + (foreground & 8));
      style.background = VtColour::indexed(kTerminalColourOfPc[background]);
      break;
    case ColourMode::kTrueColour:
      style.foreground = VtColour::rgb(kVgaPalette[foreground]);
      style.background = VtColour::rgb(kVgaPalette[background]);
      break;
    // Colours stay at VtStyle's defaults here, since the presenter sends none in this mode.
    // Underline looks at the low three bits alone, so 0x09 is both bold and underlined, while 0x71
    // is reversed and therefore not underlined.
    case ColourMode::kMonochrome:
      style.bold = (attribute & 0x08) != 0;
      style.reverse = background == 7;
      style.underline = !style.reverse && (attribute & 0x07) == 1;
      break;
  }
  return style;
}

VtCell expected_cell(ColourMode mode, const ScreenImage& image, int row, int column) {
  const std::uint8_t character = image[(row * kColumns + column) * 2];
  const std::uint8_t attribute = image[(row * kColumns + column) * 2 + 1];
  // The mask leaves out bits 3 and 7: brightness and blink alone make nothing visible. The style
  // is still expected in full, so a cell of 0x88 is a space that is bold and blinking.
  const bool invisible = mode == ColourMode::kMonochrome && (attribute & 0x77) == 0;
  return {invisible ? U' ' : text::kCp437Glyphs[character], expected_style(mode, attribute)};
}

// The grid shows the part of `image` that fits, and the replay went cleanly.
void expect_shows(const VtGrid& grid, const ScreenImage& image, ColourMode mode) {
  // A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_TRUE(grid.errors().empty()) << grid.errors().front();
  EXPECT_EQ(grid.scrolls(), 0);
  EXPECT_EQ(grid.overruns(), 0);
  // Autowrap is switched off by a repaint, so the grid must have been fed at least one before this
  // check can hold.
  EXPECT_FALSE(grid.autowrap());
  int wrong = 0;
  for (int row = 0; row < std::min(grid.rows(), kRows); ++row) {
    for (int column = 0; column < std::min(grid.columns(), kColumns); ++column) {
      // The increment sits inside the condition so that every mismatch is counted, but only the
      // first five are reported one by one.
      if (grid.cell(row, column) != expected_cell(mode, image, row, column) && ++wrong <= 5) {
        ADD_FAILURE() << "cell at row " << row << ", column " << column;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Row and column are 0-based and not checked against the image; the character goes to the even
// byte and the attribute to the one after it. Row 3, column 40 is cell 280, bytes 560 and 561.
void put(ScreenImage& image, int row, int column, std::uint8_t character, std::uint8_t attribute) {
  image[(row * kColumns + column) * 2] = character;
  image[(row * kColumns + column) * 2 + 1] = attribute;
}

// Every character byte and every attribute, in changing combinations.
ScreenImage every_byte_image() {
  ScreenImage image{};
  // The character repeats every 256 cells. Since 7 is odd, i * 7 also runs through all 256
  // attributes in that span, and i / 256 shifts the pairing by one each time round: character 0
  // has attribute 0 in cell 0 and attribute 1 in cell 256.
  for (int i = 0; i < kRows * kColumns; ++i) {
    put(image, i / kColumns, i % kColumns, static_cast<std::uint8_t>(i),
        static_cast<std::uint8_t>(i * 7 + i / 256));
  }
  return image;
}

CursorState cursor_at(int column, int row, std::uint8_t start = 6, std::uint8_t end = 7) {
  return {column, row, start, end};
}

constexpr WindowSize kFullWindow{kRows, kColumns};

class EveryMode : public ::testing::TestWithParam<ColourMode> {};

TEST_P(EveryMode, FirstFrameShowsEveryCellAsItsGlyphInItsColours) {
  Presenter presenter(GetParam());
  const ScreenImage image = every_byte_image();
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  expect_shows(grid, image, GetParam());
}

TEST_P(EveryMode, SuccessiveFramesKeepTheTerminalEqualToTheMemory) {
  // Random edits of every kind (single cells, runs, cells a few apart on a
  // row) replayed frame after frame: the grid must always equal the memory.
  Presenter presenter(GetParam());
  ScreenImage image = every_byte_image();
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  // The fixed seed makes a failing run repeat exactly.
  std::mt19937 random(1234);
  for (int frame = 0; frame < 300; ++frame) {
    const int edits = 1 + static_cast<int>(random() % 12);
    for (int e = 0; e < edits; ++e) {
      const int row = static_cast<int>(random() % kRows);
      const int column = static_cast<int>(random() % kColumns);
      const int length = 1 + static_cast<int>(random() % 6);
      // About two edits in three share 0x1F, so changed cells often lie next to unchanged ones of
      // the same rendition. That is the condition under which draw_cell sends a gap again instead
      // of jumping over it.
      const auto attribute = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : 0x1F);
      // Steps of 1 to 3 leave gaps of 0 to 2 untouched cells, within the presenter's limit of 3
      // for refilling. The run is cut at the right margin and never continues on the next row.
      for (int c = column; c < std::min(kColumns, column + length); c += 1 + random() % 3) {
        put(image, row, c, static_cast<std::uint8_t>(random()), attribute);
      }
    }
    // The cursor moves in every frame, so each set of edits starts from another known position. In
    // frame 79 it stands at column 80, row 5, on the right margin.
    grid.feed(
        presenter.frame(image, cursor_at(1 + frame % kColumns, 1 + frame % kRows), kFullWindow));
    expect_shows(grid, image, GetParam());
    // Later frames build on this one and would mostly repeat the same mismatch.
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode,
                         ::testing::Values(ColourMode::kPalette16, ColourMode::kTrueColour,
                                           ColourMode::kMonochrome),
                         [](const ::testing::TestParamInfo<ColourMode>& info) {
                           switch (info.param) {
                             case ColourMode::kPalette16:
                               return "Palette16";
                             case ColourMode::kTrueColour:
                               return "TrueColour";
                             case ColourMode::kMonochrome:
                               // Leaves the switch for the final return, which gives the function
                               // a value on every path.
                               break;
                           }
                           return "Monochrome";
                         });

// The expected styles are written out by hand, so a mistake shared by the presenter and
// expected_style, which the sweeps above would let through, shows here.
TEST(Presenter, ColoursOfNamedAttributes) {
  struct Case {
    ColourMode mode;
    std::uint8_t attribute;
    VtStyle style;
  };
  auto style = [](VtColour foreground, VtColour background, bool blink = false) {
    VtStyle s;
    s.foreground = foreground;
    s.background = background;
    s.blink = blink;
    return s;
  };
  auto mono = [](bool bold, bool underline, bool reverse, bool blink = false) {
    VtStyle s;
    s.bold = bold;
    s.underline = underline;
    s.reverse = reverse;
    s.blink = blink;
    return s;
  };
  // In 0x4A the foreground is green, 2 + 8 = 10, and the background the PC's 4, red, which is
  // terminal colour 1. In monochrome, 0x1F is only bold: its low bits are 7, not 1, so no
  // underline, and its background is 1, not 7, so no reverse.
  const Case cases[] = {
      // Yellow on blue: bright brown is the terminal's bright yellow.
      {ColourMode::kPalette16, 0x1E, style(VtColour::indexed(11), VtColour::indexed(4))},
      {ColourMode::kPalette16, 0x4A, style(VtColour::indexed(10), VtColour::indexed(1))},
      {ColourMode::kPalette16, 0x07, style(VtColour::indexed(7), VtColour::indexed(0))},
      {ColourMode::kPalette16, 0x08, style(VtColour::indexed(8), VtColour::indexed(0))},
      {ColourMode::kPalette16, 0x9F, style(VtColour::indexed(15), VtColour::indexed(4), true)},
      {ColourMode::kPalette16, 0x36, style(VtColour::indexed(3), VtColour::indexed(6))},
      {ColourMode::kTrueColour, 0x1E, style(VtColour::rgb(0xFFFF55), VtColour::rgb(0x0000AA))},
      {ColourMode::kTrueColour, 0x06, style(VtColour::rgb(0xAA5500), VtColour::rgb(0x000000))},
      {ColourMode::kTrueColour, 0xF8,
       style(VtColour::rgb(0x555555), VtColour::rgb(0xAAAAAA), true)},
      {ColourMode::kMonochrome, 0x07, mono(false, false, false)},
      {ColourMode::kMonochrome, 0x0F, mono(true, false, false)},
      {ColourMode::kMonochrome, 0x70, mono(false, false, true)},
      {ColourMode::kMonochrome, 0x7F, mono(true, false, true)},
      {ColourMode::kMonochrome, 0x01, mono(false, true, false)},
      {ColourMode::kMonochrome, 0x87, mono(false, false, false, true)},
      {ColourMode::kMonochrome, 0x1F, mono(true, false, false)},
  };
  for (const Case& c : cases) {
    Presenter presenter(c.mode);
    ScreenImage image{};
    put(image, 0, 0, 'A', c.attribute);
    VtGrid grid(kRows, kColumns);
    grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
    EXPECT_EQ(grid.cell(0, 0).glyph, U'A');
    EXPECT_EQ(grid.cell(0, 0).style, c.style)
        << "attribute " << int{c.attribute} << " in mode " << static_cast<int>(c.mode);
  }
}

TEST(Presenter, MonochromeShowsNothingOfAnInvisibleCell) {
  // These are all the attributes with no bit set under the mask 0x77.
  for (std::uint8_t attribute : {0x00, 0x08, 0x80, 0x88}) {
    Presenter presenter(ColourMode::kMonochrome);
    ScreenImage image{};
    put(image, 0, 0, 'A', attribute);
    VtGrid grid(kRows, kColumns);
    grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
    EXPECT_EQ(grid.cell(0, 0).glyph, U' ') << int{attribute};
  }
}

TEST(Presenter, AnUnchangedScreenSendsNothing) {
  Presenter presenter(ColourMode::kPalette16);
  const ScreenImage image = every_byte_image();
  const CursorState cursor = cursor_at(12, 7);
  EXPECT_FALSE(presenter.frame(image, cursor, kFullWindow).empty());
  // The cursor must match too: move_to finds it already parked at its place and sends nothing. The
  // third call shows that an empty frame leaves the presenter's record intact.
  EXPECT_EQ(presenter.frame(image, cursor, kFullWindow), "");
  EXPECT_EQ(presenter.frame(image, cursor, kFullWindow), "");
}

TEST(Presenter, OneChangedCellSendsASmallFrame) {
  Presenter presenter(ColourMode::kTrueColour);
  ScreenImage image = every_byte_image();
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(image, cursor_at(1, 24), kFullWindow));
  put(image, 12, 40, '7', 0x1F);
  const std::string frame = presenter.frame(image, cursor_at(1, 24), kFullWindow);
  // A position, a rendition, a glyph and the cursor put back.
  EXPECT_LT(frame.size(), 64u);
  grid.feed(frame);
  expect_shows(grid, image, ColourMode::kTrueColour);
}

TEST(Presenter, ControlBytesInCellsAreSentAsTheirGlyphs) {
  // A tagline may hold any byte; none of them may act on the terminal.
  Presenter presenter(ColourMode::kPalette16);
  ScreenImage image{};
  const std::uint8_t hostile[] = {0x1B, '[', '2',  'J',  0x07, 0x08, 0x0A, 0x0D, 0x9B, 0x00,
                                  0x1B, ']', 0x7F, 0x0C, 0x1B, 'c',  0x90, 0x9D, 0x05, 0x18};
  // The pattern has twenty bytes and a row eighty cells, so each row starts with 0x1B and the
  // glyph of cell (0, 0) can be checked below.
  for (int i = 0; i < kRows * kColumns; ++i) {
    put(image, i / kColumns, i % kColumns, hostile[i % std::size(hostile)], 0x07);
  }
  const std::string frame = presenter.frame(image, cursor_at(1, 1), kFullWindow);
  // Every ESC sent starts a control sequence of the presenter's own.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // Where char is signed, the UTF-8 bytes from 0x80 up would be negative and fail the comparison
    // with 0x20.
    const auto byte = static_cast<unsigned char>(frame[i]);
    if (byte == 0x1B) {
      ASSERT_LT(i + 1, frame.size());
      EXPECT_EQ(frame[i + 1], '[') << "at " << i;
    } else {
      EXPECT_GE(byte, 0x20) << "raw control byte at " << i;
    }
  }
  VtGrid grid(kRows, kColumns);
  grid.feed(frame);
  expect_shows(grid, image, ColourMode::kPalette16);
  EXPECT_EQ(grid.bells(), 0);
  EXPECT_EQ(grid.cell(0, 0).glyph, U'←');
}

TEST(Presenter, ASmallWindowShowsTheTopLeftAndNothingElse) {
  Presenter presenter(ColourMode::kPalette16);
  ScreenImage image = every_byte_image();
  const WindowSize window{10, 40};
  VtGrid grid(10, 40);
  grid.feed(presenter.frame(image, cursor_at(1, 1), window));
  expect_shows(grid, image, ColourMode::kPalette16);

  // Changes out of sight send nothing; a change at the window's edge is drawn.
  put(image, 3, 40, 'X', 0x4F);
  // With (3, 40) just right of the window, this is the cell just below it and the next the far
  // corner of the image.
  put(image, 10, 0, 'Y', 0x4F);
  put(image, 24, 79, 'Z', 0x4F);
  EXPECT_EQ(presenter.frame(image, cursor_at(1, 1), window), "");
  // The last visible cell. (4, 39) is drawn before it, and each ends at the window's margin, after
  // which the presenter no longer counts on the column and sends the next position in full.
  put(image, 9, 39, 'W', 0x4F);
  put(image, 4, 39, 'V', 0x2F);
  grid.feed(presenter.frame(image, cursor_at(1, 1), window));
  expect_shows(grid, image, ColourMode::kPalette16);
  EXPECT_EQ(grid.cell(9, 39).glyph, U'W');
}

TEST(Presenter, TheLastCellOfAnExactWindowIsDrawnWithoutScrolling) {
  Presenter presenter(ColourMode::kPalette16);
  ScreenImage image = every_byte_image();
  put(image, 24, 79, 0xDB, 0x1F);
  VtGrid grid(kRows, kColumns);
  // Drawing the corner leaves the column unknown, so the cursor's position is sent again even
  // though it belongs in that same cell.
  grid.feed(presenter.frame(image, cursor_at(80, 25), kFullWindow));
  expect_shows(grid, image, ColourMode::kPalette16);
  put(image, 24, 78, 0xB0, 0x1F);
  grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  expect_shows(grid, image, ColourMode::kPalette16);
}

TEST(Presenter, AnEmptyWindowDrawsNothingAndALaterOneIsPaintedWhole) {
  Presenter presenter(ColourMode::kPalette16);
  const ScreenImage image = every_byte_image();
  // One dimension of zero is enough: frame() returns before drawing and marks the terminal's
  // content as unknown, which makes the next usable window a repaint.
  EXPECT_EQ(presenter.frame(image, cursor_at(1, 1), {0, 0}), "");
  EXPECT_EQ(presenter.frame(image, cursor_at(1, 1), {0, 80}), "");
  EXPECT_EQ(presenter.frame(image, cursor_at(1, 1), {25, 0}), "");
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  expect_shows(grid, image, ColourMode::kPalette16);
}

TEST(Presenter, AResizeRepaintsTheWholeWindow) {
  Presenter presenter(ColourMode::kPalette16);
  const ScreenImage image = every_byte_image();
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  // The grid must be resized before the frame is fed, and to the size passed to frame(), or the
  // two would disagree about where the margin lies.
  grid.resize(10, 40);
  grid.feed(presenter.frame(image, cursor_at(1, 1), {10, 40}));
  expect_shows(grid, image, ColourMode::kPalette16);
  // A terminal that grows shows nothing, or garbage, where it grew: the
  // cells there must be sent again though the memory did not change.
  grid.resize(30, 100);
  // The repaint resets the rendition before it clears the screen, so the area outside the image is
  // left in default colours.
  grid.feed(presenter.frame(image, cursor_at(1, 1), {30, 100}));
  expect_shows(grid, image, ColourMode::kPalette16);
  // Beyond the 80x25 image the window is blank.
  EXPECT_EQ(grid.cell(27, 90), VtCell{});
  grid.resize(20, 60);
  grid.feed(presenter.frame(image, cursor_at(1, 1), {20, 60}));
  expect_shows(grid, image, ColourMode::kPalette16);
}

TEST(Presenter, AfterInvalidateTheNextFrameRepaintsEverything) {
  Presenter presenter(ColourMode::kPalette16);
  const ScreenImage image = every_byte_image();
  // This frame is thrown away on purpose: the presenter now believes the terminal shows the image,
  // and without invalidate() the next frame would be empty.
  presenter.frame(image, cursor_at(1, 1), kFullWindow);
  presenter.invalidate();
  VtGrid scribbled(kRows, kColumns);
  // Leaves colours set, autowrap on and the cursor elsewhere, so the repaint has to restore each
  // of them as well as the cells.
  scribbled.feed("\x1b[31;44mgarbage\x1b[?7h\x1b[10;10Hmore");
  scribbled.feed(presenter.frame(image, cursor_at(1, 1), kFullWindow));
  expect_shows(scribbled, image, ColourMode::kPalette16);
}

TEST(Presenter, CursorPositionShapeAndVisibility) {
  struct Case {
    CursorState cursor;
    WindowSize window;
    bool visible;
    int shape;  // DECSCUSR; 0 where hidden
  };
  const Case cases[] = {
      {cursor_at(10, 5, 6, 7), kFullWindow, true, 3},        // underline
      {cursor_at(1, 24, 0x0C, 0x0D), kFullWindow, true, 3},  // monochrome underline lines
      {cursor_at(80, 25, 0, 7), kFullWindow, true, 1},       // block
      {cursor_at(3, 3, 0x20, 0), kFullWindow, false, 0},     // start line 0x20 hides
      {cursor_at(3, 3, 7, 6), kFullWindow, false, 0},        // start below end hides
      {cursor_at(50, 5, 6, 7), {10, 40}, false, 0},          // outside the window
  };
  for (const Case& c : cases) {
    Presenter presenter(ColourMode::kPalette16);
    VtGrid grid(c.window.rows, c.window.columns);
    grid.feed(presenter.frame(every_byte_image(), c.cursor, c.window));
    EXPECT_EQ(grid.cursor_visible(), c.visible) << c.cursor.column << "," << c.cursor.row;
    // Shape and place are compared only for a visible cursor: no shape is sent for a hidden one,
    // and one outside the window is not moved to its place.
    if (c.visible) {
      EXPECT_EQ(grid.cursor_shape(), c.shape);
      EXPECT_EQ(grid.cursor_row(), c.cursor.row - 1);
      EXPECT_EQ(grid.cursor_column(), c.cursor.column - 1);
    }
  }
}

TEST(Presenter, AHiddenCursorIsStillParkedWhereTheProgramPutIt) {
  Presenter presenter(ColourMode::kPalette16);
  VtGrid grid(kRows, kColumns);
  grid.feed(presenter.frame(every_byte_image(), cursor_at(1, 24, 0x20, 0), kFullWindow));
  EXPECT_FALSE(grid.cursor_visible());
  EXPECT_EQ(grid.cursor_row(), 23);
  EXPECT_EQ(grid.cursor_column(), 0);
}

TEST(Presenter, CursorChangesAloneAreSent) {
  Presenter presenter(ColourMode::kPalette16);
  const ScreenImage image = every_byte_image();
  VtGrid grid(kRows, kColumns);
  // No shape is sent while the cursor is hidden, so the next frame has to send the shape as well
  // as make it visible. The image never changes, and what follows this frame is cursor output
  // alone.
  grid.feed(presenter.frame(image, cursor_at(5, 5, 0x20, 0), kFullWindow));
  EXPECT_FALSE(grid.cursor_visible());
  grid.feed(presenter.frame(image, cursor_at(5, 5), kFullWindow));
  EXPECT_TRUE(grid.cursor_visible());
  EXPECT_EQ(grid.cursor_shape(), 3);
  grid.feed(presenter.frame(image, cursor_at(6, 9, 0, 7), kFullWindow));
  EXPECT_EQ(grid.cursor_shape(), 1);
  EXPECT_EQ(grid.cursor_row(), 8);
  EXPECT_EQ(grid.cursor_column(), 5);
  expect_shows(grid, image, ColourMode::kPalette16);
}

}  // namespace
}  // namespace quipset::console
