#include "bootshow/plain_tagline.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "collection/tagline_text.h"
#include "format/layout.h"

namespace quipset::bootshow {
namespace {

std::string read_piece(QuipsetFile& file, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t available = offset < file.size() ? file.size() - offset : 0;
  std::string bytes(static_cast<std::size_t>(std::min(length, available)), '\0');
  const std::size_t got =
      file.read_at(offset, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string plain_tagline(QuipsetFile& file, const format::IndexEntry& entry) {
  // Past the record mark, as the screen reads it.
  const std::string record =
      read_piece(file, std::uint64_t{entry.record_offset} + 1, entry.record_length);
  const std::string author = read_piece(file, format::kAuthorFieldOffset, format::kAuthorFieldSize);
  return collection::tagline_utf8(record, author, /*with_author=*/true);
}

}  // namespace quipset::bootshow
