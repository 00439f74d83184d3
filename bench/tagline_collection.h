// Tagline collections for the benchmarks, the same every time: a fixed
// generator makes taglines of 1 to 8 lines of 1 to 70 characters, written
// either as a tagline source for quillex (CR LF line ends, "-----" before
// each tagline) or in fortune's format for strfile (LF line ends, a line
// holding "%" between entries).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quipset::bench {

using Tagline = std::vector<std::string>;

// The first `count` taglines of the one fixed sequence: a smaller
// collection is the start of a larger one.
std::vector<Tagline> make_taglines(std::size_t count);

// `count` taglines of eight lines of 70 characters each: a collection whose
// Quipset file takes about 600 bytes a tagline.
std::vector<Tagline> make_full_taglines(std::size_t count);

// An author line, then about `preamble_bytes` of lines before the first
// separator (read and checked by the converter, never stored), then the
// taglines.
std::string tagline_source(const std::vector<Tagline>& taglines, std::size_t preamble_bytes = 0);

std::string fortune_source(const std::vector<Tagline>& taglines);

}  // namespace quipset::bench
