// quipset check and quillex on the same source: check must report an error
// exactly when the converter refuses the source, and report it in the form
// its messages promise. Both read the source through collection's
// SourceRules, so they agree by construction; this keeps them so.
#pragma once

#include "fuzz/fuzz_support.h"

namespace quipset::fuzz {

// Checks and converts `source` as QUOTES.TXT in memory; a disagreement is a
// finding (the process aborts, naming it). Returns whether quillex refused it.
bool require_check_agrees(const Bytes& source);

}  // namespace quipset::fuzz
