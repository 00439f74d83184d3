#include "collection/tagline_key.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/cpu_features.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace quipset::collection {
namespace {

// Each byte as it stands in a key: a letter in lower case, a digit or a
// byte above ASCII as it is, 0 for a break between words.
constexpr std::array<char, 256> kKeyBytes = [] {
  std::array<char, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || byte >= 0x80) {
      table[byte] = static_cast<char>(byte);
    } else if (byte >= 'A' && byte <= 'Z') {
      table[byte] = static_cast<char>(byte - 'A' + 'a');
    }
  }
  return table;
}();

char key_byte(char c) { return kKeyBytes[static_cast<std::uint8_t>(c)]; }

// What a key without words starts with: a byte no key of words holds.
constexpr char kNoWords = '\0';

// Past the bytes a hash is made of, the zeros its last block is read with.
constexpr std::size_t kPadding = 32;

// A hash of bytes, 32 at a time, as four words side by side: each word,
// its bits turned by a secret that changes from step to step, has its
// halves multiplied into its lane's sum, and the word itself is added to
// its neighbour's, so that no sum waits on a multiply and a word moved to
// another step or place changes the hash. The last block is read on into
// the kPadding zeros after `size`, whose count the hash starts from; the
// sums are mixed into one at the end.
constexpr std::uint64_t kSecret[4] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                                      0x082EFA98EC4E6C89u};
constexpr std::uint64_t kStepTurn = 0x9E3779B97F4A7C15u;

std::uint64_t hash_start(std::size_t size, std::uint64_t seed) {
  return seed ^ (size * 0x9E3779B97F4A7C15u);
}

std::uint64_t hash_end(const std::uint64_t (&sums)[4]) {
  constexpr std::uint64_t kMix = 0xBF58476D1CE4E5B9u;
  const auto mixed = [](std::uint64_t x, int by) {
    x = (x ^ (x >> 31)) * kMix;
    return x << by | x >> (64 - by);
  };
  std::uint64_t all = sums[0] ^ mixed(sums[1], 17) ^ mixed(sums[2], 31) ^ mixed(sums[3], 47);
  all = (all ^ (all >> 32)) * 0x94D049BB133111EBu;
  all = (all ^ (all >> 29)) * kMix;
  return all ^ (all >> 32);
}

std::uint64_t hash_bytes(const std::uint8_t* bytes, std::size_t size, std::uint64_t seed) {
  const std::uint64_t h = hash_start(size, seed);
  std::uint64_t sums[4] = {h, h, h, h};
  std::uint64_t turn = 0;
  for (std::size_t i = 0; i < size; i += 32, turn += kStepTurn) {
    std::uint64_t words[4];
    std::memcpy(words, bytes + i, 32);
    for (int lane = 0; lane < 4; ++lane) {
      const std::uint64_t k = words[lane] ^ (kSecret[lane] + turn);
      sums[lane] += (k & 0xFFFFFFFFu) * (k >> 32);
      sums[lane ^ 1] += words[lane];
    }
  }
  return hash_end(sums);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// hash_bytes with the four lanes in one register.
__attribute__((target("avx2"))) std::uint64_t hash_bytes_avx2(const std::uint8_t* bytes,
                                                              std::size_t size,
                                                              std::uint64_t seed) {
  const auto h = static_cast<long long>(hash_start(size, seed));
  __m256i sums = _mm256_set1_epi64x(h);
  const __m256i secret = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kSecret));
  const __m256i step = _mm256_set1_epi64x(static_cast<long long>(kStepTurn));
  __m256i turn = _mm256_setzero_si256();
  for (std::size_t i = 0; i < size; i += 32) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i k = _mm256_xor_si256(words, _mm256_add_epi64(secret, turn));
    turn = _mm256_add_epi64(turn, step);
    const __m256i product = _mm256_mul_epu32(k, _mm256_srli_epi64(k, 32));
    // Each word to its neighbour: the two of each half swapped.
    const __m256i swapped = _mm256_shuffle_epi32(words, _MM_SHUFFLE(1, 0, 3, 2));
    sums = _mm256_add_epi64(sums, _mm256_add_epi64(product, swapped));
  }
  alignas(32) std::uint64_t out[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(out), sums);
  return hash_end(out);
}
#endif

// The key made with a 0 for the blank between words, and a 0 after the
// last word when a break ends the record, into `key` (room for the record
// and 16 bytes more): every byte stored and the count moved on past the
// ones that are no part of it, no branch a byte. `before` says whether
// the byte before `record` was a key byte. Returns the count.
std::size_t fold_bytes(const std::uint8_t* record, std::size_t size, std::uint8_t* key,
                       bool before) {
  std::size_t kept = 0;
  std::uint8_t last = before ? 1 : 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto k = static_cast<std::uint8_t>(kKeyBytes[record[i]]);
    key[kept] = k;
    // A letter, or the first break after one.
    kept += (k | last) != 0;
    last = k;
  }
  return kept;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QUIPSET_FOLD_SSSE3 1

