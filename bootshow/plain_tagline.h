// The tagline of a run as plain text, for a run without a screen: its lines
// in UTF-8, then the author, as `quipset pick` writes them. A terminal that
// cannot show the boot screen (TERM=dumb), a script or a log still gets the
// tagline, and never a control byte of the file.
#pragma once

#include <string>

#include "bootshow/quipset_file.h"
#include "format/header.h"

namespace quipset::bootshow {

// The record `entry` points at, as far as the file holds it, with the
// author of the header.
std::string plain_tagline(QuipsetFile& file, const format::IndexEntry& entry);

}  // namespace quipset::bootshow
