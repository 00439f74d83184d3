#include "bootshow/selection.h"

#include "format/layout.h"

namespace quipset::bootshow {

using collection::draw_random_number;
using collection::next_cyclic_number;

Selection select_tagline(collection::QuipsetReader& file, ReadMethod method,
                         const std::string& pointer_path, console::Pc& pc,
                         platform::FileSystem& files,
                         const std::optional<collection::CollectionMark>& mark) {
  const std::uint16_t count = file.count();
  pc.seed_random(static_cast<std::uint16_t>(pc.calendar_seconds() & 0xFFFF));

  Selection selection;
  selection.number =
      method == ReadMethod::kCyclic
          ? next_cyclic_number(collection::read_pointer_for(files, pointer_path, mark), count)
          : draw_random_number(count, [&pc] { return pc.random(); });
  // Every entry was read, and its record found inside the file, before the
  // screen was drawn; one that cannot be read again names no record.
  selection.entry = file.entry(selection.number).value;
  // A record that cannot be read shows as far as it was read: not at all.
  selection.record = file.record(selection.number, selection.entry).value;
  return selection;
}

}  // namespace quipset::bootshow