// For each set of eight bytes to keep (bit i: byte i), the shuffle that
// packs them at the start, the rest cleared.
constexpr std::array<std::uint64_t, 256> kPack = [] {
  std::array<std::uint64_t, 256> table{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    std::uint64_t order = ~std::uint64_t{0};  // 0xFF: a cleared byte
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((mask >> i & 1) == 0) continue;
      order &= ~(std::uint64_t{0xFF} << (8 * at));
      order |= std::uint64_t{i} << (8 * at);
      ++at;
    }
    table[mask] = order;
  }
  return table;
}();

// Sixteen bytes of a record classified and folded at once.
struct Folded16 {
  __m128i folded;
  unsigned in_word;  // bit i: byte i is a key byte
};

__attribute__((target("ssse3"))) inline Folded16 fold16(const std::uint8_t* at) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  // A letter of either case is a lower-case one once its case bit is set.
  const __m128i lower = _mm_or_si128(bytes, case_bit);
  const __m128i from_a = _mm_sub_epi8(lower, _mm_set1_epi8('a'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(from_a, _mm_set1_epi8('z' - 'a')), from_a);
  const __m128i from_zero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digit =
      _mm_cmpeq_epi8(_mm_min_epu8(from_zero, _mm_set1_epi8('9' - '0')), from_zero);
  const __m128i high = _mm_cmplt_epi8(bytes, _mm_setzero_si128());
  const __m128i word = _mm_or_si128(_mm_or_si128(letter, digit), high);
  return {_mm_and_si128(_mm_or_si128(bytes, _mm_and_si128(letter, case_bit)), word),
          static_cast<unsigned>(_mm_movemask_epi8(word))};
}

// Stores the bytes of `folded` that `keep` marks packed at `key`, eight at
// a time by a shuffle; returns their count.
__attribute__((target("ssse3,popcnt"))) inline std::size_t pack16(__m128i folded, unsigned keep,
                                                                  std::uint8_t* key) {
  const unsigned low = keep & 0xFF, high_half = keep >> 8 & 0xFF;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(key),
                   _mm_shuffle_epi8(folded, _mm_cvtsi64_si128(static_cast<long long>(kPack[low]))));
  const std::size_t kept = static_cast<std::size_t>(__builtin_popcount(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(key + kept),
                   _mm_shuffle_epi8(_mm_srli_si128(folded, 8),
                                    _mm_cvtsi64_si128(static_cast<long long>(kPack[high_half]))));
  return kept + static_cast<std::size_t>(__builtin_popcount(high_half));
}

// fold_bytes sixteen bytes at a time.
// Goes on from byte `i` of the record, `kept` bytes of key made, `carry`
// set when the byte before `i` was a key byte.
__attribute__((target("ssse3,popcnt"))) std::size_t fold_ssse3(const std::uint8_t* record,
                                                               std::size_t size, std::uint8_t* key,
                                                               std::size_t i = 0,
                                                               std::size_t kept = 0,
                                                               unsigned carry = 0) {
  for (; i + 16 <= size; i += 16) {
    const Folded16 step = fold16(record + i);
    // A key byte, or the first break after one.
    kept += pack16(step.folded, (step.in_word | (step.in_word << 1) | carry) & 0xFFFF, key + kept);
    carry = step.in_word >> 15;
  }
  if (i == size) return kept;
  if (i == 0) return fold_bytes(record, size, key, false);
  // The last bytes in one more step of sixteen that ends where the record
  // does, the bytes of it already taken kept out of it; the byte before
  // the first one not taken is in the step: its bit says whether a break
  // after it is kept.
  const std::size_t taken = 16 - (size - i);
  const Folded16 step = fold16(record + size - 16);
  const unsigned keep = (step.in_word | (step.in_word << 1)) & 0xFFFF & ~((1u << taken) - 1);
  return kept + pack16(step.folded, keep, key + kept);
}

// 32 bytes of a record classified and folded as fold_ssse3 does sixteen.
struct Folded32 {
  __m256i folded;
  std::uint32_t in_word;  // bit i: byte i is a key byte
};

__attribute__((target("avx2"))) inline Folded32 fold32(const std::uint8_t* at) {
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i lower = _mm256_or_si256(bytes, case_bit);
  const __m256i from_a = _mm256_sub_epi8(lower, _mm256_set1_epi8('a'));
  const __m256i letter =
      _mm256_cmpeq_epi8(_mm256_min_epu8(from_a, _mm256_set1_epi8('z' - 'a')), from_a);
  const __m256i from_zero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i digit =
      _mm256_cmpeq_epi8(_mm256_min_epu8(from_zero, _mm256_set1_epi8('9' - '0')), from_zero);
  const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), bytes);
  const __m256i word = _mm256_or_si256(_mm256_or_si256(letter, digit), high);
  return {_mm256_and_si256(_mm256_or_si256(bytes, _mm256_and_si256(letter, case_bit)), word),
          static_cast<std::uint32_t>(_mm256_movemask_epi8(word))};
}

