/*
 * Cuts text at each CR or LF and appends the pieces, converted from code page 437 to UTF-8.
 */
#include "collection/glyph_text.h"

#include "text/cp437.h"

namespace quipset::collection {

void append_glyph_lines(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    text::append_cp437_to_utf8(out, text.substr(0, end));
    out += '\n';
    if (end == std::string_view::npos) break;
    // "a\r\r\nb" gives "a", an empty line and "b".
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

}  // namespace quipset::collection
