// Quipset files built in memory, laid out as the converter lays them out,
// through the format library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/header.h"

namespace quipset::testsupport {

// The bytes a record holds after its mark: "  " + line + CR LF per line.
std::string record_text(const std::vector<std::string>& lines);

// A whole file: the header with `signature` as its author field (" \xFE "
// and the author's line, or any bytes), the index, and each record, its
// mark followed by the given bytes (see record_text), so a test can store
// anything.
std::string quipset_file(std::string_view signature, const std::vector<std::string>& records);

// A whole file of `author`'s taglines, each given by its lines.
std::string quipset_of(std::string_view author,
                       const std::vector<std::vector<std::string>>& taglines);

// Taglines "tagline 0", "tagline 1", ... of one line each, by "Tester".
std::string numbered_quipset(int count);

// Lines "line 1" to "line n".
std::vector<std::string> numbered_lines(int n);

// The index entry of tagline n (counted from 0) inside a file's bytes.
format::IndexEntry entry_of(const std::string& file, std::uint32_t n);
void set_entry(std::string& file, std::uint32_t n, const format::IndexEntry& entry);

// Recomputes the header CRC, so a test can change one header field alone.
void reseal_header(std::string& file);

}  // namespace quipset::testsupport
