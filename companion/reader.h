// Reading a Quipset file the way list, show and extract need it: the header
// fields, one index entry and one record at a time, each checked against
// the file's size before it is read. Checking the CRCs is verify's work.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collection/tagline_text.h"
#include "companion/byte_source.h"
#include "companion/exit_code.h"
#include "companion/outcome.h"
#include "format/header.h"
#include "format/layout.h"

namespace quipset::companion {

// Why a read failed, and the exit code it earns: kNegative when the file
// is damaged, kTrouble when it cannot be read at all.
using ReadFailure = Failure;

class QuipsetReader {
 public:
  explicit QuipsetReader(ByteSource& bytes) : bytes_(bytes) {}

  // Reads the header and the index (8 bytes a tagline, 512 KiB at most)
  // and checks what every command relies on: the signature, a tagline count
  // of at least 1, an index inside the file.
  bool open();
  // The same checks without reading the index: for a reader of a single
  // tagline, whose cost must not grow with the file.
  bool open_header();
  // Reads the whole index after open_header(), in one pass: for a walk over
  // many taglines, which then takes its entries from entry().
  bool read_index();

  std::uint16_t count() const { return header_.tagline_count; }
  const std::array<std::uint8_t, format::kAuthorFieldSize>& author_field() const {
    return header_.author_field;
  }

  // The index entry of tagline `number`, counted from 0 as the displayer
  // does; `number` must be below count().
  format::IndexEntry entry(std::uint32_t number) const;
  // The same, read from the file after open_header() (or taken from the
  // index read before).
  bool read_entry(std::uint32_t number, format::IndexEntry& entry);
  // The bytes of a record after its mark; fails when they lie outside the file.
  bool record(std::uint32_t number, const format::IndexEntry& entry, std::string& bytes);

  const ReadFailure& failure() const { return failure_; }

 private:
  bool fail(ExitCode code, std::string reason);
  bool read(std::uint64_t offset, std::span<std::uint8_t> out);

  ByteSource& bytes_;
  format::Header header_;
  std::vector<std::uint8_t> index_;
  ReadFailure failure_;
};

// A record's lines as the displayer draws them, and their text.
using collection::displayed_lines;
using collection::line_text;

// "0x2466", "0x03": how verify and the messages write numbers of the format.
std::string hex(unsigned value, int digits);
// Bytes as a quoted string, printable ASCII as it is and the rest as \xNN,
// so a message never carries a raw control byte.
std::string quoted(std::string_view bytes);

}  // namespace quipset::companion
