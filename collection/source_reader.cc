#include "collection/source_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(QUIPSET_SOURCE_READER_AVX2)
#include <immintrin.h>
#endif

#include "format/cpu_features.h"
#include "platform/signals.h"

namespace quipset::collection {
namespace source_reader_detail {
namespace {

constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kOnes = 0x0101010101010101u;

// std::popcount needs an instruction the baseline x86-64 lacks; it would be
// a library call.
constexpr std::size_t bit_count(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
}

// Bits below `to - block` of a block's mask: the last block of a range
// may run past it.
inline std::uint64_t within(std::uint64_t ends, std::size_t block, std::size_t to) {
  return to - block < kBlockSize ? ends & ((std::uint64_t{1} << (to - block)) - 1) : ends;
}

// Writes block + the positions of the `count` bits set in `ends`. Mostly a
// block holds a few line ends: four entries are written whatever their
// number, so no branch depends on it. (The top bit keeps the count of
// trailing zeros from being taken of 0 once the bits are used up, which
// compilers would otherwise branch on.)
inline void write_positions(std::uint32_t* out, std::size_t block, std::uint64_t ends,
                            std::size_t count) {
  auto at = static_cast<std::uint32_t>(block);
  for (std::size_t i = 0; i < 4; ++i) {
    out[i] = at + static_cast<std::uint32_t>(std::countr_zero(ends | kTopBit));
    ends &= ends - 1;
  }
  for (std::size_t i = 4; i < count; ++i) {
    out[i] = at + static_cast<std::uint32_t>(std::countr_zero(ends));
    ends &= ends - 1;
  }
}

// Each line_ends_in_block_* gives where lines may end in p[0, 64) (as
// IndexLineEnds says), bit i for p[i], looking back at p[-1]. LF (0x0A)
// and Ctrl-Z (0x1A) are the only bytes that read 0x1A with bit 4 set, or
// LF with bit 4 cleared: one compare finds both. Whether a byte follows a
// CR is read from the bytes one back.

// Eight bytes at a time through 64-bit words. Text rarely holds control
// bytes: a word with none (no borrow in the test, which may flag more
// bytes than the control bytes but never misses one) holds no line end
// and is passed over.
std::uint64_t line_ends_in_block_portable(const std::uint8_t* p) {
  constexpr std::uint64_t kHighBits = kOnes * 0x80;
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  // The high bit of each byte set exactly where the byte of `word` is zero
  // (no carry runs between the bytes).
  auto zero_bytes = [](std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); };
  std::uint64_t ends = 0;
  std::uint64_t cr_before = p[-1] == kCr;
  for (std::size_t w = 0; w < kBlockSize / 8; ++w) {
    std::uint64_t word;
    std::memcpy(&word, p + 8 * w, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    if (((word - kOnes * 0x20) & ~word & kHighBits) == 0) {
      cr_before = 0;
      continue;
    }
    std::uint64_t cr = zero_bytes(word ^ (kOnes * kCr));
    std::uint64_t lf_or_ctrl_z = zero_bytes((word & ~(kOnes * 0x10)) ^ (kOnes * kLf));
    std::uint64_t after_cr = (cr << 8) | (cr_before << 7);
    std::uint64_t hits = cr | (lf_or_ctrl_z & ~after_cr);
    // The high bit of byte k to bit 56 + k.
    ends |= (((hits >> 7) * 0x0102040810204080u) >> 56) << (8 * w);
    cr_before = cr >> 63;
  }
  return ends;
}

// 16 bytes a compare in the compiler's vectors, which it gives whatever
// vector instructions the machine has. The lanes of a compare are turned
// to bits by weighting each with its bit and adding up each half (the
// weights are distinct bits, so the sum is their union).
std::uint64_t line_ends_in_block_vector(const std::uint8_t* p) {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Words = std::uint64_t __attribute__((vector_size(16)));
  const Bytes weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < kBlockSize / 16; ++i) {
    Bytes bytes;
    Bytes back;
    std::memcpy(&bytes, p + 16 * i, sizeof bytes);
    std::memcpy(&back, p + 16 * i - 1, sizeof back);
    auto here = (bytes == kCr) | (((bytes | 0x10) == kCtrlZ) & ~(back == kCr));
    Words bits = reinterpret_cast<Words>(reinterpret_cast<Bytes>(here) & weights);
    ends |= (((bits[0] * kOnes) >> 56) | (((bits[1] * kOnes) >> 56) << 8)) << (16 * i);
  }
  return ends;
}

#if defined(__SSE2__)
std::uint64_t line_ends_in_block_sse2(const std::uint8_t* p) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i lf_or_ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < kBlockSize / 16; ++i) {
    const std::uint8_t* at = p + 16 * i;
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    __m128i here =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr),
                     _mm_andnot_si128(_mm_cmpeq_epi8(back, cr),
                                      _mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), lf_or_ctrl_z)));
    ends |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(here))} << (16 * i);
  }
  return ends;
}
#endif

