// Quipset files built in memory, laid out as the converter lays them out,
// through the format library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace quipset::testsupport
