// Reading UTF-8 as it comes in file names, where any byte may stand.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace quipset::console {

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of `bytes`, or 0 when there is none: no overlong form, no
// surrogate, nothing past U+10FFFF. (A byte below 0x80 is no sequence.)
std::size_t utf8_sequence_length(std::string_view bytes);

// The code point of a sequence utf8_sequence_length() accepted.
char32_t utf8_code_point(std::string_view sequence);

// One character from the front of `text` (not empty): its code point and
// length, a byte below 0x80 being one; length 0 when the first byte starts
// no well-formed sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text);

}  // namespace quipset::console
