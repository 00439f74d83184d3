// crc16() by carry-less multiplication.
//
// After a piece of n bytes the register holds (crc * x^(8n) + M) mod P,
// M being the piece read as one polynomial, first byte highest. Split M
// into 16-byte blocks B_j, each a 128-bit polynomial: M = sum B_j *
// x^(128 d_j), d_j the blocks after B_j. A block times a power of x is, mod
// P, its high half times (x^(128d+64) mod P) plus its low half times
// (x^(128d) mod P): two 64x16-bit carry-less products of at most 79 bits.
// Those are summed (xor) and the sum taken mod P once, by Barrett
// reduction. Nothing in this needs bits to be reflected: the CRC is not.
#include "format/crc16_internal.h"

#include <array>
#include <cstddef>

#include "format/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>

#endif

namespace quipset::format::internal {

#if defined(__x86_64__)

namespace {

constexpr std::uint32_t kPoly = 0x11021;

// r * x^exponent mod P.
constexpr std::uint64_t times_x_power(std::uint64_t r, unsigned exponent) {
  for (unsigned i = 0; i < exponent; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPoly;
  }
  return r;
}

constexpr std::uint64_t x_power_mod(unsigned exponent) { return times_x_power(1, exponent); }

// Fold constants for a block with d blocks after it: {x^(128d) mod P,
// x^(128d+64) mod P}, low half first as the multiplier's operands pick them.
// The longest jump is the eight lanes of the main loop plus up to seven
// blocks after them, or the blocks of a piece folded without the loop.
constexpr std::size_t kDistances = 64;

struct alignas(16) FoldConstant {
  std::uint64_t low;
  std::uint64_t high;
};

// Each from the one before, so that no compiler's limit on the steps of a
// constant expression is reached.
constexpr std::array<FoldConstant, kDistances> make_fold_constants() {
  std::array<FoldConstant, kDistances> k{};
  std::uint64_t power = 1;  // x^(128d) mod P
  for (unsigned d = 0; d < kDistances; ++d) {
    k[d] = {power, times_x_power(power, 64)};
    power = times_x_power(power, 128);
  }
  return k;
}

constexpr std::array<FoldConstant, kDistances> kFold = make_fold_constants();

// x^(8r) mod P: moves the start value over the r bytes of a piece's head.
constexpr std::array<std::uint64_t, 16> make_head_shifts() {
  std::array<std::uint64_t, 16> s{};
  for (unsigned r = 0; r < 16; ++r) s[r] = x_power_mod(8 * r);
  return s;
}

constexpr std::array<std::uint64_t, 16> kHeadShift = make_head_shifts();

// floor(x^80 / P) without its x^64 term. With it the quotient of any V of
// fewer than 80 bits is floor((V >> 16) * floor(x^80 / P) / x^64), exactly:
// carry-less, the estimate has no error to correct.
constexpr std::uint64_t barrett_quotient() {
  std::uint32_t rem = 0;
  std::uint64_t q = 0;
  for (int bit = 80; bit >= 0; --bit) {
    rem = (rem << 1) | (bit == 80 ? 1u : 0u);
    q <<= 1;
    if (rem & 0x10000) {
      rem ^= kPoly;
      q |= 1;
    }
  }
  return q;
}

constexpr std::uint64_t kBarrett = barrett_quotient();

// pshufb masks from one table: 16 bytes at kHeadMask[16 - r] reverse the
// first r bytes of a load into the low r bytes of a register, first byte
// highest, and clear the rest; r = 0 clears everything.
alignas(16) constexpr std::array<std::uint8_t, 32> kHeadMask = {
    15,   14,   13,   12,   11,   10,   9,    8,    7,    6,    5,    4,    3,    2,    1,    0,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

#define QUIPSET_CLMUL __attribute__((target("pclmul,sse4.1")))

QUIPSET_CLMUL inline __m128i load(const void* at) {
  return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// 16 bytes as a 128-bit polynomial, the first byte highest.
QUIPSET_CLMUL inline __m128i load_block(const std::uint8_t* at) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(load(at), reverse);
}

// Something equal to block * x^(128d) mod P, under 80 bits: not reduced.
QUIPSET_CLMUL inline __m128i fold(__m128i block, std::size_t d) {
  const __m128i k = load(&kFold[d]);
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

// v mod P for v under 80 bits.
QUIPSET_CLMUL inline std::uint16_t reduce(__m128i v) {
  const __m128i constants = _mm_set_epi64x(static_cast<long long>(kBarrett), kPoly & 0xFFFF);
  const __m128i high = _mm_srli_si128(v, 2);  // v >> 16, under 64 bits
  // The quotient, in the upper half: high * floor(x^80 / P) / x^64, the
  // x^64 term of the constant being high itself.
  __m128i q = _mm_clmulepi64_si128(high, constants, 0x10);
  q = _mm_xor_si128(q, _mm_slli_si128(high, 8));
  // v - q * P: q * x^16 leaves the low 16 bits alone, q * 0x1021 does not.
  const __m128i rest = _mm_xor_si128(v, _mm_clmulepi64_si128(q, constants, 0x01));
  return static_cast<std::uint16_t>(_mm_cvtsi128_si32(rest));
}

// Pieces of fewer blocks than this (a record of the longest eight lines is
// 38) are folded straight, each block by its own distance, in one loop: a
// walk over records of many lengths mispredicts its end once a record.
// Longer ones go through eight lanes.
constexpr std::size_t kLaneFrom = 64;
constexpr std::size_t kLanes = 8;
static_assert(kLaneFrom - 1 < kDistances && 2 * kLanes - 2 < kDistances);
static_assert(kLaneFrom >= kLanes);

QUIPSET_CLMUL std::uint16_t clmul(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  // The head is the n mod 16 bytes that leave whole blocks after them;
  // with the start value moved over it, it is one more value to fold, as if
  // a block before the first.
  const std::size_t r = n % 16;
  std::size_t blocks = n / 16;
  const __m128i head_mask = load(&kHeadMask[16 - r]);
  __m128i head = _mm_shuffle_epi8(load(p), head_mask);
  const __m128i shift = _mm_cvtsi64_si128(static_cast<long long>(kHeadShift[r]));
  head = _mm_xor_si128(head, _mm_clmulepi64_si128(_mm_cvtsi32_si128(crc), shift, 0x00));
  p += r;

  __m128i sum;
  if (blocks < kLaneFrom) {
    sum = fold(head, blocks);
  } else {
    // Lane i holds block i of each 128 bytes. A pass moves every lane 8
    // blocks on: times x^1024, plus the next block.
    __m128i lane[kLanes];
    for (std::size_t i = 0; i < kLanes; ++i) lane[i] = load_block(p + 16 * i);
    lane[0] = _mm_xor_si128(lane[0], fold(head, 1));
    p += 16 * kLanes;
    blocks -= kLanes;
    for (; blocks >= kLanes; blocks -= kLanes, p += 16 * kLanes) {
      for (std::size_t i = 0; i < kLanes; ++i) {
        lane[i] = _mm_xor_si128(fold(lane[i], kLanes), load_block(p + 16 * i));
      }
    }
    sum = fold(lane[kLanes - 1], blocks);
    for (std::size_t i = 0; i + 1 < kLanes; ++i) {
      sum = _mm_xor_si128(sum, fold(lane[i], kLanes - 1 - i + blocks));
    }
  }
  for (std::size_t j = 0; j < blocks; ++j) {
    sum = _mm_xor_si128(sum, fold(load_block(p + 16 * j), blocks - 1 - j));
  }
  return reduce(sum);
}

// The same with 512-bit carry-less multiplication (VPCLMULQDQ, AVX-512):
// the blocks of a piece shorter than kLaneFrom blocks four at a time, each
// by its own distance, the last four loaded under a mask so that no byte
// past the piece is touched. A walk over records of many lengths loops a
// quarter as often.
#define QUIPSET_WIDE __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse4.1")))

// The fold constants from the longest distance down, then zeros for the
// lanes past a piece's last block: four in a row from kFoldDown[63 - d] are
// the constants of distances d, d - 1, d - 2 and d - 3.
struct alignas(64) FoldDown {
  std::array<FoldConstant, kDistances + 3> k;
};

constexpr FoldDown make_fold_down() {
  FoldDown down{};
  for (std::size_t i = 0; i < kDistances; ++i) down.k[i] = kFold[kDistances - 1 - i];
  return down;
}

constexpr FoldDown kFoldDown = make_fold_down();

// Each 16-byte lane's bytes reversed, as load_block() does for one.
alignas(64) constexpr std::array<std::uint8_t, 64> kReverseLanes = {
    15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10,
    9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,
    3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0};

QUIPSET_WIDE std::uint16_t wide(const std::uint8_t* p, std::size_t n, std::uint16_t crc) {
  const std::size_t r = n % 16;
  const std::size_t blocks = n / 16;
  if (blocks >= kLaneFrom) return clmul(p, n, crc);
  const __m128i head_mask = load(&kHeadMask[16 - r]);
  __m128i head = _mm_shuffle_epi8(load(p), head_mask);
  const __m128i shift = _mm_cvtsi64_si128(static_cast<long long>(kHeadShift[r]));
  head = _mm_xor_si128(head, _mm_clmulepi64_si128(_mm_cvtsi32_si128(crc), shift, 0x00));
  p += r;

  const __m512i reverse = _mm512_load_si512(kReverseLanes.data());
  __m512i sum = _mm512_setzero_si512();
  for (std::size_t c = 0; c < blocks; c += 4) {
    const std::size_t left = blocks - c;
    const __mmask64 mask = left >= 4 ? ~__mmask64{0} : (__mmask64{1} << (16 * left)) - 1;
    const __m512i v = _mm512_shuffle_epi8(_mm512_maskz_loadu_epi8(mask, p + 16 * c), reverse);
    const __m512i k = _mm512_loadu_si512(&kFoldDown.k[kDistances - blocks + c]);
    sum = _mm512_ternarylogic_epi64(sum, _mm512_clmulepi64_epi128(v, k, 0x00),
                                    _mm512_clmulepi64_epi128(v, k, 0x11), 0x96);
  }
  alignas(64) std::array<std::uint64_t, 8> lanes;
  _mm512_store_si512(lanes.data(), sum);
  __m128i folded = fold(head, blocks);
  for (std::size_t i = 0; i < 4; ++i) folded = _mm_xor_si128(folded, load(&lanes[2 * i]));
  return reduce(folded);
}

#undef QUIPSET_WIDE

#undef QUIPSET_CLMUL

}  // namespace

bool crc16_clmul_available() {
  return QUIPSET_CPU_HAS(PCLMULQDQ, "pclmul") && QUIPSET_CPU_HAS(SSE4_1, "sse4.1");
}

std::uint16_t crc16_clmul(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  // A 16-byte load at the head needs 16 bytes there.
  if (bytes.size() < 16) return crc16_table(bytes, crc);
  return clmul(bytes.data(), bytes.size(), crc);
}

bool crc16_wide_available() {
  return crc16_clmul_available() && QUIPSET_CPU_HAS(AVX512F, "avx512f") &&
         QUIPSET_CPU_HAS(AVX512BW, "avx512bw") && QUIPSET_CPU_HAS(VPCLMULQDQ, "vpclmulqdq");
}

std::uint16_t crc16_wide(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  if (bytes.size() < 16) return crc16_table(bytes, crc);
  return wide(bytes.data(), bytes.size(), crc);
}

#else

bool crc16_clmul_available() { return false; }

bool crc16_wide_available() { return false; }

std::uint16_t crc16_wide(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  return crc16_table(bytes, crc);
}

std::uint16_t crc16_clmul(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  return crc16_table(bytes, crc);
}

#endif

}  // namespace quipset::format::internal
