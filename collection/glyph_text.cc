#include "collection/glyph_text.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quipset::collection {
namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kTops = 0x8080808080808080ULL;

// The top bit of each byte of eight that is not printable ASCII (0x20 to
// 0x7E): set, of 0x80 or more; below that, under 0x20 when adding 0x60 keeps
// it under 0x80, 0x7F when adding 1 reaches 0x80. With the top bits taken
// out first, no sum carries into the next byte, so every flag is exact.
std::uint64_t not_plain(std::uint64_t word) {
  const std::uint64_t low = word & ~kTops;
  return (word | ~(low + 0x60 * kOnes) | (low + kOnes)) & kTops;
}

std::size_t first_flagged(std::uint64_t flags) {
  return static_cast<std::size_t>(std::countr_zero(flags) / 8);
}

}  // namespace

std::size_t plain_run_end(std::string_view cp437, std::size_t from) {
  const char* data = cp437.data();
  const std::size_t size = cp437.size();
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x20), high = _mm_set1_epi8(0x7E);
  for (; size - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i plain = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, low), v),
                                        _mm_cmpeq_epi8(_mm_min_epu8(v, high), v));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(plain)) & 0xFFFF;
    if (other != 0) return i + static_cast<std::size_t>(std::countr_zero(other));
  }
#endif
  for (; size - i >= 8; i += 8) {
    if (const std::uint64_t flags = not_plain(load_bytes(data + i)))
      return i + first_flagged(flags);
  }
  if (i == size) return size;
  // The last bytes: the eight that end the text, those before `i` left out,
  // or, in a text shorter than eight, its bytes after blanks.
  std::uint64_t word;
  std::size_t first;
  if (size >= 8) {
    word = load_bytes(data + size - 8);
    first = size - 8;
  } else {
    char padded[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    std::memcpy(padded, data, size);
    word = load_bytes(padded);
    first = 0;
  }
  std::uint64_t flags = not_plain(word) >> (8 * (i - first));
  return flags != 0 ? i + first_flagged(flags) : size;
}

std::size_t next_control(std::string_view text, std::size_t from) {
  const char* data = text.data();
  const std::size_t size = text.size();
#if defined(__SSE2__)
  const __m128i last = _mm_set1_epi8(0x1F);
  for (; size - from >= 16; from += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + from));
    const unsigned control =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, last), v)));
    if (control != 0) return from + static_cast<std::size_t>(std::countr_zero(control));
  }
#endif
  // In a word the lowest byte flagged below 0x20 is the first such byte
  // (borrows may flag bytes above it, never below).
  for (; size - from >= 8; from += 8) {
    const std::uint64_t word = load_bytes(data + from);
    const std::uint64_t below = (word - 0x20 * kOnes) & ~word & kTops;
    if (below != 0) return from + first_flagged(below);
  }
  while (from < size && static_cast<unsigned char>(data[from]) >= 0x20) ++from;
  return from;
}

}  // namespace quipset::collection
