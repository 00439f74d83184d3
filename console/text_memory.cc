/*
 * Bounds-checked access to the emulated screen bytes. A write that lands bumps the generation and
 * tells the observer through changed(); one that is refused does neither.
 */
#include "console/text_memory.h"

#include <algorithm>

namespace quipset::console {

std::uint8_t TextMemory::read_byte(std::uint32_t offset) const {
  return offset < bytes_.size() ? bytes_[offset] : 0;
}

void TextMemory::write_byte(std::uint32_t offset, std::uint8_t value) {
  if (offset >= bytes_.size()) return;
  bytes_[offset] = value;
  changed();
}

namespace {

// Row and column are tested separately because offset_of alone would let column 80 of row 0 pass
// as offset 160, the first cell of row 1.
bool on_screen(Cell cell) {
  return cell.row >= 0 && cell.row < kRows && cell.column >= 0 && cell.column < kColumns;
}

}  // namespace

std::uint8_t TextMemory::character(Cell cell) const {
  return on_screen(cell) ? bytes_[offset_of(cell)] : 0;
}

std::uint8_t TextMemory::attribute(Cell cell) const {
  return on_screen(cell) ? bytes_[offset_of(cell) + 1] : 0;
}

void TextMemory::set_cell(Cell cell, std::uint8_t character, std::uint8_t attribute) {
  if (!on_screen(cell)) return;
  bytes_[offset_of(cell)] = character;
  bytes_[offset_of(cell) + 1] = attribute;
  changed();
}

void TextMemory::copy_image(std::span<const std::uint8_t, kScreenBytes> image) {
  std::copy(image.begin(), image.end(), bytes_.begin());
  changed();
}

}  // namespace quipset::console