#if defined(QUIPSET_SOURCE_READER_AVX2)
// Built for AVX2 whatever the compiler's target, and called only where
// the processor has it.
#define QUIPSET_AVX2 __attribute__((target("avx2,bmi,popcnt")))

QUIPSET_AVX2 std::uint64_t line_ends_in_block_avx2(const std::uint8_t* p) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i bit4 = _mm256_set1_epi8(0x10);
  const __m256i lf_or_ctrl_z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < kBlockSize / 32; ++i) {
    const std::uint8_t* at = p + 32 * i;
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i back = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    __m256i here = _mm256_or_si256(
        _mm256_cmpeq_epi8(bytes, cr),
        _mm256_andnot_si256(_mm256_cmpeq_epi8(back, cr),
                            _mm256_cmpeq_epi8(_mm256_or_si256(bytes, bit4), lf_or_ctrl_z)));
    ends |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(here))} << (32 * i);
  }
  return ends;
}
#endif

// The loop of the index functions, a block a step.
template <std::uint64_t (*line_ends_in_block)(const std::uint8_t*)>
std::size_t index_blocks(const std::uint8_t* data, std::size_t from, std::size_t to,
                         std::uint32_t* out) {
  std::size_t count = 0;
  for (std::size_t block = from; block < to; block += kBlockSize) {
    std::uint64_t ends = within(line_ends_in_block(data + block), block, to);
    std::size_t here = bit_count(ends);
    write_positions(out + count, block, ends, here);
    count += here;
  }
  return count;
}

}  // namespace

std::size_t index_line_ends_portable(const std::uint8_t* data, std::size_t from, std::size_t to,
                                     std::uint32_t* out) {
  return index_blocks<line_ends_in_block_portable>(data, from, to, out);
}

std::size_t index_line_ends_vector(const std::uint8_t* data, std::size_t from, std::size_t to,
                                   std::uint32_t* out) {
  return index_blocks<line_ends_in_block_vector>(data, from, to, out);
}

#if defined(__SSE2__)
std::size_t index_line_ends_sse2(const std::uint8_t* data, std::size_t from, std::size_t to,
                                 std::uint32_t* out) {
  return index_blocks<line_ends_in_block_sse2>(data, from, to, out);
}
#endif

#if defined(QUIPSET_SOURCE_READER_AVX2)
// index_blocks over again: the loop must itself be built for AVX2 for the
// block function to be inlined in it, and it counts bits by instruction.
QUIPSET_AVX2 std::size_t index_line_ends_avx2(const std::uint8_t* data, std::size_t from,
                                              std::size_t to, std::uint32_t* out) {
  std::size_t count = 0;
  for (std::size_t block = from; block < to; block += kBlockSize) {
    std::uint64_t ends = within(line_ends_in_block_avx2(data + block), block, to);
    auto here = static_cast<std::size_t>(__builtin_popcountll(ends));
    write_positions(out + count, block, ends, here);
    count += here;
  }
  return count;
}

bool avx2_available() {
  return QUIPSET_CPU_HAS(AVX2, "avx2") && QUIPSET_CPU_HAS(BMI1, "bmi") &&
         QUIPSET_CPU_HAS(POPCNT, "popcnt");
}
#endif

// A word with no byte below 0x20 (the common case in text) is passed over
// at once; in one with such bytes the three are picked out exactly, all
// eight bytes together, so a line of other control bytes (NULs) takes no
// longer than one of letters.
const std::uint8_t* find_line_stop_portable(const std::uint8_t* p) {
  constexpr std::uint64_t kHighBits = kOnes * 0x80;
  constexpr std::uint64_t kLow7 = kOnes * 0x7F;
  // The high bit of each byte set exactly where the byte of `word` is zero.
  auto zero_bytes = [](std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); };
  for (;; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (((word - kOnes * 0x20) & ~word & kHighBits) == 0) continue;
    // LF and Ctrl-Z differ only in bit 4: one compare finds both.
    const std::uint64_t stops =
        zero_bytes(word ^ (kOnes * kCr)) | zero_bytes((word & ~(kOnes * 0x10)) ^ (kOnes * kLf));
    if (stops == 0) continue;
    if constexpr (std::endian::native == std::endian::little) {
      return p + std::countr_zero(stops) / 8;
    } else {
      return p + std::countl_zero(stops) / 8;
    }
  }
}

