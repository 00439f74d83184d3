/*
 * Turns a small decimal number on disk into the next tagline to show, and back again. Loading runs
 * from read_pointer into parse_pointer; the result feeds the cyclic step, while the random draw
 * needs no stored number. Saving formats the number and swaps it in through a replacement file, so
 * a failed step before the swap leaves the old content.
 */
#include "collection/pointer.h"

#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/replacement_file.h"

namespace quipset::collection {
namespace {

constexpr std::size_t kPointerReadLimit = 5;
constexpr int kDrawRange = 32768;

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

long parse_pointer(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  long value = 0;
  // Any number this large is no tagline; stop growing it before it overflows.
  constexpr long kTooLarge = 1'000'000'000;
  for (; i < bytes.size() && is_digit(bytes[i]); ++i)
    if (value < kTooLarge) value = value * 10 + (bytes[i] - '0');
  return negative ? -value : value;
}

std::optional<long> read_pointer(platform::FileSystem& files, const std::string& path) {
  platform::Result<platform::FileHandle> opened = files.open_read(path);
  if (!opened.ok()) return std::nullopt;
  std::array<std::uint8_t, kPointerReadLimit> bytes{};
  std::size_t filled = 0;
  bool readable = true;
  // A read may give fewer bytes than asked, so this repeats until five are in or a read gives 0.
  // An error is only noted, so that the handle is still closed below.
  while (filled < bytes.size()) {
    platform::Result<std::size_t> got = files.read(opened.value, std::span(bytes).subspan(filled));
    if (!got.ok()) readable = false;
    if (!got.ok() || got.value == 0) break;
    filled += got.value;
  }
  files.close(opened.value);
  if (!readable) return std::nullopt;
  return parse_pointer(std::span(bytes).first(filled));
}

std::uint16_t next_cyclic_number(std::optional<long> stored, std::uint16_t count) {
  // Of 4 taglines, stored 2 gives 3 and stored 3 gives 0.
  if (!stored || *stored < 0 || *stored + 1 >= count) return 0;
  return static_cast<std::uint16_t>(*stored + 1);
}

std::uint16_t draw_random_number(std::uint16_t count, const std::function<int()>& draw) {
  if (count <= kDrawRange) return static_cast<std::uint16_t>(draw() % count);
  // Separate statements fix the order of the draws. Together they span 0 to 1073741823, more than
  // any 16-bit count; count must not be 0.
  long high = draw();
  long low = draw();
  return static_cast<std::uint16_t>((high * kDrawRange + low) % count);
}

std::string pointer_text(std::uint16_t number) {
  char digits[16];
  // The precision pads with zeros, 12 becoming 00012; even 65535 fits the five bytes read back.
  int length = std::snprintf(digits, sizeof digits, "%1.5d", number);
  return std::string(digits, static_cast<std::size_t>(length));
}

int save_pointer(platform::FileSystem& files, const std::string& pointer_path, std::uint16_t number,
                 const std::function<bool()>& before_install) {
  const std::string digits = pointer_text(number);
  platform::ReplacementFile pointer(files, pointer_path);
  // The first error skips every later step, so install runs only after a complete file and a
  // willing before_install.
  int error = pointer.open();
  if (error == 0)
    error = pointer.write(
        std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()));
  if (error == 0) error = pointer.prepare();
  if (error == 0 && before_install && !before_install()) error = ECANCELED;
  if (error == 0) error = pointer.install(platform::Durability::kOldOrNew);
  return error;
}

}  // namespace quipset::collection
