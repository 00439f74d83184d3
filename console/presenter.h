// Turns the text memory and the cursor into what a terminal must be sent to
// show them: only the cells that differ from what the terminal shows now,
// each as its Unicode glyph (no byte of a cell ever goes out raw), in the
// terminal's colours. The 80x25 image sits at the top left of the window; a
// smaller window shows what fits and nothing wraps or scrolls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/text_memory.h"

namespace quipset::console {

enum class ColourMode {
  kPalette16,   // the terminal's sixteen colours, bright ones as 90-97
  kTrueColour,  // the exact VGA palette as 24-bit colour
  kMonochrome,  // what a monochrome adapter shows: normal, bright, underline, reverse, blink
};

struct WindowSize {
  int rows = kRows;
  int columns = kColumns;

  bool operator==(const WindowSize&) const = default;
};

class Presenter {
 public:
  explicit Presenter(ColourMode mode);

  // The bytes that bring the terminal from what it shows to `image` with
  // `cursor`; empty when it already shows them. A first frame, a frame
  // after invalidate() and a frame for a window of another size repaint
  // everything. Autowrap is switched off by every repaint.
  std::string frame(const ScreenImage& image, const CursorState& cursor, WindowSize window);

  // The terminal's content is no longer known (it was resized, or someone
  // else drew on it): the next frame repaints everything.
  void invalidate() { known_ = false; }

  ColourMode mode() const { return mode_; }

 private:
  void draw_cell(std::string& out, int row, int column, std::uint8_t character,
                 std::uint8_t attribute);
  void move_to(std::string& out, int row, int column);
  void set_attribute(std::string& out, std::uint8_t attribute);

  ColourMode mode_;
  std::array<std::string, 256> sgr_;  // the rendition of each attribute

  // What the terminal shows, as far as this presenter knows.
  bool known_ = false;
  WindowSize window_{0, 0};
  ScreenImage shown_{};
  int attribute_ = -1;          // -1: not known
  int row_ = -1, column_ = -1;  // 0-based; -1: not known
  int cursor_shown_ = -1;       // -1: not known
  int cursor_shape_ = 0;        // the DECSCUSR shape; 0: not known
};

}  // namespace quipset::console
