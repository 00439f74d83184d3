#include "companion/glyph_text.h"

#include <cstdint>
#include <cstring>

#include "collection/quipset_reader.h"
#include "console/cp437.h"

namespace quipset::companion {
namespace {

// Whether none of eight bytes is outside 0x20 to 0x7E: a byte of 0x80 or
// more sets its top bit; below that, one under 0x20 stays under 0x80 when
// 0x60 is added and one of 0x7F reaches 0x80 when 1 is. (A top bit set
// may carry into the next byte's sums, but the word is refused anyway.)
bool plain_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return ((word | ~(word + 0x60 * kOnes) | (word + kOnes)) & kTops) == 0;
}

bool plain_byte(char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::size_t plain_run_end(std::string_view cp437, std::size_t from) {
  const char* data = cp437.data();
  std::size_t i = from;
  while (cp437.size() - i >= 8 && plain_word(data + i)) i += 8;
  while (i < cp437.size() && plain_byte(data[i])) ++i;
  return i;
}

void append_glyphs(std::string& out, std::string_view cp437) {
  std::size_t from = 0;
  while (from < cp437.size()) {
    const std::size_t to = plain_run_end(cp437, from);
    out.append(cp437.data() + from, to - from);
    if (to == cp437.size()) break;
    out += console::cp437_glyph_utf8(static_cast<std::uint8_t>(cp437[to]));
    from = to + 1;
  }
}

void append_glyph_lines(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    append_glyphs(out, text.substr(0, end));
    out += '\n';
    if (end == std::string_view::npos) break;
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
}

void append_tagline_text(std::string& out, std::string_view record) {
  for (std::string_view line : collection::DisplayedLines(record)) {
    append_glyphs(out, collection::line_text(line));
    out += '\n';
  }
}

}  // namespace quipset::companion
