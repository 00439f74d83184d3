#include "companion/open_collection.h"

namespace quipset::companion {

Failure read_failure(const collection::QuipsetReader& reader, const collection::Fault& fault) {
  return {kTrouble, reader.describe(fault)};
}

Failure open_failure(int error) { return {kTrouble, collection::error_text(error)}; }

namespace {

// A file cut short loses its last records first: the last one inside the
// file clears it of that for one read of its entry.
bool last_record_inside(collection::QuipsetReader& reader, collection::Fault& fault) {
  const collection::Read<format::IndexEntry> entry = reader.entry(reader.count() - 1u);
  fault = entry.fault;
  return entry.ok() &&
         std::uint64_t{entry.value.record_offset} + 1 + entry.value.record_length <= reader.size();
}

}  // namespace

Outcome<std::unique_ptr<OpenedCollection>> open_judged(platform::FileSystem& files,
                                                       const collection::DerivedNames& names,
                                                       Reading reading, std::size_t window) {
  auto opened = std::make_unique<OpenedCollection>();
  opened->names = names;
  platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
      collection::FileBytes::open(files, names.quipset, collection::Openable::kRegularFile, window);
  if (!bytes.ok()) return open_failure(bytes.error);
  opened->bytes = std::move(bytes.value);
  opened->reader = std::make_unique<collection::QuipsetReader>(*opened->bytes);
  collection::Fault fault = opened->reader->open();
  // The index is looked at a piece at a time and not kept: a command that
  // walks the taglines reads it whole, one that takes one tagline never.
  if (!fault && reading == Reading::kWhole) fault = opened->reader->check_records_inside();
  // One whose last record is past the end is judged whole, so the verdict
  // names the first record past the end, as it does for the file opened
  // whole.
  if (!fault && reading == Reading::kHeader && !last_record_inside(*opened->reader, fault) &&
      !fault)
    return open_judged(files, names, Reading::kWhole, collection::FileBytes::kWindow);
  if (fault) return read_failure(*opened->reader, fault);
  return opened;
}

Outcome<std::unique_ptr<OpenedCollection>> open_collection(CommandContext& cx,
                                                           std::string_view operand,
                                                           Reading reading, std::size_t window) {
  const collection::DerivedNames names = collection::derive_names(operand);
  Outcome<std::unique_ptr<OpenedCollection>> opened = open_judged(cx.files, names, reading, window);
  if (!opened.ok()) {
    return Failure{collection_failed(cx, names.quipset, *opened.failure), ""};
  }
  return opened;
}

ExitCode collection_failed(CommandContext& cx, const std::string& path, const Failure& failure) {
  const ExitCode code = cx.report.fail(path, failure.reason, failure.code);
  const std::string hint =
      collection::other_case_hint(collection::names_in_other_case(cx.files, path));
  if (!hint.empty()) cx.report.note(hint);
  return code;
}

ExitCode collection_fault(CommandContext& cx, const OpenedCollection& opened,
                          const collection::Fault& fault) {
  const Failure failure = read_failure(*opened.reader, fault);
  return cx.report.fail(opened.names.quipset, failure.reason, failure.code);
}

Outcome<std::uint32_t> tagline_number(std::string_view word) {
  return whole_number("tagline number", word);
}

std::string no_such_tagline(std::uint32_t number, std::uint32_t count) {
  return "there is no tagline " + std::to_string(number) + "; the file holds " +
         std::to_string(count) + " (0 to " + std::to_string(count - 1) + ")";
}

}  // namespace quipset::companion
