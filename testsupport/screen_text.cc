/*
 * Reads the characters out of a screen image and makes an image from a raw dump. The overload for
 * a 1-based position converts it to a cell and hands over, so the clipping to the screen is done
 * in one place.
 */
#include "testsupport/screen_text.h"

#include <algorithm>

namespace quipset::testsupport {

std::string screen_text(const console::ScreenImage& screen, console::Cell from, int width) {
  std::string text;
  // A row off the screen gives an empty text, not an error.
  if (from.row < 0 || from.row >= console::kRows) return text;
  // A start left of the screen still uses up width: column -2 with width 5 gives columns 0 to 2.
  const int end = std::min(console::kColumns, from.column + width);
  for (int column = std::max(0, from.column); column < end; ++column) {
    // Each cell is a character byte with its attribute byte after it; only the first is taken.
    text += static_cast<char>(screen[console::offset_of(console::Cell(from.row, column))]);
  }
  return text;
}

std::string screen_text(const console::ScreenImage& screen, console::Position from, int width) {
  return screen_text(screen, console::cell_of(from), width);
}

std::string without_trailing_blanks(std::string text) {
  // The length 2 keeps the zero byte in the set. When all is blank the search gives npos, and npos
  // + 1 is 0, so the whole text goes.
  return text.erase(text.find_last_not_of(std::string_view(" \0", 2)) + 1);
}

std::optional<console::ScreenImage> screen_image(std::string_view dump) {
  // The copy below has no bound of its own, so the size must match exactly.
  if (dump.size() != console::kScreenBytes) return std::nullopt;
  console::ScreenImage image;
  std::copy(dump.begin(), dump.end(), image.begin());
  return image;
}

}  // namespace quipset::testsupport
