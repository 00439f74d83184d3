#include "collection/source_findings.h"

#include <bit>

#if defined(QUIPSET_SOURCE_READER_AVX2)
#include <immintrin.h>
#endif

#include "format/cpu_features.h"
#include "text/utf8.h"

namespace quipset::collection::source_findings_detail {
namespace {

constexpr std::uint8_t kBel = 0x07;

bool is_control(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

void look_at_unusual_bytes(std::string_view line, std::uint64_t line_number, bool bells_ring,
                           FindingReport& report) {
  std::size_t first_control = 0, controls = 0;
  std::size_t first_bell = 0, bells = 0;
  std::size_t first_utf8 = 0, utf8_length = 0, sequences = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(line[i]);
    if (c == kBel && bells_ring) {
      if (bells++ == 0) first_bell = i;
    } else if (is_control(c)) {
      if (controls++ == 0) first_control = i;
    } else if (c >= 0x80) {
      if (std::size_t length = text::utf8_sequence_length(line.substr(i))) {
        if (sequences++ == 0) {
          first_utf8 = i;
          utf8_length = length;
        }
        i += length - 1;
      }
    }
  }
  if (controls != 0) {
    report.found({FindingKind::kControlByte, line_number, first_control + 1, controls,
                  line.substr(first_control, 1)});
  }
  if (bells != 0) {
    report.found(
        {FindingKind::kBell, line_number, first_bell + 1, bells, line.substr(first_bell, 1)});
  }
  if (sequences != 0) {
    report.found({FindingKind::kUtf8, line_number, first_utf8 + 1, sequences,
                  line.substr(first_utf8, utf8_length)});
  }
}

#if defined(QUIPSET_SOURCE_READER_AVX2)
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kMostBlocks = kSpanBytes / kBlock;

// 64 bytes' CRs and LFs, and where five hyphens start, bit i for byte i.
struct BlockBytes {
  std::uint64_t cr, lf, dashes;
};

// Built for AVX2 or AVX-512 whatever the compiler's target, and called only
// where the processor has them.
#define QUIPSET_AVX2 __attribute__((target("avx2,bmi,lzcnt,popcnt")))
#define QUIPSET_AVX512 __attribute__((target("avx512f,avx512bw,avx2,bmi,lzcnt,popcnt")))

QUIPSET_AVX2 inline std::uint64_t mask_of(__m256i low, __m256i high) {
  const auto l = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
  const auto h = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
  return (std::uint64_t{h} << 32) | l;
}

QUIPSET_AVX2 inline __m256i load_avx2(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

QUIPSET_AVX2 inline BlockBytes block_bytes_avx2(const std::uint8_t* p) {
  const __m256i cr = _mm256_set1_epi8(0x0D), lf = _mm256_set1_epi8(0x0A);
  const __m256i dash = _mm256_set1_epi8('-');
  const __m256i low = load_avx2(p), high = load_avx2(p + 32);
  __m256i dashes_low = _mm256_cmpeq_epi8(low, dash), dashes_high = _mm256_cmpeq_epi8(high, dash);
  for (int k = 1; k < 5; ++k) {
    dashes_low = _mm256_and_si256(dashes_low, _mm256_cmpeq_epi8(load_avx2(p + k), dash));
    dashes_high = _mm256_and_si256(dashes_high, _mm256_cmpeq_epi8(load_avx2(p + 32 + k), dash));
  }
  return {mask_of(_mm256_cmpeq_epi8(low, cr), _mm256_cmpeq_epi8(high, cr)),
          mask_of(_mm256_cmpeq_epi8(low, lf), _mm256_cmpeq_epi8(high, lf)),
          mask_of(dashes_low, dashes_high)};
}

QUIPSET_AVX512 inline BlockBytes block_bytes_avx512(const std::uint8_t* p) {
  const __m512i dash = _mm512_set1_epi8('-');
  const __m512i bytes = _mm512_loadu_si512(p);
  __mmask64 dashes = _mm512_cmpeq_epi8_mask(bytes, dash);
  for (int k = 1; k < 5; ++k) {
    dashes = _mm512_mask_cmpeq_epi8_mask(dashes, _mm512_loadu_si512(p + k), dash);
  }
  return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(0x0D)),
          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(0x0A)), dashes};
}

// The bits below `bit` (all from 64 on).
[[gnu::always_inline]] inline std::uint64_t below(std::size_t bit) {
  return bit >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bit) - 1;
}

[[gnu::always_inline]] inline std::size_t count(std::uint64_t x) {
  return static_cast<std::size_t>(__builtin_popcountll(x));
}

