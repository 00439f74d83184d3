/*
 * Walks a file from header to last record and stops at the first broken rule. check_quipset proves
 * each size before it reads at a position that depends on it, then follows the index, parsing each
 * record with record_lines. Every record must begin where the one before ended, so neither a gap
 * nor an overlap passes. Callers test `collection` first; `fault` explains its absence.
 */
#include "testsupport/quipset_check.h"

#include <algorithm>
#include <string_view>

namespace quipset::testsupport {
namespace {

constexpr std::size_t kHeaderSize = 192;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kLongestLine = 70;
constexpr std::string_view kSignature{"Quillex v0.02\xE1", 14};

// The low byte comes first: C8 00 reads as 200. The caller must make sure both bytes are inside
// the span.
std::uint32_t u16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (std::uint32_t{bytes[at + 1]} << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return u16(bytes, at) | (u16(bytes, at + 2) << 16);
}

bool all_spaces(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == ' '; });
}

CheckedFile broken(std::string fault) { return {std::nullopt, std::move(fault)}; }

// The lines of a record's body, or nothing if it is not "  " text CR LF
// repeated.
std::optional<std::vector<std::string>> record_lines(std::span<const std::uint8_t> body) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < body.size()) {
    // Four bytes is the shortest line: two spaces, CR and LF around an empty text.
    if (body.size() - at < 4 || body[at] != ' ' || body[at + 1] != ' ') return std::nullopt;
    at += 2;
    std::size_t end = at;
    while (end < body.size() && body[end] != '\r' && body[end] != '\n') ++end;
    // The scan stops at either CR or LF, so a lone one inside the text is refused here, as is a
    // body that ends before its LF.
    if (end + 1 >= body.size() || body[end] != '\r' || body[end + 1] != '\n') return std::nullopt;
    if (end - at > kLongestLine) return std::nullopt;
    lines.emplace_back(reinterpret_cast<const char*>(body.data() + at), end - at);
    at = end + 2;
  }
  return lines;
}

}  // namespace

std::uint16_t bitwise_crc16(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0;
  for (std::uint8_t byte : bytes) {
    for (int bit = 7; bit >= 0; --bit) {
      // The bit about to be shifted out decides whether the polynomial is applied. No zero bits
      // follow the message, so the single byte 0x02 gives 0x0002.
      bool top = crc & 0x8000;
      crc = ((crc << 1) | ((byte >> bit) & 1)) & 0xFFFF;
      if (top) crc ^= 0x1021;
    }
  }
  return static_cast<std::uint16_t>(crc);
}

CheckedFile check_quipset(std::span<const std::uint8_t> file) {
  if (file.size() < kHeaderSize) return broken("shorter than a header");
  if (!std::equal(kSignature.begin(), kSignature.end(), file.begin() + 2,
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
    return broken("no signature");
  if (file[127] != 0x03) return broken("banner not closed by 0x03");
  if (file[128] != ' ' || file[129] != 0xFE || file[130] != ' ')
    return broken("author field without its prefix");
  // Prefix and author may fill bytes 128 to 167. The last three bytes of the 43-byte field must
  // stay blank.
  if (!all_spaces(file.subspan(168, 3))) return broken("author signature over 40 bytes");
  if (!all_spaces(file.subspan(171, 16))) return broken("reserved bytes not blank");
  const std::uint32_t count = u16(file, 187);
  if (count == 0) return broken("tagline count 0");
  if (bitwise_crc16(file.first(189)) != u16(file, 189)) return broken("header CRC");
  if (file[191] != 0x03) return broken("format mark");

  StoredCollection collection;
  collection.author_field.assign(reinterpret_cast<const char*>(file.data() + 128), 43);
  // The largest count gives 192 + 8 * 65535 = 524472. Once this fits in the file, the loop can
  // read every index entry without a check of its own.
  std::uint64_t next_record = kHeaderSize + std::uint64_t{kEntrySize} * count;
  if (next_record > file.size()) return broken("index runs past the end");
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    const std::uint64_t offset = u32(file, entry);
    const std::uint64_t length = u16(file, entry + 4);
    if (offset != next_record) return broken("record not right after the one before");
    // The 1 is the mark, which the length leaves out: offset 200 with length 7 ends at 208.
    if (offset + 1 + length > file.size()) return broken("record runs past the end");
    std::span<const std::uint8_t> record = file.subspan(offset, 1 + length);
    if (record[0] != 0x02) return broken("record mark");
    if (bitwise_crc16(record) != u16(file, entry + 6)) return broken("record CRC");
    std::optional<std::vector<std::string>> lines = record_lines(record.subspan(1));
    if (!lines) return broken("record lines");
    collection.taglines.push_back(std::move(*lines));
    next_record = offset + 1 + length;
  }
  if (next_record != file.size()) return broken("bytes after the last record");
  return {std::move(collection), {}};
}

}  // namespace quipset::testsupport
