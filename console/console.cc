#include "console/console.h"

#include <algorithm>
#include <cstring>

namespace quipset::console {

Console::Console(TextMemory& memory) : memory_(memory) {}

void Console::set_attribute(std::uint8_t attribute) { attribute_ = attribute; }

void Console::set_foreground(int colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0xF0) | (colour & 0x0F));
}

void Console::set_background(int colour) {
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 0x07) << 4));
}

void Console::move_cursor(Position position) {
  cursor_.column = std::clamp(position.column, 1, kColumns);
  cursor_.row = std::clamp(position.row, 1, kRows);
  memory_.notify();
}

bool Console::advance_line() {
  if (cursor_.row < kRows) {
    ++cursor_.row;
    return false;
  }
  std::uint8_t* cells = memory_.cells();
  std::memmove(cells, cells + kRowBytes, kScreenBytes - kRowBytes);
  for (int column = 0; column < kColumns; ++column) {
    cells[(kRows - 1) * kRowBytes + column * 2] = ' ';
    cells[(kRows - 1) * kRowBytes + column * 2 + 1] = attribute_;
  }
  return true;
}

void Console::write_text(std::string_view bytes) {
  if (bytes.empty()) return;
  std::uint8_t* cells = memory_.cells();
  const std::uint8_t attribute = attribute_;
  // Only a write that changes cells counts as one: a lone CR, LF or BEL
  // leaves the screen (and so the image kept from before a clear) as it is.
  bool cells_changed = false;
  std::size_t i = 0;
  while (i < bytes.size()) {
    switch (bytes[i]) {
      case '\r':
        cursor_.column = 1;
        ++i;
        continue;
      case '\n':
        cells_changed |= advance_line();
        ++i;
        continue;
      case '\a':
        ++bells_;
        ++i;
        continue;
      default:
        break;
    }
    // The bytes shown from here to the next control byte or the end of the
    // row, written in one go: the counters a program rewrites after every
    // line read come this way.
    const std::size_t room = static_cast<std::size_t>(kColumns - cursor_.column + 1);
    const std::size_t run_end = std::min(bytes.size(), i + room);
    std::uint8_t* cell = cells + offset_of(cell_of(Position(cursor_.column, cursor_.row)));
    const std::size_t run_start = i;
    for (; i < run_end; ++i) {
      const char byte = bytes[i];
      if (byte == '\r' || byte == '\n' || byte == '\a') break;
      *cell++ = static_cast<std::uint8_t>(byte);
      *cell++ = attribute;
    }
    cells_changed = true;
    cursor_.column += static_cast<int>(i - run_start);
    if (cursor_.column > kColumns) {
      cursor_.column = 1;
      advance_line();
    }
  }
  if (cells_changed) {
    memory_.changed();
  } else {
    memory_.notify();
  }
}

void Console::clear_screen() {
  before_clear_ = memory_.image();
  std::uint8_t* cells = memory_.cells();
  for (int offset = 0; offset < kScreenBytes; offset += 2) {
    cells[offset] = ' ';
    cells[offset + 1] = attribute_;
  }
  cursor_.column = 1;
  cursor_.row = 1;
  memory_.changed();
  generation_after_clear_ = memory_.generation();
  cleared_ = true;
}

void Console::set_cursor_shape(std::uint8_t start_line, std::uint8_t end_line) {
  cursor_.start_line = start_line;
  cursor_.end_line = end_line;
  memory_.notify();
}

const ScreenImage* Console::image_before_clear() const {
  if (!cleared_ || memory_.generation() != generation_after_clear_) return nullptr;
  return &before_clear_;
}

}  // namespace quipset::console
