// A Quipset file the reader could not take as a command needs it, as the
// command layer's failure: kNegative for a damaged file (or none at all),
// kTrouble for one that cannot be read.
#pragma once

#include "collection/quipset_reader.h"
#include "companion/outcome.h"

namespace quipset::companion {

inline Failure read_failure(const collection::QuipsetReader& reader,
                            const collection::Fault& fault) {
  return {fault.trouble == collection::Trouble::kUnreadable ? kTrouble : kNegative,
          reader.describe(fault)};
}

}  // namespace quipset::companion
