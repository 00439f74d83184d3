// Code page 437 text as the UTF-8 glyphs the boot screen draws, appended to
// a buffer (a std::string, or any with append(data, size) and push_back):
// every byte as its glyph, so no byte of a file can drive a terminal.
// Printable ASCII, which is its own glyph, goes over in runs found sixteen
// bytes at a time; and the control bytes of a text, found as fast, for the
// readers of a record's lines.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/cp437.h"

namespace quipset::collection {

// Eight bytes from `p` as a number, the first byte lowest.
inline std::uint64_t load_bytes(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Where the run of printable ASCII (0x20 to 0x7E) that starts at `from`
// ends: the first byte from there on that is not its own glyph.
std::size_t plain_run_end(std::string_view cp437, std::size_t from);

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

// Where the first byte below 0x20 (a control byte: CR, LF and Ctrl-Z
// among them) at or after `from` is, or text.size().
std::size_t next_control(std::string_view text, std::size_t from);

// Every byte of `cp437` as its glyph; `other(i)` is called for each byte
// that is not printable ASCII, with its place.
template <typename Buffer, typename Other>
void append_glyphs(Buffer& out, std::string_view cp437, Other other) {
  std::size_t from = 0;
  while (from < cp437.size()) {
    const std::size_t to = plain_run_end(cp437, from);
    out.append(cp437.data() + from, to - from);
    if (to == cp437.size()) break;
    const std::string_view glyph = console::cp437_glyph_utf8(static_cast<std::uint8_t>(cp437[to]));
    out.append(glyph.data(), glyph.size());
    other(to);
    from = to + 1;
  }
}

template <typename Buffer>
void append_glyphs(Buffer& out, std::string_view cp437) {
  append_glyphs(out, cp437, [](std::size_t) {});
}

// Text with CR LF, CR or LF line ends, each line as glyphs and each line
// end one newline; a last line without an end gets one too.
template <typename Buffer>
void append_glyph_lines(Buffer& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    append_glyphs(out, text.substr(0, end));
    out.push_back('\n');
    if (end == std::string_view::npos) break;
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

}  // namespace quipset::collection
