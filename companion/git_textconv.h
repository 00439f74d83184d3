// `quipset textconv`: a collection as text made for reading in a diff, for
// git's textconv (diff.quipset.textconv). The banner's lines and the author
// first, then each tagline as a block: a separator line with its number
// (as dawnlit counts, from 0), then its lines as dawnlit shows them, in
// UTF-8. So git's hunks begin and end on taglines, and an added, removed or
// changed tagline reads as its own lines.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "companion/commands.h"
#include "companion/outcome.h"

namespace quipset::companion {

// The separator line that starts tagline `number`'s block.
std::string diff_separator(std::uint32_t number);

// Writes the text of the collection `bytes` holds to `out`. A file that is
// no collection, or one cut short, is written as one line saying what is
// wrong with it, so that a diff of a history goes on past it; the failure
// is a file that could not be read.
Outcome<void> write_diff_text(collection::ByteSource& bytes, std::ostream& out);

ExitCode textconv_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
