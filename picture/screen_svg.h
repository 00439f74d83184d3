// Draws a screen dump (the 4000 bytes of the text memory: a character and an
// attribute per cell, 160 bytes a row) as an SVG picture: each cell's
// background as a rectangle, its glyph in the VGA colours, blinking cells
// in a group of class "blink" that an animation switches on and off. Block
// and box-drawing characters are drawn as shapes, so frames join up
// whatever font the viewer has.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "console/text_memory.h"

namespace quipset::picture {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

std::string screen_svg(std::span<const std::uint8_t, console::kScreenBytes> dump);

}  // namespace quipset::picture
