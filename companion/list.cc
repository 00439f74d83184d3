/*
 * Prints one row for each tagline of a collection. The collection is opened under kWhole, so a
 * file with a record past its end fails before the first row is written. A fault met later in a
 * record ends the listing with the earlier rows already out.
 */
#include "companion/list.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/open_collection.h"

namespace quipset::companion {

ExitCode list_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  Outcome<std::unique_ptr<OpenedCollection>> opened =
      open_collection(cx, args.operands[0], Reading::kWhole);
  if (!opened.ok()) return opened.failure->code;
  collection::QuipsetReader& reader = *opened.value->reader;
  // Judging the file did not keep the index, so it is read here, ahead of the loop that takes its
  // entries from it.
  if (collection::Fault fault = reader.read_index()) {
    return collection_fault(cx, *opened.value, fault);
  }
  for (std::uint32_t n = 0; n < reader.count(); ++n) {
    const format::IndexEntry entry = reader.entry(n).value;
    const collection::Read<std::string_view> record = reader.record(n, entry);
    if (record.fault) return collection_fault(cx, *opened.value, record.fault);
    const collection::DisplayedLines lines(record.value);
    // The widest row fits: 10 + 1 + 10 + 1 + 20 + 2 characters and the terminator make 45.
    char columns[48];
    std::snprintf(columns, sizeof columns, "%5u %5u %3zu  ", static_cast<unsigned>(n),
                  static_cast<unsigned>(entry.record_length), lines.count());
    cx.out << columns;
    cx.text_line(collection::line_text(lines.front()));
  }
  return kSuccess;
}

}  // namespace quipset::companion
