// Reading what a screen image shows at the positions the code writes at: a
// 0-based console::Cell or a 1-based console::Position, so a test names the
// place the same way the code under test does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/position.h"
#include "console/text_memory.h"

namespace quipset::testsupport {

// The characters, as code page 437 bytes, of `width` cells from `from` on,
// stopping at the end of its row; by default the rest of the row.
std::string screen_text(const console::ScreenImage& screen, console::Cell from,
                        int width = console::kColumns);
std::string screen_text(const console::ScreenImage& screen, console::Position from,
                        int width = console::kColumns);

// The attribute byte of a cell.
inline std::uint8_t attribute_at(const console::ScreenImage& screen, console::Cell cell) {
  return screen[console::offset_of(cell) + 1];
}

// `text` without its trailing blanks: spaces and cells never written (0).
std::string without_trailing_blanks(std::string text);

// The image a screen dump holds; nothing unless it is 4000 bytes long.
std::optional<console::ScreenImage> screen_image(std::string_view dump);

}  // namespace quipset::testsupport
