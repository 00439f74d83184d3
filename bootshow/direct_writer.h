// Writes straight into the colour text memory, each cell stored at the start
// of an adapter retrace (the way to keep a CGA free of snow), at 0-based row
// and column. No control byte is interpreted, nothing is clipped: a text
// that runs past column 79 goes on in the next row. The cursor stays.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pc.h"

namespace quipset::bootshow {

// Writes the text up to its first zero byte, if it holds one.
void write_direct(console::Pc& pc, std::string_view text, std::uint8_t attribute, int row,
                  int column);

// Formats into a fresh 80-byte buffer (so at most 79 characters) and writes
// that; an empty format writes 80 spaces.
void write_direct_format(console::Pc& pc, int column, int row, std::uint8_t attribute,
                         const char* format, ...) __attribute__((format(printf, 5, 6)));

}  // namespace quipset::bootshow
