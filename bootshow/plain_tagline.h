// The tagline of a run as plain text, for a run without a screen: its lines
// in UTF-8, then the author, as `quipset pick` writes them. A terminal that
// cannot show the boot screen (TERM=dumb), a script or a log still gets the
// tagline, and never a control byte of the file.
#pragma once

#include <string>
#include <string_view>

#include "collection/quipset_reader.h"

namespace quipset::bootshow {

// The record's bytes the run read, with the author of the header.
std::string plain_tagline(const collection::QuipsetReader& file, std::string_view record);

}  // namespace quipset::bootshow
