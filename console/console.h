// The console layer over the text memory, at 1-based (column, row): colours,
// cursor, text written at the cursor, clear, cursor shape. This is what the
// DOS console and the BIOS video service gave the programs.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/position.h"
#include "console/text_memory.h"

namespace quipset::console {

// The cursor as the BIOS keeps it: a position and a shape given by start and
// end scan line. A start line with bit 5 set (0x20) or a start line below
// the end line hides it; otherwise it shows, as an underline when it covers
// only the lowest lines of the cell (start line 6 or more) and as a block
// otherwise.
struct CursorState {
  int column = 1;  // 1-based
  int row = 1;     // 1-based
  std::uint8_t start_line = 6;
  std::uint8_t end_line = 7;

  bool visible() const { return (start_line & 0x20) == 0 && start_line <= end_line; }
  bool underline() const { return start_line >= 6; }
};

class Console {
 public:
  // Every change, the cursor's included, is told to the memory's observer.
  explicit Console(TextMemory& memory);

  void set_attribute(std::uint8_t attribute);
  void set_foreground(int colour);  // 0 to 15; keeps the background and blink
  void set_background(int colour);  // 0 to 7; keeps the foreground
  std::uint8_t attribute() const { return attribute_; }

  // Clamped to the screen.
  void move_cursor(Position position);

  // Writes bytes at the cursor in the current attribute and advances it. CR
  // returns to column 1, LF moves down a row, BEL rings the bell (counted;
  // see bells()); every other byte is shown as its code page 437 glyph. Text
  // past column 80 continues on the next row; past the last row the screen
  // scrolls up a row, the new row blank in the current attribute.
  void write_text(std::string_view bytes);

  // Blanks the whole screen in the current attribute; cursor to (1, 1).
  void clear_screen();

  void set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line);

  const CursorState& cursor() const { return cursor_; }
  TextMemory& memory() { return memory_; }

  // BELs written so far; a presenter rings the terminal bell for each new one.
  std::uint64_t bells() const { return bells_; }

  // The screen as it was just before the last clear_screen, as long as no
  // cell has changed since that clear; nullptr otherwise. A program whose
  // last act is to clear the screen has shown the user this image last.
  const ScreenImage* image_before_clear() const;

 private:
  // Moves the cursor down a row, scrolling on the last one; true if it
  // scrolled.
  bool advance_line();

  TextMemory& memory_;
  CursorState cursor_;
  std::uint8_t attribute_ = 0x07;
  std::uint64_t bells_ = 0;
  ScreenImage before_clear_{};
  std::uint64_t generation_after_clear_ = 0;
  bool cleared_ = false;
};

}  // namespace quipset::console
