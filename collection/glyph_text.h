// What the readers of a record's lines and of a source share: the bytes of
// a text that are not their own glyphs, found sixteen at a time, and text
// with line ends as lines of glyphs for a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quipset::collection {

// Of the kControlBlock bytes of `text` from `from` on (fewer at its end),
// one bit each, the first lowest: the bytes below 0x20 (control bytes: CR,
// LF and Ctrl-Z among them), and the bytes from 0x7F on (whose glyphs are
// not themselves).
inline constexpr std::size_t kControlBlock = 16;
struct ByteMasks {
  std::uint32_t control = 0;
  std::uint32_t high = 0;
};
inline ByteMasks byte_masks(std::string_view text, std::size_t from) {
  const char* data = text.data() + from;
  const std::size_t size = text.size() - from;
#if defined(__SSE2__)
  auto masks_at = [](const char* at, unsigned shift) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x7F)), v);
    return ByteMasks{static_cast<std::uint32_t>(_mm_movemask_epi8(control)) >> shift,
                     static_cast<std::uint32_t>(_mm_movemask_epi8(high)) >> shift};
  };
  if (size >= kControlBlock) return masks_at(data, 0);
  // The last bytes of a longer text: the sixteen that end it, those before
  // `from` shifted out.
  if (text.size() >= kControlBlock) {
    return masks_at(data + size - kControlBlock, static_cast<unsigned>(kControlBlock - size));
  }
#endif
  ByteMasks masks;
  for (std::size_t i = 0; i < size && i < kControlBlock; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte < 0x20) masks.control |= std::uint32_t{1} << i;
    if (byte >= 0x7F) masks.high |= std::uint32_t{1} << i;
  }
  return masks;
}

// Text with CR LF, CR or LF line ends, each line as glyphs and each line
// end one newline; a last line without an end gets one too.
void append_glyph_lines(std::string& out, std::string_view text);

}  // namespace quipset::collection
