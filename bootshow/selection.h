// Choosing the one tagline a run shows: the cyclic method walks the file one
// tagline per run and keeps its place in the pointer file; the random method
// draws afresh and leaves the pointer file alone.
#pragma once

#include <cstdint>
#include <string>

#include <optional>

#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "console/pc.h"
#include "format/header.h"
#include "platform/files.h"

namespace quipset::bootshow {

enum class ReadMethod { kCyclic, kRandom };

struct Selection {
  std::uint16_t number = 0;  // counted from 0, as the footer shows it
  format::IndexEntry entry;
  // The record's bytes after its mark, valid until the file is read again;
  // none when they could not be read.
  std::string_view record;
};

// Takes the count from the header the reader holds, seeds the generator
// from the calendar seconds (in both methods), chooses the number and reads
// its index entry and its record. The file has passed
// QuipsetReader::check_records_inside(): it holds at least one tagline, its
// whole index and every record. `mark` is the file's, for a pointer file
// left pending (see collection::read_pointer_for).
Selection select_tagline(collection::QuipsetReader& file, ReadMethod method,
                         const std::string& pointer_path, console::Pc& pc,
                         platform::FileSystem& files,
                         const std::optional<collection::CollectionMark>& mark);

}  // namespace quipset::bootshow
