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
  // A file cut short of its whole index, or of the chosen record, is
  // damaged, as one that holds no tagline: what it lacks would show as a
  // blank or cut tagline.
  if (file.size() < format::index_entry_position(count + 1u)) return std::nullopt;
  format::IndexEntryBytes entry{};
  const std::uint64_t entry_at = format::index_entry_position(selection.number + 1u);
  if (file.read_at(entry_at, entry) != entry.size()) return std::nullopt;
  selection.entry = format::decode_index_entry(entry);
  const std::uint64_t record_end =
      std::uint64_t{selection.entry.record_offset} + 1 + selection.entry.record_length;
  if (file.size() < record_end) return std::nullopt;
  return selection;
}

}  // namespace quipset::bootshow
