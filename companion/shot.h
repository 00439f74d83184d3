// Draws a screen dump (the 4000 bytes of the text memory: a character and an
// attribute per cell, 160 bytes a row) as an SVG picture: each cell's
// background as a rectangle, its glyph in the VGA colours, blinking cells
// in a group of class "blink" that an animation switches on and off. Block
// and box-drawing characters are drawn as shapes, so frames join up
// whatever font the viewer has.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "companion/commands.h"
#include "console/text_memory.h"
#include "platform/files.h"

namespace quipset::companion {

inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;

std::string screen_svg(std::span<const std::uint8_t, console::kScreenBytes> dump);

// The screen dump at `path`. Its size is looked at before anything is
// read, so a file of any other size costs no read at all.
struct ScreenDump {
  int error = 0;           // an errno value, or kNotRegularFile
  std::uint64_t size = 0;  // the file's size; the dump is read only when it is kScreenBytes
  std::array<std::uint8_t, console::kScreenBytes> cells{};
};
ScreenDump read_screen_dump(platform::FileSystem& files, const std::string& path);

// `quipset shot`, from its row of the command table.
ExitCode shot_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
