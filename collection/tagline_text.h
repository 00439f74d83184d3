// A tagline as plain text: a record's lines as the boot screen draws them,
// and the whole tagline in UTF-8 with its author, for a mail signature, a
// greeting or a screen that cannot be drawn. Every byte becomes its glyph,
// so no control byte of the file ever reaches a terminal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quipset::collection {

// A record's lines as the displayer draws them: split at LF, each line with
// its two leading spaces and its text, the CR before the LF dropped. Bytes
// after the last LF are never shown.
std::vector<std::string_view> displayed_lines(std::string_view record);

// The text of a displayed line without the two spaces every stored line
// starts with.
std::string_view line_text(std::string_view displayed_line);

// The author a header's author field names: the field without the " \xFE "
// mark in front and the blanks after the name.
std::string_view author_name(std::string_view author_field);

// The tagline's lines in UTF-8, one a line, then "-- AUTHOR" unless
// `with_author` is false or the author is NONE or empty.
std::string tagline_utf8(std::string_view record, std::string_view author_field, bool with_author);

}  // namespace quipset::collection