// Stores the bytes of `folded` that `keep` marks packed at `key`; returns
// their count.
__attribute__((target("avx2,popcnt"))) inline std::size_t pack32(__m256i folded, std::uint32_t keep,
                                                                 std::uint8_t* key) {
  const __m128i halves[2] = {_mm256_castsi256_si128(folded), _mm256_extracti128_si256(folded, 1)};
  std::size_t kept = 0;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const unsigned bits = keep >> (8 * quarter) & 0xFF;
    const __m128i from =
        quarter % 2 == 0 ? halves[quarter / 2] : _mm_srli_si128(halves[quarter / 2], 8);
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(key + kept),
        _mm_shuffle_epi8(from, _mm_cvtsi64_si128(static_cast<long long>(kPack[bits]))));
    kept += static_cast<std::size_t>(__builtin_popcount(bits));
  }
  return kept;
}

// fold_ssse3 32 bytes at a time; a record shorter than that sixteen.
__attribute__((target("avx2,popcnt"))) std::size_t fold_avx2(const std::uint8_t* record,
                                                             std::size_t size, std::uint8_t* key) {
  if (size < 32) return fold_ssse3(record, size, key);
  std::size_t kept = 0, i = 0;
  std::uint32_t carry = 0;  // whether the byte before was a key byte
  for (; i + 32 <= size; i += 32) {
    const Folded32 step = fold32(record + i);
    // A key byte, or the first break after one.
    kept += pack32(step.folded, step.in_word | (step.in_word << 1) | carry, key + kept);
    carry = step.in_word >> 31;
  }
  if (i == size) return kept;
  // The last bytes in one more step of 32 that ends where the record does,
  // the bytes of it already taken kept out of it; the byte before the
  // first one not taken is in the step.
  const std::size_t taken = 32 - (size - i);
  const Folded32 step = fold32(record + size - 32);
  const std::uint32_t keep = (step.in_word | (step.in_word << 1)) & ~((1u << taken) - 1);
  return kept + pack32(step.folded, keep, key + kept);
}

bool has_ssse3() {
  static const bool has = QUIPSET_CPU_HAS(SSSE3, "ssse3") && QUIPSET_CPU_HAS(POPCNT, "popcnt");
  return has;
}

bool has_avx2() {
  static const bool has = QUIPSET_CPU_HAS(AVX2, "avx2") && has_ssse3();
  return has;
}
#endif

std::size_t fold(const std::uint8_t* record, std::size_t size, std::uint8_t* key, bool fast) {
#ifdef QUIPSET_FOLD_SSSE3
  if (fast && has_avx2()) return fold_avx2(record, size, key);
  if (fast && has_ssse3()) return fold_ssse3(record, size, key);
#endif
  (void)fast;
  return fold_bytes(record, size, key, false);
}

std::uint64_t key_hash(std::string_view record, bool fast) {
  // A record is at most 64 KiB; a longer text takes the heap.
  constexpr std::size_t kHeld = 64 * 1024 + kPadding;
  std::array<std::uint8_t, kHeld> held;
  std::vector<std::uint8_t> longer;
  std::uint8_t* key = held.data();
  if (record.size() + kPadding > kHeld) {
    longer.resize(record.size() + kPadding);
    key = longer.data();
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.data());
  std::size_t size = fold(bytes, record.size(), key, fast);
  if (size != 0 && key[size - 1] == 0) --size;
  std::uint64_t seed = 0;
  if (size == 0) {
    // No word: the key is the record itself.
    std::memcpy(key, bytes, record.size());
    size = record.size();
    seed = ~0ull;
  }
  std::memset(key + size, 0, kPadding);
#ifdef QUIPSET_FOLD_SSSE3
  if (fast && has_avx2()) return hash_bytes_avx2(key, size, seed);
#endif
  return hash_bytes(key, size, seed);
}

}  // namespace

std::uint64_t tagline_key_hash(std::string_view record) { return key_hash(record, true); }

std::uint64_t tagline_key_hash_bytewise(std::string_view record) { return key_hash(record, false); }

void append_tagline_key(std::string& key, std::string_view record) {
  const std::size_t start = key.size();
  bool in_word = false;
  for (const char c : record) {
    const char k = key_byte(c);
    if (k == 0) {
      in_word = false;
      continue;
    }
    if (!in_word && key.size() != start) key += ' ';
    in_word = true;
    key += k;
  }
  if (key.size() == start) {
    key += kNoWords;
    key.append(record);
  }
}

std::string tagline_key(std::string_view record) {
  std::string key;
  key.reserve(record.size() + 1);
  append_tagline_key(key, record);
  return key;
}

bool has_key(std::string_view record, std::string_view key) {
  if (key.starts_with(kNoWords)) return record == key.substr(1);
  std::size_t at = 0;
  bool in_word = false, any = false;
  for (const char c : record) {
    const char k = key_byte(c);
    if (k == 0) {
      in_word = false;
      continue;
    }
    if (!in_word && any) {
      if (at == key.size() || key[at] != ' ') return false;
      ++at;
    }
    in_word = any = true;
    if (at == key.size() || key[at] != k) return false;
    ++at;
  }
  return any && at == key.size();
}

}  // namespace quipset::collection