#if defined(__SSE2__)
// The index's compares, with no CR before to tell apart.
const std::uint8_t* find_line_stop_sse2(const std::uint8_t* p) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i lf_or_ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  for (;; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int stops = _mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), lf_or_ctrl_z)));
    if (stops != 0) return p + std::countr_zero(static_cast<unsigned>(stops));
  }
}
#endif

namespace {

IndexLineEnds fastest_index() {
#if defined(QUIPSET_SOURCE_READER_AVX2)
  if (avx2_available()) return index_line_ends_avx2;
#endif
#if defined(__SSE2__)
  return index_line_ends_sse2;
#elif defined(__ARM_NEON) || defined(__ALTIVEC__) || defined(__wasm_simd128__)
  return index_line_ends_vector;
#else
  return index_line_ends_portable;
#endif
}

}  // namespace
}  // namespace source_reader_detail

namespace {

using source_reader_detail::kBlockSize;
using source_reader_detail::kCr;
using source_reader_detail::kCtrlZ;
using source_reader_detail::kLf;

// The line stop the reader uses: the buffer's sentinel CR ends every
// search, and the room past it is set.
const std::uint8_t* find_line_stop(const std::uint8_t* p) {
#if defined(__SSE2__)
  return source_reader_detail::find_line_stop_sse2(p);
#else
  return source_reader_detail::find_line_stop_portable(p);
#endif
}

}  // namespace

SourceReader::SourceReader(platform::FileSystem& files, std::size_t buffer_size)
    : files_(files),
      capacity_(std::clamp<std::size_t>(buffer_size, 1, kMaxBufferSize)),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kFrontRoom + capacity_ + kBackRoom)),
      data_(buffer_.get() + kFrontRoom),
      line_ends_(std::make_unique_for_overwrite<std::uint32_t[]>(kIndexRoom)),
      index_(source_reader_detail::fastest_index()) {
  std::memset(buffer_.get(), 0, kFrontRoom);
  held_.reserve(kMaxLineLength);
}

SourceReader::~SourceReader() {
  if (handle_ >= 0) files_.close(handle_);
}

int SourceReader::open(const std::string& path) {
  platform::Result<platform::FileHandle> opened = files_.open_read(path);
  if (!opened.ok()) return opened.error;
  handle_ = opened.value;
  position_ = length_ = ctrl_z_ = 0;
  buffer_offset_ = 0;
  drop_index();
  physical_end_ = stopped_ = at_end_ = false;
  return 0;
}

platform::Result<std::uint64_t> SourceReader::size() {
  platform::Result<platform::FileInfo> info = files_.info(handle_);
  return {info.value.size, info.error};
}

int SourceReader::close() {
  platform::FileHandle handle = handle_;
  handle_ = -1;
  return files_.close(handle);
}

int SourceReader::refill() {
  // A line may run for gigabytes; a termination signal must not wait for
  // its end.
  if (platform::pending_termination_signal() != 0) return EINTR;
  platform::Result<std::size_t> got = files_.read(handle_, std::span(data_, capacity_));
  if (!got.ok()) return got.error;
  buffer_offset_ += length_;
  position_ = 0;
  length_ = got.value;
  // Every byte a block, a word or copy_line() may load from is set.
  std::memset(data_ + length_, 0, kBackRoom);
  data_[length_] = kCr;
  const void* ctrl_z = std::memchr(data_, kCtrlZ, length_);
  ctrl_z_ = ctrl_z == nullptr
                ? length_
                : static_cast<std::size_t>(static_cast<const std::uint8_t*>(ctrl_z) - data_);
  if (length_ == 0) physical_end_ = true;
  return 0;
}

int SourceReader::fill_keeping_line() {
  if (!has_byte() && !physical_end_ && !line_held_) {
    held_.assign(line_);
    line_ = held_;
    line_held_ = true;
  }
  return fill();
}

