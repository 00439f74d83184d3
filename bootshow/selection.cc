#include "bootshow/selection.h"

#include "format/layout.h"

namespace quipset::bootshow {

using collection::draw_random_number;
using collection::next_cyclic_number;
using collection::read_pointer;

std::optional<Selection> select_tagline(collection::QuipsetReader& file, ReadMethod method,
                                        const std::string& pointer_path, console::Pc& pc,
                                        platform::FileSystem& files) {
  // The bytes of a header cut short read as 0.
  const std::uint16_t count = file.count();
  pc.seed_random(static_cast<std::uint16_t>(pc.calendar_seconds() & 0xFFFF));
  if (count == 0) return std::nullopt;

  Selection selection;
  selection.number = method == ReadMethod::kCyclic
                         ? next_cyclic_number(read_pointer(files, pointer_path), count)
                         : draw_random_number(count, [&pc] { return pc.random(); });
  // A file cut short of its whole index, or of the chosen record, is
  // damaged, as one that holds no tagline: what it lacks would show as a
  // blank or cut tagline.
  if (file.header_fault()) return std::nullopt;
  const collection::Read<format::IndexEntry> entry = file.entry(selection.number);
  if (entry.fault) return std::nullopt;
  selection.entry = entry.value;
  const collection::Read<std::string_view> record = file.record(selection.number, entry.value);
  if (record.fault.trouble == collection::Trouble::kRecordPastEnd) return std::nullopt;
  // A record that cannot be read shows as far as it was read: not at all.
  selection.record = record.value;
  return selection;
}

}  // namespace quipset::bootshow
