/*
 * Keeps one decimal number in a small text file and works out which number to use next. A stored
 * number passes from read_pointer through parse_pointer to next_cyclic_number, and goes back as
 * the digits of pointer_text in a replacement file. A longer form of the same file carries two
 * numbers and a collection's mark; comparing that mark with the one computed from the collection
 * picks the number that applies. Readers choose without writing, while settle_pointer rewrites the
 * file with its choice.
 */
#include "collection/pointer.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <vector>

#include "collection/file_bytes.h"
#include "format/layout.h"
#include "platform/replacement_file.h"

namespace quipset::collection {
namespace {

// Five bytes hold any number pointer_text can produce, up to 65535, and stop just before the first
// line end of a pending file, so a plain read of one yields its `now`.
constexpr std::size_t kPointerReadLimit = 5;
// A pending pointer file is a few dozen bytes; anything longer is none.
constexpr std::size_t kPendingReadLimit = 128;
constexpr std::string_view kPendingWord = " if ";
constexpr int kDrawRange = 32768;

bool is_space(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

long parse_pointer(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size() && is_space(bytes[i])) ++i;
  bool negative = false;
  // At most one sign is consumed: in "+-3" the '-' is left for the digit loop, which stops at
  // once, and the result is 0.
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
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
  // a read gives 0. A short file is no error, but a failed read discards even the bytes already
  // taken.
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

CollectionMark mark_of(std::span<const std::uint8_t> head, std::uint64_t size) {
  // FNV-1a, 64 bits.
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint8_t byte : head) hash = (hash ^ byte) * 0x100000001b3u;
  return {size, hash};
}

std::optional<CollectionMark> mark_of_file(platform::FileSystem& files, const std::string& path) {
  platform::Result<std::unique_ptr<FileBytes>> opened = FileBytes::open(files, path);
  if (!opened.ok()) return std::nullopt;
  return mark_of_bytes(*opened.value);
}

std::optional<CollectionMark> mark_of_bytes(ByteSource& bytes) {
  // A file shorter than the header is hashed whole. Otherwise the count, low byte first (0x2C 0x01
  // is 300), tells where the index ends; the limit to the file's size keeps a damaged count from
  // asking for bytes past the end.
  std::uint64_t length = std::min<std::uint64_t>(bytes.size(), format::kHeaderSize);
  if (length == format::kHeaderSize) {
    std::uint8_t count[2];
    if (bytes.read_at(format::kTaglineCountOffset, count) != 0) return std::nullopt;
    length = std::min<std::uint64_t>(bytes.size(),
                                     format::first_record_position(count[0] | count[1] << 8));
  }
  std::vector<std::uint8_t> head(static_cast<std::size_t>(length));
  if (bytes.read_at(0, head) != 0) return std::nullopt;
  return mark_of(head, bytes.size());
}

std::string pending_pointer_text(const PendingPointer& pending) {
  char hash[24];
  // The hash is padded to sixteen digits because parse_pending_pointer takes exactly that many.
  // With now 12, then 0 and size 1000, the second line starts "00000 if 1000 ".
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(pending.mark.hash));
  return pointer_text(pending.now) + "\n" + pointer_text(pending.then) + std::string(kPendingWord) +
         std::to_string(pending.mark.size) + " " + hash + "\n";
}

std::optional<PendingPointer> parse_pending_pointer(std::string_view bytes) {
  // Exactly the form pending_pointer_text writes, or none.
  auto number = [&](std::size_t digits, int base, auto& value) {
    if (bytes.size() < digits) return false;
    // from_chars may stop early, so `end` must also reach the last digit expected: "12x45" fails
    // there, and "70000" fails as out of range for 16 bits.
    auto [end, error] = std::from_chars(bytes.data(), bytes.data() + digits, value, base);
    if (error != std::errc() || end != bytes.data() + digits) return false;
    bytes.remove_prefix(digits);
    return true;
  };
  auto literal = [&](std::string_view text) {
    if (!bytes.starts_with(text)) return false;
    bytes.remove_prefix(text.size());
    return true;
  };
  PendingPointer pending;
  if (!number(5, 10, pending.now) || !literal("\n") || !number(5, 10, pending.then) ||
      !literal(kPendingWord)) {
    return std::nullopt;
  }
  const std::size_t size_digits = bytes.find(' ');
  if (size_digits == std::string_view::npos || size_digits == 0 ||
      !number(size_digits, 10, pending.mark.size) || !literal(" ") ||
      !number(16, 16, pending.mark.hash) || bytes != "\n") {
    return std::nullopt;
  }
  return pending;
}

namespace {

// The pending pointer the file holds, if it is one.
std::optional<PendingPointer> read_pending_pointer(platform::FileSystem& files,
                                                   const std::string& pointer_path) {
  platform::Result<platform::FileHandle> opened = files.open_read(pointer_path);
  if (!opened.ok()) return std::nullopt;
  std::array<char, kPendingReadLimit> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    platform::Result<std::size_t> got = files.read(
        opened.value,
        std::span(reinterpret_cast<std::uint8_t*>(buffer.data()) + filled, buffer.size() - filled));
    // A failed read ends the loop as the end of the file does. Text cut short lacks its closing
    // line end and so does not parse as pending.
    if (!got.ok() || got.value == 0) break;
    filled += got.value;
  }
  files.close(opened.value);
  return parse_pending_pointer(std::string_view(buffer.data(), filled));
}

}  // namespace

