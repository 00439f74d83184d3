// Writes straight into the colour text memory, each cell stored at the start
// of an adapter retrace (the way to keep a CGA free of snow), at 0-based row
// and column (a console::Cell). No control byte is interpreted, nothing is clipped: a text
// that runs past column 79 goes on in the next row. The cursor stays.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pc.h"
#include "console/position.h"

namespace quipset::bootshow {

// Writes the text up to its first zero byte, if it holds one.
void write_direct(console::Pc& pc, console::Cell cell, std::uint8_t attribute,
                  std::string_view text);

// Formats into a fresh 80-byte buffer (so at most 79 characters) and writes
// that; an empty format writes 80 spaces.
void write_direct_format(console::Pc& pc, console::Cell cell, std::uint8_t attribute,
                         const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace quipset::bootshow
