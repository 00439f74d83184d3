#include "text/cp437.h"

#include <bit>
#include <cstring>

#include "text/utf8.h"

namespace quipset::text {
namespace {

// Each glyph's UTF-8 bytes, padded to four so that one copy of four bytes
// writes any of them.
struct GlyphUtf8 {
  char bytes[4] = {};
  std::uint8_t length = 0;
};

constexpr std::array<GlyphUtf8, 256> kGlyphUtf8 = [] {
  std::array<GlyphUtf8, 256> table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    table[byte].length =
        static_cast<std::uint8_t>(encode_utf8(kCp437Glyphs[byte], table[byte].bytes));
  }
  return table;
}();

// Every glyph lies in the Basic Multilingual Plane, so three bytes of UTF-8
// at most stand for one byte.
constexpr std::size_t kLongestGlyph = 3;
static_assert([] {
  for (char32_t c : kCp437Glyphs) {
    if (c >= 0x10000) return false;
  }
  return true;
}());

// The reverse of the glyph table for the glyphs above ASCII: the code point's
// high byte picks one of the few 256-entry pages that hold glyphs, whose
// entry at the low byte is the code page's byte (0 for none: no glyph above
// ASCII is 0x00's).
struct ReverseTable {
  static constexpr std::size_t kPages = 0x27;  // the glyphs end in U+26xx
  std::array<std::uint8_t, kPages> page_of{};  // 0: no glyph on the page
  std::array<std::array<std::uint8_t, 256>, 10> pages{};
  bool unique = true;  // no two bytes share a glyph above ASCII
};

constexpr ReverseTable kReverse = [] {
  ReverseTable table;
  std::size_t used = 1;  // page 0 stays empty for the pages without glyphs
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const char32_t c = kCp437Glyphs[byte];
    if (c < 0x80) continue;
    std::uint8_t& page = table.page_of[c >> 8];
    if (page == 0) page = static_cast<std::uint8_t>(used++);
    std::uint8_t& entry = table.pages[page][c & 0xFF];
    if (entry != 0) table.unique = false;
    entry = static_cast<std::uint8_t>(byte);
  }
  return table;
}();
static_assert(kReverse.unique);
static_assert([] {
  for (char32_t c : kCp437Glyphs) {
    if (c >= 0x80 && (c >> 8) >= ReverseTable::kPages) return false;
  }
  return true;
}());

// Whether all eight bytes of `word` are printable ASCII, 0x20 to 0x7E: the
// bytes whose glyph is the byte itself. Once no byte has its high bit set,
// neither sum carries from one byte into the next.
constexpr bool printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  if (((word | (word + kOnes)) & kHigh) != 0) return false;  // 0x80 and up, or 0x7F
  return ((word + 0x60 * kOnes) & kHigh) == kHigh;           // none below 0x20
}

// The number of bytes below 0x80 at the start of `text`.
std::size_t ascii_run(std::string_view text) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kHigh) != 0) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

}  // namespace

std::size_t printable_ascii_prefix(std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    if (const std::uint64_t others = not_printable_ascii(word); others != 0) {
      // The first byte in memory that is not printable ASCII.
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(others)
                                                                 : std::countl_zero(others);
      return i + static_cast<std::size_t>(bit / 8);
    }
  }
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] < 0x7F) ++i;
  return i;
}

std::string_view cp437_glyph_utf8(std::uint8_t byte) {
  return {kGlyphUtf8[byte].bytes, kGlyphUtf8[byte].length};
}

std::optional<std::uint8_t> cp437_byte(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  if ((c >> 8) >= ReverseTable::kPages) return std::nullopt;
  const std::uint8_t page = kReverse.page_of[c >> 8];
  if (page == 0) return std::nullopt;
  const std::uint8_t byte = kReverse.pages[page][c & 0xFF];
  if (byte == 0) return std::nullopt;
  return byte;
}

void append_cp437_to_utf8(std::string& out, std::string_view bytes) {
  // In pieces, so that room for the longest glyphs is never wanted for a
  // whole long text at once.
  constexpr std::size_t kPiece = 4096;
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kPiece);
    bytes.remove_prefix(piece.size());
    const std::size_t start = out.size();
    // One byte more than the longest glyphs take, for the last glyph's
    // copy of four.
    out.resize(start + kLongestGlyph * piece.size() + 1);
    char* to = out.data() + start;
    const char* from = piece.data();
    const char* const end = from + piece.size();
    auto put_glyph = [&to](char byte) {
      const GlyphUtf8& glyph = kGlyphUtf8[static_cast<unsigned char>(byte)];
      std::memcpy(to, glyph.bytes, 4);
      to += glyph.length;
    };
    // Eight bytes at a time: copied when all are printable, else each as
    // its glyph.
    for (; end - from >= 8; from += 8) {
      std::uint64_t word;
      std::memcpy(&word, from, 8);
      if (printable_ascii(word)) {
        std::memcpy(to, from, 8);
        to += 8;
      } else {
        for (int i = 0; i < 8; ++i) put_glyph(from[i]);
      }
    }
    // Fewer than eight left: when the last eight bytes are all printable,
    // those already done were copied as they are, so one copy of eight
    // ending at the end finishes the piece.
    if (const std::size_t left = static_cast<std::size_t>(end - from); left != 0) {
      std::uint64_t last = 0;  // never printable: it holds NULs
      if (piece.size() >= 8) std::memcpy(&last, end - 8, 8);
      if (printable_ascii(last)) {
        std::memcpy(to - (8 - left), end - 8, 8);
        to += left;
      } else {
        while (from != end) put_glyph(*from++);
      }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
  }
}

void append_utf8_to_cp437(std::string& out, std::string_view text) {
  while (!text.empty()) {
    const std::size_t ascii = ascii_run(text);
    out.append(text.substr(0, ascii));
    text.remove_prefix(ascii);
    if (text.empty()) break;
    const Utf8Front front = utf8_front(text);
    if (front.kind != Utf8Front::Kind::kWhole) {
      out += text.front();
      text.remove_prefix(1);
      continue;
    }
    const std::optional<std::uint8_t> byte = cp437_byte(front.code_point);
    out += byte ? static_cast<char>(*byte) : '?';
    text.remove_prefix(front.length);
  }
}

}  // namespace quipset::text