// summarize_span() with the blocks' bytes from `bytes_of`, for a function
// built for its instructions to flatten.
template <BlockBytes (*bytes_of)(const std::uint8_t*)>
[[gnu::always_inline]] inline bool summarize_blocks(const std::uint8_t* p, std::size_t size,
                                                    SpanLines& out) {
  const std::size_t blocks = (size + kBlock - 1) / kBlock;
  // Per block, for the sums after the first and the last separator: where
  // lines end (a CR, or an LF after no CR), line-end bytes, separators.
  std::uint64_t ends[kMostBlocks], line_ends[kMostBlocks], separators[kMostBlocks];
  // A line longer than a tagline's line is a run of that many bytes with no
  // CR or LF; `run` is the one the blocks so far end with. The span starts
  // a line: no CR before it, an LF as good as.
  std::uint64_t run = 0, too_long = 0, cr_before = 0, lf_before = 1;
  std::uint64_t lines = 0, lfs = 0, seps = 0;
  auto block = [&](std::size_t b, std::uint64_t valid) {
    const BlockBytes here = bytes_of(p + kBlock * b);
    const std::uint64_t cr = here.cr & valid, lf = here.lf & valid;
    const std::uint64_t after_cr = (cr << 1) | cr_before;
    const std::uint64_t after_lf = (lf << 1) | lf_before;
    cr_before = cr >> 63;
    lf_before = lf >> 63;
    const std::uint64_t eol = cr | lf;
    ends[b] = cr | (lf & ~after_cr);
    line_ends[b] = eol;
    // A line starts after an LF, or after a CR with no LF after it.
    separators[b] = (after_lf | (after_cr & ~lf)) & here.dashes & valid;
    // Past the span the bits are clear: the short last block, which ends
    // with a line end, ends no run.
    const std::uint64_t head = static_cast<std::uint64_t>(std::countr_zero(eol));
    too_long |= static_cast<std::uint64_t>(run + head > kMaxTaglineLineLength);
    run = eol == 0 ? run + kBlock : static_cast<std::uint64_t>(std::countl_zero(eol));
    lines += count(ends[b]);
    lfs += count(lf);
    seps += count(separators[b]);
  };
  for (std::size_t b = 0; b + 1 < blocks; ++b) block(b, ~std::uint64_t{0});
  block(blocks - 1, below(size - kBlock * (blocks - 1)));
  if (too_long != 0) return false;
  out.lines = lines;
  // Each line adds its length + 2, but one ended by an LF alone its
  // length + 1: all its bytes but an LF, and one.
  out.counted = size - lfs + lines;
  out.separators = seps;
  // Lines ended and bytes of lines from byte `from` to byte `to`.
  auto sum = [&](std::size_t from, std::size_t to, std::uint64_t& n, std::uint64_t& stored) {
    n = stored = 0;
    for (std::size_t b = from / kBlock; b * kBlock < to; ++b) {
      const std::size_t o = b * kBlock;
      const std::uint64_t in = below(to - o) & ~below(from > o ? from - o : 0);
      n += count(ends[b] & in);
      stored += count(~line_ends[b] & in);
    }
  };
  if (seps == 0) {
    sum(0, size, out.head_lines, out.head_bytes);
  } else {
    std::size_t first = 0, last = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
      if (separators[b] == 0) continue;
      first = b * kBlock + static_cast<std::size_t>(std::countr_zero(separators[b]));
      break;
    }
    for (std::size_t b = blocks; b-- > 0;) {
      if (separators[b] == 0) continue;
      last = b * kBlock + 63 - static_cast<std::size_t>(std::countl_zero(separators[b]));
      break;
    }
    // The last separator's own line ends at the first line end after its
    // start; the lines after it follow.
    std::size_t end = last;
    for (std::size_t b = last / kBlock; b < blocks; ++b) {
      const std::uint64_t at = ends[b] & ~below(end > b * kBlock ? end - b * kBlock : 0);
      if (at == 0) continue;
      end = b * kBlock + static_cast<std::size_t>(std::countr_zero(at));
      break;
    }
    sum(0, first, out.head_lines, out.head_bytes);
    sum(end + 1, size, out.tail_lines, out.tail_bytes);
  }
  out.head_bytes += format::kLineOverhead * out.head_lines;
  out.tail_bytes += format::kLineOverhead * out.tail_lines;
  return true;
}

// Flattened: everything it calls is inlined and built for its instructions.
[[gnu::flatten]] QUIPSET_AVX2 bool summarize_avx2(const std::uint8_t* p, std::size_t size,
                                                  SpanLines& out) {
  return summarize_blocks<block_bytes_avx2>(p, size, out);
}

[[gnu::flatten]] QUIPSET_AVX512 bool summarize_avx512(const std::uint8_t* p, std::size_t size,
                                                      SpanLines& out) {
  return summarize_blocks<block_bytes_avx512>(p, size, out);
}

#undef QUIPSET_AVX2
#undef QUIPSET_AVX512

using Summarize = bool (*)(const std::uint8_t*, std::size_t, SpanLines&);

Summarize fastest_summarize() {
  if (!collection::source_reader_detail::avx2_available()) return nullptr;
  if (QUIPSET_CPU_HAS(AVX512F, "avx512f") && QUIPSET_CPU_HAS(AVX512BW, "avx512bw")) {
    return summarize_avx512;
  }
  return summarize_avx2;
}

const Summarize kSummarize = fastest_summarize();

}  // namespace
#endif

#if defined(QUIPSET_SOURCE_READER_AVX2)
bool summarize_span_avx2(std::string_view span, SpanLines& lines) {
  return summarize_avx2(reinterpret_cast<const std::uint8_t*>(span.data()), span.size(), lines);
}

bool summarize_span_avx512(std::string_view span, SpanLines& lines) {
  return summarize_avx512(reinterpret_cast<const std::uint8_t*>(span.data()), span.size(), lines);
}
#endif

bool summarize_span(std::string_view span, SpanLines& lines) {
#if defined(QUIPSET_SOURCE_READER_AVX2)
  if (kSummarize == nullptr || span.empty() || span.size() > kSpanBytes) return false;
  return kSummarize(reinterpret_cast<const std::uint8_t*>(span.data()), span.size(), lines);
#else
  (void)span;
  (void)lines;
  return false;
#endif
}

}  // namespace quipset::collection::source_findings_detail
