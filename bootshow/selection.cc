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

std::optional<Selection> select_tagline(QuipsetFile& file, ReadMethod method,
                                        const std::string& pointer_path, console::Pc& pc,
                                        console::FileSystem& files) {
  std::uint16_t count = read_tagline_count(file);
  pc.seed_random(static_cast<std::uint16_t>(pc.calendar_seconds() & 0xFFFF));
  if (count == 0) return std::nullopt;

  Selection selection;
  selection.number = method == ReadMethod::kCyclic
                         ? next_cyclic_number(read_pointer(files, pointer_path), count)
                         : draw_random_number(count, [&pc] { return pc.random(); });
  // A file too short to hold the header and the chosen entry holds no
  // tagline there: it is damaged, as one that holds none.
  const std::uint64_t entry_at = format::index_entry_position(selection.number + 1u);
  if (file.size() < entry_at + format::kIndexEntrySize) return std::nullopt;
  format::IndexEntryBytes entry{};
  if (file.read_at(entry_at, entry) != entry.size()) return std::nullopt;
  selection.entry = format::decode_index_entry(entry);
  return selection;
}

}  // namespace quipset::bootshow
