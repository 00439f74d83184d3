// UTF-8 as it comes from file names, sources and terminals, where any byte
// may stand: the one reader of it in the tree, and its writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quipset::text {

// What stands at the front of some bytes read as UTF-8.
struct Utf8Front {
  enum class Kind {
    kWhole,   // a character: a byte below 0x80, or a well-formed sequence
    kShort,   // the bytes end inside what may still become a sequence
    kBroken,  // the first byte starts no well-formed sequence
  };
  Kind kind = Kind::kBroken;
  std::size_t length = 0;  // the character's bytes when whole, else 0
  char32_t code_point = 0;
};

// Reads the front of `bytes` (not empty). Well-formed means no overlong
// form, no surrogate and nothing past U+10FFFF; a sequence is broken as soon
// as one of its bytes is wrong, so kShort promises that more bytes can
// still make a character.
Utf8Front utf8_front(std::string_view bytes);

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of `bytes`, or 0 when there is none (a byte below 0x80 is no
// sequence).
std::size_t utf8_sequence_length(std::string_view bytes);

// One character from the front of `text` (not empty): its code point and
// length, a byte below 0x80 being one; length 0 when the first byte starts
// no well-formed sequence.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text);

// Writes the UTF-8 encoding of a code point into `out`, giving its length
// (one to four bytes).
constexpr std::size_t encode_utf8(char32_t c, char (&out)[4]) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quipset::text
