// Gives a Quipset file's taglines back as a tagline source: the author line,
// then each tagline after a separator line, CR LF line ends, in code page
// 437. For every file the converter writes, converting the source again
// gives the same file byte for byte. What the file does not hold cannot come
// back: the lines before the first separator, blanks at the end of the
// author line, the banner texts (those are the converter's own).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "companion/byte_source.h"
#include "companion/reader.h"

namespace quipset::companion {

struct Extraction {
  std::string source;
  // Why converting the source would not give this file back (a file the
  // converter did not write, or a damaged one); empty for the converter's.
  std::vector<std::string> warnings;
  std::optional<ReadFailure> failure;
};

Extraction extract_source(ByteSource& bytes);

}  // namespace quipset::companion
