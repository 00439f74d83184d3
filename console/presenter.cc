#include "console/presenter.h"

#include <algorithm>

#include "console/vga_palette.h"
#include "text/cp437.h"

namespace quipset::console {
namespace {

// The PC's colour order (black, blue, green, cyan, red, magenta, brown,
// light grey) in the terminal's, which swaps blue and red.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// DECSCUSR shapes; blinking, as the PC's cursor blinks.
constexpr int kBlockShape = 1;
constexpr int kUnderlineShape = 3;

// A gap of unchanged cells this short is cheaper sent again than jumped.
constexpr int kLongestRefill = 3;

// Built with += throughout: GCC 12 at -O3 warns falsely (-Wrestrict) on
// chains of std::string operator+.
std::string rgb(int selector, std::uint32_t colour) {
  std::string text = ";";
  text += std::to_string(selector);
  text += ";2;";
  text += std::to_string((colour >> 16) & 0xFF);
  text += ";";
  text += std::to_string((colour >> 8) & 0xFF);
  text += ";";
  text += std::to_string(colour & 0xFF);
  return text;
}

std::string rendition(ColourMode mode, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  const bool blink = (attribute & 0x80) != 0;
  std::string sgr = "\x1b[0";
  switch (mode) {
    case ColourMode::kPalette16:
      if (blink) sgr += ";5";
      sgr += ";";
      sgr += std::to_string(foreground < 8 ? 30 + kAnsiColour[foreground]
                                           : 90 + kAnsiColour[foreground - 8]);
      sgr += ";";
      sgr += std::to_string(40 + kAnsiColour[background]);
      break;
    case ColourMode::kTrueColour:
      if (blink) sgr += ";5";
      sgr += rgb(38, kVgaPalette[foreground]);
      sgr += rgb(48, kVgaPalette[background]);
      break;
    case ColourMode::kMonochrome: {
      // As a monochrome adapter shows colour attributes: a light grey
      // background is reverse video (black on light grey as the adapter
      // has it, white on light grey as its bright form), a blue foreground
      // on black underlines, bit 3 brightens, black on black shows nothing.
      const bool reverse = (attribute & 0x70) == 0x70;
      const bool underline = !reverse && (attribute & 0x07) == 0x01;
      if (attribute & 0x08) sgr += ";1";
      if (underline) sgr += ";4";
      if (blink) sgr += ";5";
      if (reverse) sgr += ";7";
      break;
    }
  }
  return sgr + "m";
}

std::string cursor_position(int row, int column) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

int offset(int row, int column) { return (row * kColumns + column) * 2; }

}  // namespace

Presenter::Presenter(ColourMode mode) : mode_(mode) {
  for (int attribute = 0; attribute < 256; ++attribute) {
    sgr_[attribute] = rendition(mode, static_cast<std::uint8_t>(attribute));
  }
}

std::string Presenter::frame(const ScreenImage& image, const CursorState& cursor,
                             WindowSize window) {
  const int rows = std::min(kRows, window.rows);
  const int columns = std::min(kColumns, window.columns);
  const bool repaint = !known_ || window != window_;
  window_ = window;
  if (rows <= 0 || columns <= 0) {
    // Nothing of the screen fits; whatever the window shows later is
    // drawn afresh.
    known_ = false;
    return {};
  }

  std::string out;
  if (repaint) {
    out += "\x1b[?7l\x1b[0m\x1b[2J";
    attribute_ = -1;
    row_ = column_ = -1;
    cursor_shown_ = -1;
    cursor_shape_ = 0;
  }
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int at = offset(row, column);
      if (!repaint && shown_[at] == image[at] && shown_[at + 1] == image[at + 1]) continue;
      draw_cell(out, row, column, image[at], image[at + 1]);
    }
  }
  known_ = true;

  const bool inside =
      cursor.row >= 1 && cursor.row <= rows && cursor.column >= 1 && cursor.column <= columns;
  // Even a hidden cursor is parked where the program put it: that is where
  // the terminal's own output goes on once the program ends.
  if (inside) move_to(out, cursor.row - 1, cursor.column - 1);
  const bool shown = inside && cursor.visible();
  const int shape = cursor.underline() ? kUnderlineShape : kBlockShape;
  if (shown && shape != cursor_shape_) {
    out += "\x1b[" + std::to_string(shape) + " q";
    cursor_shape_ = shape;
  }
  if (static_cast<int>(shown) != cursor_shown_) {
    out += shown ? "\x1b[?25h" : "\x1b[?25l";
    cursor_shown_ = shown;
  }
  return out;
}

void Presenter::draw_cell(std::string& out, int row, int column, std::uint8_t character,
                          std::uint8_t attribute) {
  if (row_ == row && column_ >= 0 && column_ < column && column - column_ <= kLongestRefill &&
      attribute_ >= 0) {
    // Cheaper to send the few unchanged cells in between again, as long
    // as they need no change of rendition.
    bool same_rendition = true;
    for (int c = column_; c < column; ++c) {
      same_rendition = same_rendition && sgr_[shown_[offset(row, c) + 1]] == sgr_[attribute_];
    }
    if (same_rendition) {
      for (int c = column_; c < column; ++c) {
        const int at = offset(row, c);
        draw_cell(out, row, c, shown_[at], shown_[at + 1]);
      }
    }
  }
  move_to(out, row, column);
  set_attribute(out, attribute);
  const bool invisible = mode_ == ColourMode::kMonochrome && (attribute & 0x77) == 0;
  out += invisible ? std::string_view(" ") : text::cp437_glyph_utf8(character);
  const int at = offset(row, column);
  shown_[at] = character;
  shown_[at + 1] = attribute;
  // At the right margin the terminal's cursor stays put or waits to wrap,
  // depending on the terminal: not known.
  column_ = column + 1 < window_.columns ? column + 1 : -1;
}

void Presenter::move_to(std::string& out, int row, int column) {
  if (row_ == row && column_ == column) return;
  out += cursor_position(row, column);
  row_ = row;
  column_ = column;
}

void Presenter::set_attribute(std::string& out, std::uint8_t attribute) {
  if (attribute_ >= 0 && sgr_[attribute_] == sgr_[attribute]) return;
  out += sgr_[attribute];
  attribute_ = attribute;
}

}  // namespace quipset::console
