// The one way a command comes to a collection: named as NAME or NAME.TAG
// (the extension in any case; without one ".TAG" is added, as dawnlit adds
// it), opened, and judged, with one verdict for each fault whichever
// command meets it: the reader's words for it and kTrouble. verify alone
// answers for a damaged file with a verdict of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/quipset_reader.h"
#include "companion/commands.h"
#include "companion/outcome.h"

namespace quipset::companion {

// What a fault of a Quipset file earns: the reader's description and kTrouble.
Failure read_failure(const collection::QuipsetReader& reader, const collection::Fault& fault);

// What a file that cannot be opened earns: the reason and kTrouble.
Failure open_failure(int error);

// How far a collection is judged before a command reads on.
enum class Reading {
  // The header (a whole one, the signature, taglines, the index inside
  // the file) and the last record inside the file, so that a file cut
  // short earns the same verdict whichever collection a draw lands on: for
  // the shares of a draw among many collections, whose chosen one is then
  // opened whole.
  kHeader,
  // The whole file, as dawnlit judges it: that, and every record inside
  // the file, from its index entry. The index is not kept: a command that
  // walks the taglines reads it (QuipsetReader::read_index). What every command that reads or
  // writes
  // taglines opens, so a damaged file earns the same verdict whichever
  // tagline a command would have come to first.
  kWhole,
};

// A collection opened and judged: the names derived from the command
// line's word, its bytes and its reader.
struct OpenedCollection {
  collection::DerivedNames names;
  std::unique_ptr<collection::FileBytes> bytes;
  std::unique_ptr<collection::QuipsetReader> reader;
};

// Opens the file named `names.quipset`, as it is named, and judges it as
// far as `reading` asks; a fault is the failure, with its reason, unsaid:
// for a command that names its files as given and says a fault its own way.
Outcome<std::unique_ptr<OpenedCollection>> open_judged(
    platform::FileSystem& files, const collection::DerivedNames& names, Reading reading,
    std::size_t window = collection::FileBytes::kWindow);

// Opens the collection `operand` names and judges it as far as `reading`
// asks; `window` as FileBytes::open takes it (a header's size reads
// nothing past the header). A fault is said as "quipset: FILE: REASON",
// FILE the name opened, and gives a failure with no reason: the command
// ends with its code.
Outcome<std::unique_ptr<OpenedCollection>> open_collection(
    CommandContext& cx, std::string_view operand, Reading reading,
    std::size_t window = collection::FileBytes::kWindow);

// Says the failure of the collection `path` as "quipset: FILE: REASON",
// and when no file of that name is there, on a line after it, the files
// beside it whose names differ from it only in case; returns its code.
// Every command that names a collection says a failure to open it so.
ExitCode collection_failed(CommandContext& cx, const std::string& path, const Failure& failure);

// A fault met once the collection was open (a record), said and judged as
// open_collection says and judges one; returns its code.
ExitCode collection_fault(CommandContext& cx, const OpenedCollection& opened,
                          const collection::Fault& fault);

// A tagline number of the command line, as whole_number reads it.
Outcome<std::uint32_t> tagline_number(std::string_view word);

// "there is no tagline N; the file holds COUNT (0 to COUNT - 1)": a number
// past the collection's taglines, in every command that takes one.
std::string no_such_tagline(std::uint32_t number, std::uint32_t count);

}  // namespace quipset::companion
