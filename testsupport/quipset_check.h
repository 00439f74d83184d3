// A reader of Quipset files of its own, apart from the programs' code, that
// the fuzz targets hold the converter's output to: every rule of the layout
// checked, the records parsed back into lines.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quipset::testsupport {

// CRC-16 of the polynomial 0x1021, augmented, start value 0, computed bit
// by bit (the programs use tables; this is the plain definition).
std::uint16_t bitwise_crc16(std::span<const std::uint8_t> bytes);

struct StoredCollection {
  std::string author_field;  // all 43 bytes
  std::vector<std::vector<std::string>> taglines;
};

struct CheckedFile {
  std::optional<StoredCollection> collection;
  std::string fault;  // the first rule broken, when there is no collection
};

// Checks the header (signature, banner end, author field, reserved bytes,
// count of 1 or more, CRC, format mark), that every index entry points
// inside the file at the record right after the one before, every record's
// mark, CRC and lines ("  " + at most 70 bytes without CR or LF + CR LF),
// and that the file ends right after the last record.
CheckedFile check_quipset(std::span<const std::uint8_t> file);

}  // namespace quipset::testsupport
