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

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quipset::format::internal {

#if defined(__x86_64__)

namespace {

constexpr std::uint32_t kPoly = 0x11021;

constexpr std::uint64_t x_power_mod(unsigned exponent) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < exponent; ++i) {
    r <<= 1;
    if (r & 0x10000) r ^= kPoly;
  }
  return r;
}

// Fold constants for a block with d blocks after it: {x^(128d) mod P,
// x^(128d+64) mod P}, low half first as the multiplier's operands pick them.
// The longest jump is the eight lanes of the main loop plus up to seven
// blocks after them, or the blocks of a piece folded without the loop.
constexpr std::size_t kDistances = 64;

struct alignas(16) FoldConstant {
  std::uint64_t low;
  std::uint64_t high;
};

constexpr std::array<FoldConstant, kDistances> make_fold_constants() {
  std::array<FoldConstant, kDistances> k{};
  for (unsigned d = 0; d < kDistances; ++d) {
    k[d] = {x_power_mod(128 * d), x_power_mod(128 * d + 64)};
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

#undef QUIPSET_CLMUL

}  // namespace

bool crc16_clmul_available() {
  // Also before any constructor has run, as when called from one.
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

std::uint16_t crc16_clmul(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  // A 16-byte load at the head needs 16 bytes there.
  if (bytes.size() < 16) return crc16_table(bytes, crc);
  return clmul(bytes.data(), bytes.size(), crc);
}

#else

bool crc16_clmul_available() { return false; }

std::uint16_t crc16_clmul(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  return crc16_table(bytes, crc);
}

#endif

}  // namespace quipset::format::internal
