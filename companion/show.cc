/*
 * Prints one tagline of a collection by its number. The number is parsed before the file is
 * opened, so a malformed one is a usage error even when the file could not be opened. The index
 * entry then leads to the record, and each failure returns before a line is written.
 */
#include "companion/show.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "collection/quipset_reader.h"
#include "collection/tagline_text.h"
#include "companion/open_collection.h"

namespace quipset::companion {

ExitCode show_command(CommandContext& cx, const Command&, const Arguments& args) {
  const std::vector<std::string>& operands = args.operands;
  if (operands.size() != 2) return cx.usage_error("needs a file and a tagline number");
  Outcome<std::uint32_t> number = tagline_number(operands[1]);
  if (!number.ok()) return cx.usage_error(number.failure->reason);
  Outcome<std::unique_ptr<OpenedCollection>> opened =
      open_collection(cx, operands[0], Reading::kWhole);
  if (!opened.ok()) return opened.failure->code;
  collection::QuipsetReader& reader = *opened.value->reader;
  // Numbers count from 0: with 3 taglines, 2 is the last one accepted and 3 fails here, before the
  // index is asked for it.
  if (number.value >= reader.count()) {
    return cx.report.fail(opened.value->names.quipset,
                          no_such_tagline(number.value, reader.count()));
  }
  const collection::Read<std::string_view> record =
      reader.record(number.value, reader.entry(number.value).value);
  if (record.fault) return collection_fault(cx, *opened.value, record.fault);
  for (std::string_view line : collection::DisplayedLines(record.value)) cx.text_line(line);
  return kSuccess;
}

}  // namespace quipset::companion
