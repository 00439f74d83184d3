/*
 * Opens a collection over a ByteSource and hands out its index entries and records, keeping the
 * latest failure for the caller to report. open_header() must succeed first, because the tagline
 * count it decodes sizes the index. read_index() then loads the index for entry(), while
 * read_entry() works with or without it. The entry tells record() which bytes to fetch.
 */
#include "companion/reader.h"

#include <cstdio>
#include <cstring>

namespace quipset::companion {

// Returns false so that a check can store its reason and leave in one statement; a later success
// does not clear failure_.
bool QuipsetReader::fail(ExitCode code, std::string reason) {
  failure_ = {code, std::move(reason)};
  return false;
}

bool QuipsetReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (int error = bytes_.read_at(offset, out)) {
    return fail(kTrouble, std::string("cannot read: ") + std::strerror(error));
  }
  return true;
}

bool QuipsetReader::open() { return open_header() && read_index(); }

bool QuipsetReader::read_index() {
  std::uint64_t index_end = format::first_record_position(header_.tagline_count);
  index_.resize(static_cast<std::size_t>(index_end - format::kIndexOffset));
  if (read(format::kIndexOffset, index_)) return true;
  // An empty index_ means not loaded, so read_entry() goes to the file rather than decode a
  // half-filled buffer.
  index_.clear();
  return false;
}

bool QuipsetReader::open_header() {
  if (bytes_.size() < format::kHeaderSize) {
    return fail(kNegative, "not a Quipset file: " + std::to_string(bytes_.size()) +
                               " bytes, shorter than the 192-byte header");
  }
  format::HeaderBytes raw;
  if (!read(0, raw)) return false;
  std::string_view signature(reinterpret_cast<const char*>(raw.data()) + format::kSignatureOffset,
                             format::kSignatureSize);
  if (signature != format::kSignature) {
    return fail(kNegative, "not a Quipset file: the signature is " + quoted(signature));
  }
  header_ = format::decode_header(raw);
  if (header_.tagline_count == 0) return fail(kNegative, "damaged: the tagline count is 0");
  std::uint64_t index_end = format::first_record_position(header_.tagline_count);
  if (index_end > bytes_.size()) {
    return fail(kNegative, "damaged: the index of " + std::to_string(header_.tagline_count) +
                               " taglines runs past the end of the file");
  }
  return true;
}

// Needs the index loaded: the span checks no bounds, so open_header() alone is not enough.
format::IndexEntry QuipsetReader::entry(std::uint32_t number) const {
  auto raw = std::span(index_)
                 .subspan(std::size_t{number} * format::kIndexEntrySize)
                 .first<format::kIndexEntrySize>();
  return format::decode_index_entry(raw);
}

bool QuipsetReader::read_entry(std::uint32_t number, format::IndexEntry& entry) {
  if (!index_.empty()) {
    entry = this->entry(number);
    return true;
  }
  format::IndexEntryBytes raw;
  // index_entry_position() counts from 1, hence tagline 0 asks for 1.
  if (!read(format::index_entry_position(number + 1), raw)) return false;
  entry = format::decode_index_entry(raw);
  return true;
}

bool QuipsetReader::record(std::uint32_t number, const format::IndexEntry& entry,
                           std::string& bytes) {
  // Skips the mark, in 64 bits so the sums cannot wrap. Offset 500 and length 20 give 501 to 521,
  // which a file of 521 bytes just holds.
  std::uint64_t start = std::uint64_t{entry.record_offset} + 1;
  std::uint64_t end = start + entry.record_length;
  if (end > bytes_.size()) {
    return fail(kNegative, "damaged: the record of tagline " + std::to_string(number) +
                               " runs past the end of the file (run quipset verify)");
  }
  bytes.resize(entry.record_length);
  return read(start, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
}

// `digits` is a minimum width: hex(3, 2) gives 0x03, and hex(0x2466, 2) still gives 0x2466.
std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  // As a signed char, 0xE9 would be sign-extended and print as \xFFFFFFE9.
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", c);
      out += text;
    }
  }
  return out + "\"";
}

}  // namespace quipset::companion