std::optional<long> read_pointer_for(platform::FileSystem& files, const std::string& pointer_path,
                                     const std::optional<CollectionMark>& collection) {
  // An empty `collection` equals no mark and so selects `now`. A file that is not pending is
  // opened a second time and read as a plain number.
  if (const std::optional<PendingPointer> pending = read_pending_pointer(files, pointer_path))
    return collection == pending->mark ? pending->then : pending->now;
  return read_pointer(files, pointer_path);
}

int settle_pointer(platform::FileSystem& files, const std::string& pointer_path,
                   const std::string& collection_path) {
  const std::optional<PendingPointer> pending = read_pending_pointer(files, pointer_path);
  if (!pending) return 0;
  // A collection that cannot be read has no mark, which compares unequal, so `now` is kept.
  const bool replaced = mark_of_file(files, collection_path) == pending->mark;
  return replace_pointer(files, pointer_path, pointer_text(replaced ? pending->then : pending->now),
                         platform::Durability::kOldOrNew);
}

int replace_pointer(platform::FileSystem& files, const std::string& pointer_path,
                    std::string_view text, platform::Durability durability) {
  platform::ReplacementFile pointer(files, pointer_path);
  int error = pointer.open();
  if (error == 0)
    error =
        pointer.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (error == 0) error = pointer.commit(durability);
  return error;
}

std::uint16_t next_cyclic_number(std::optional<long> stored, std::uint16_t count) {
  // The sum is compared as a long and narrowed only once it is known to be below `count`.
  if (!stored || *stored < 0 || *stored + 1 >= count) return 0;
  return static_cast<std::uint16_t>(*stored + 1);
}

// `count` is the divisor and must not be 0.
std::uint16_t draw_random_number(std::uint16_t count, const std::function<int()>& draw) {
  if (count <= kDrawRange) return static_cast<std::uint16_t>(draw() % count);
  // Together the draws span 0 to 1073741823: high 1 and low 5 give 32773, which one draw cannot
  // reach. Separate statements fix which draw is the high one.
  long high = draw();
  long low = draw();
  return static_cast<std::uint16_t>((high * kDrawRange + low) % count);
}

std::string pointer_text(std::uint16_t number) {
  char digits[16];
  // The precision pads with zeros (7 becomes "00007"), and 16 bits need no more than five digits,
  // so the length is exactly the five that parse_pending_pointer expects.
  int length = std::snprintf(digits, sizeof digits, "%1.5d", number);
  return std::string(digits, static_cast<std::size_t>(length));
}

int save_pointer(platform::FileSystem& files, const std::string& pointer_path, std::uint16_t number,
                 const std::function<bool()>& before_install) {
  const std::string digits = pointer_text(number);
  platform::ReplacementFile pointer(files, pointer_path);
  int error = pointer.open();
  if (error == 0)
    error = pointer.write(
        std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()));
  if (error == 0) error = pointer.prepare();
  // An empty callback counts as success. If install fails afterwards, what the callback did stands
  // although an error is returned.
  if (error == 0 && before_install && !before_install()) error = ECANCELED;
  if (error == 0) error = pointer.install(platform::Durability::kOldOrNew);
  return error;
}

}  // namespace quipset::collection
