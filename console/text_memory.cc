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

std::uint8_t TextMemory::character(int row, int column) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
  return bytes_[row * kRowBytes + column * 2];
}

std::uint8_t TextMemory::attribute(int row, int column) const {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return 0;
  return bytes_[row * kRowBytes + column * 2 + 1];
}

void TextMemory::set_cell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
  if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
  bytes_[row * kRowBytes + column * 2] = character;
  bytes_[row * kRowBytes + column * 2 + 1] = attribute;
  changed();
}

void TextMemory::copy_image(std::span<const std::uint8_t, kScreenBytes> image) {
  std::copy(image.begin(), image.end(), bytes_.begin());
  changed();
}

}  // namespace quipset::console
