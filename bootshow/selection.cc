#include "bootshow/selection.h"

#include <array>

#include "format/layout.h"

namespace quipset::bootshow {

using collection::draw_random_number;
using collection::next_cyclic_number;
using collection::read_pointer;

std::uint16_t read_tagline_count(QuipsetFile& file) {
  std::array<std::uint8_t, 2> bytes{};
  file.read_at(format::kTaglineCountOffset, bytes);
  return format::load_u16(bytes.data());
}

std::optional<Selection> SelectTagline(QuipsetFile& file, ReadMethod method,
                                       const std::string& pointer_path, console::Pc& pc,
                                       console::FileSystem& files) {
  std::uint16_t count = read_tagline_count(file);
  pc.seed_random(static_cast<std::uint16_t>(pc.calendar_seconds() & 0xFFFF));
  if (count == 0) return std::nullopt;

  Selection selection;
  selection.number = method == ReadMethod::kCyclic
                         ? next_cyclic_number(read_pointer(files, pointer_path), count)
                         : draw_random_number(count, [&pc] { return pc.random(); });
  // An entry the file does not wholly hold reads as zeros where it ends.
  format::IndexEntryBytes entry{};
  file.read_at(format::index_entry_position(selection.number + 1u), entry);
  selection.entry = format::decode_index_entry(entry);
  return selection;
}


}  // namespace quipset::bootshow