int SourceReader::read_line_across_refills() {
  // Back here on the next call, whatever happens, until the end of this
  // one says where indexing may go on.
  drop_index();
  ended_by_lone_lf_ = false;
  line_ = {};
  held_.clear();
  line_held_ = false;
  length_in_file_ = 0;
  while (!stopped_) {
    if (int error = fill()) return error;
    if (!has_byte()) break;
    const std::uint8_t* start = data_ + position_;
    const std::uint8_t* end = data_ + length_;
    const std::uint8_t* stop = find_line_stop(start);
    // Text past 255 bytes is skipped, not kept.
    std::size_t room = kMaxLineLength - held_.size();
    std::size_t keep = std::min<std::size_t>(room, static_cast<std::size_t>(stop - start));
    position_ = static_cast<std::size_t>(stop - data_);
    length_in_file_ += static_cast<std::size_t>(stop - start);
    if (stop == end || line_held_) {
      // The line runs on past the buffer, or already did.
      held_.append(reinterpret_cast<const char*>(start), keep);
      line_ = held_;
      line_held_ = true;
      if (stop == end) continue;
    } else {
      line_ = std::string_view(reinterpret_cast<const char*>(start), keep);
    }
    std::uint8_t terminator = *stop;
    if (terminator == kCtrlZ) {
      stopped_ = true;
      break;
    }
    ++position_;
    if (terminator == kLf) {
      ended_by_lone_lf_ = true;
    } else {
      if (int error = fill_keeping_line()) return error;
      if (has_byte() && data_[position_] == kLf) ++position_;
    }
    break;
  }
  if (!stopped_) {
    if (int error = fill_keeping_line()) return error;
    if (has_byte() && data_[position_] == kCtrlZ) stopped_ = true;
  }
  at_end_ = stopped_ || !has_byte();
  if (!at_end_) indexed_to_ = position_;
  return 0;
}

std::string_view SourceReader::whole_lines(std::size_t most) const {
  // The line after them starts short of the first Ctrl-Z: its first byte is
  // in the buffer, and the file goes on.
  if (stopped_ || ctrl_z_ == 0 || position_ >= ctrl_z_ - 1) return {};
  const std::size_t last = std::min(ctrl_z_ - 1, position_ + std::min(most, capacity_));
  // Back from there to the last line end whose line is over by then: an LF,
  // or a CR with no LF after it.
  for (std::size_t at = last; at > position_; --at) {
    const std::uint8_t byte = data_[at - 1];
    if (byte == kLf || (byte == kCr && data_[at] != kLf)) {
      return {reinterpret_cast<const char*>(data_ + position_), at - position_};
    }
  }
  return {};
}

void SourceReader::skip_whole_lines(std::string_view lines) {
  position_ += lines.size();
  drop_index();
  indexed_to_ = position_;
  line_ = {};
  line_held_ = false;
  ended_by_lone_lf_ = false;
  length_in_file_ = 0;
  at_end_ = false;
}

void SourceReader::skip_lines_before(std::string_view prefix) {
  if (stopped_ || position_ >= ctrl_z_ || prefix.empty()) return;
  // The bytes from the one after position_ up to the first Ctrl-Z; those a
  // prefix is compared with may lie past them, in the room after the buffer.
  const std::uint8_t* const from = data_ + position_;
  if (std::memcmp(from, prefix.data(), std::min(prefix.size(), kBackRoom)) == 0) return;
  const std::uint8_t* const end = data_ + ctrl_z_;
  const auto first = static_cast<std::uint8_t>(prefix.front());
  // A line starts with the prefix where its first byte follows a CR or an
  // LF (and, being neither, is no LF after a CR).
  for (const std::uint8_t* at = from + 1; at < end; ++at) {
    at = static_cast<const std::uint8_t*>(
        std::memchr(at, first, static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    if ((at[-1] == kCr || at[-1] == kLf) &&
        std::memcmp(at, prefix.data(), std::min(prefix.size(), kBackRoom)) == 0) {
      skip_whole_lines({reinterpret_cast<const char*>(from), static_cast<std::size_t>(at - from)});
      return;
    }
  }
  const std::string_view lines = whole_lines(capacity_);
  if (!lines.empty()) skip_whole_lines(lines);
}

int SourceReader::read_line_indexing() {
  while (next_end_ == last_end_) {
    if (indexed_to_ > length_) return read_line_across_refills();
    index_line_ends();
  }
  return read_line();
}

void SourceReader::index_line_ends() {
  // Where a CR LF whose CR ended the bytes indexed has been read, the LF
  // is not taken for a line end: the index looks back at the CR.
  std::size_t from = indexed_to_;
  std::size_t to = std::min(from + kIndexedBytes, length_ + 1);
  next_end_ = line_ends_.get();
  last_end_ = next_end_ + index_(data_, from, to, line_ends_.get());
  indexed_to_ = to;
}

}  // namespace quipset::collection
