#include "text/code_pages.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "text/cp437.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace quipset::text {
namespace {

constexpr LatinCodePage kWindows1252Page = {0x80, kWindows1252High};

std::optional<char32_t> latin_character(const LatinCodePage& page, std::uint8_t byte) {
  if (byte < page.first || byte >= page.first + page.differs.size()) return byte;
  const char32_t c = page.differs[byte - page.first];
  if (c == 0) return std::nullopt;
  return c;
}

bool ascii_letter(int byte) { return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'); }
bool ascii_digit(int byte) { return byte >= '0' && byte <= '9'; }

// Code page 437's letters: the accented ones of 0x80-0xA5 and ß.
bool cp437_letter(int byte) {
  return (byte >= 0x80 && byte <= 0x9A) || (byte >= 0xA0 && byte <= 0xA5) || byte == 0xE1;
}
bool cp437_box(int byte) { return byte >= 0xB0 && byte <= 0xDF; }

// The letters of Windows-1252 above ASCII: Latin-1's and Š Œ Ž š œ ž Ÿ.
bool windows1252_letter(int byte) {
  return (byte >= 0xC0 && byte != 0xD7 && byte != 0xF7) || byte == 0x8A || byte == 0x8C ||
         byte == 0x8E || byte == 0x9A || byte == 0x9C || byte == 0x9E || byte == 0x9F;
}

// Whether a byte that is not UTF-8, between `before` and `after` (-1 for
// the edge of the text), reads as text in code page 437.
bool reads_as_cp437(int before, int byte, int after) {
  if (cp437_letter(byte)) return ascii_letter(before) || ascii_letter(after);
  if (cp437_box(byte)) return cp437_box(before) || cp437_box(after);
  return false;
}

// The same in Windows-1252.
bool reads_as_windows1252(int before, int byte, int after) {
  const auto letter = [](int b) { return ascii_letter(b) || windows1252_letter(b); };
  const bool blank_before = before < 0 || before == ' ' || before == '\t' || before == '\n';
  switch (byte) {
    case 0x91:  // ‘ “ before a word
    case 0x93:
      return !letter(before) && (ascii_letter(after) || ascii_digit(after));
    case 0x92:  // ’ ” after a word; ’ inside one, as in don’t
    case 0x94:
      return !blank_before && (!letter(after) || (byte == 0x92 && letter(before)));
    case 0x96:  // – — between blanks or figures; — between words
    case 0x97:
      return (before == ' ' && after == ' ') || (ascii_digit(before) && ascii_digit(after)) ||
             (byte == 0x97 && letter(before) && letter(after));
    case 0x85:  // … after a word
      return !blank_before;
    default:
      // Beside a letter of ASCII: a run of Latin-1 capitals is code page
      // 437's box drawing more often than it is a word.
      return windows1252_letter(byte) && (ascii_letter(before) || ascii_letter(after));
  }
}

// Whether every byte is below 0x80: 64 at a time, the words of each block
// or-ed together without a branch, so that the compiler can take them in
// vector registers.
bool ascii_only(std::string_view bytes) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= bytes.size(); i += kBlock) {
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kBlock; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data() + i + k, 8);
      any |= word;
    }
    if ((any & 0x8080808080808080u) != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::optional<Encoding> encoding_named(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  constexpr Encoding kNamed[] = {Encoding::kUtf8, Encoding::kCp437, Encoding::kWindows1252,
                                 Encoding::kIso8859_1, Encoding::kIso8859_15};
  for (std::size_t i = 0; i < kEncodingNames.size(); ++i) {
    if (lower == kEncodingNames[i]) return kNamed[i];
  }
  return std::nullopt;
}

std::optional<char32_t> single_byte_character(Encoding encoding, std::uint8_t byte) {
  switch (encoding) {
    case Encoding::kCp437:
      return byte < 0x80 ? char32_t{byte} : kCp437Glyphs[byte];
    case Encoding::kIso8859_15:
      return latin_character(kIso8859_15, byte);
    case Encoding::kUtf8:
      return std::nullopt;
    case Encoding::kUtf8OrWindows1252:
    case Encoding::kWindows1252:
    case Encoding::kIso8859_1:
      break;
  }
  return latin_character(kWindows1252Page, byte);
}

Decoded decode_front(std::string_view text, Encoding encoding) {
  const auto byte = static_cast<std::uint8_t>(text[0]);
  if (byte < 0x80) return {byte, 1, Decoded::Kind::kCharacter};
  Decoded::Kind single = Decoded::Kind::kCharacter;
  if (encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8OrWindows1252) {
    auto [c, length] = decode_utf8(text);
    if (length != 0) return {c, length, Decoded::Kind::kCharacter};
    if (encoding == Encoding::kUtf8) return {byte, 1, Decoded::Kind::kNone};
    single = Decoded::Kind::kFallback;
  }
  const std::optional<char32_t> c = single_byte_character(encoding, byte);
  if (!c) return {byte, 1, Decoded::Kind::kNone};
  return {*c, 1, single};
}

void EncodingGuess::take(std::string_view piece, bool last) {
  // Bytes all below 0x80 weigh nothing: only the last is kept, as the byte
  // before the next piece.
  if (carried_.empty() && ascii_only(piece)) {
    started_ = started_ || !piece.empty() || last;
    if (!piece.empty()) before_ = static_cast<std::uint8_t>(piece.back());
    return;
  }
  // The byte before the next one to weigh and those not weighed yet come
  // again in front of the piece.
  std::string whole;
  if (before_ >= 0) whole += static_cast<char>(before_);
  whole += carried_;
  whole += piece;
  const std::size_t at = before_ >= 0 ? 1 : 0;
  if (!started_) {
    if (whole.size() - at < 3 && !last) {
      carried_ = whole.substr(at);
      return;
    }
    byte_order_mark_ = std::string_view(whole).substr(at).starts_with("\xEF\xBB\xBF");
    started_ = true;
  }
  weigh(whole, at, last);
}

void EncodingGuess::weigh(std::string_view bytes, std::size_t at, bool last) {
  // UTF-8 needs four bytes ahead; the last ones wait for the next piece.
  const std::size_t end = last ? bytes.size() : (bytes.size() < 3 ? 0 : bytes.size() - 3);
  std::size_t i = at;
  while (i < end) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) {
      ++i;
      while (i + 8 <= end && ascii_only(bytes.substr(i, 8))) i += 8;
      continue;
    }
    const std::size_t length = utf8_sequence_length(bytes.substr(i));
    if (length != 0) {
      ++sequences_;
      i += length;
      continue;
    }
    ++not_utf8_;
    const int before = i == 0 ? before_ : static_cast<std::uint8_t>(bytes[i - 1]);
    const int after = i + 1 < bytes.size() ? static_cast<std::uint8_t>(bytes[i + 1]) : -1;
    if (reads_as_cp437(before, byte, after)) ++cp437_;
    if (reads_as_windows1252(before, byte, after)) ++windows1252_;
    ++i;
  }
  if (last) return;
  // A sequence weighed ends inside the bytes, so at most three are left.
  if (i > at) before_ = static_cast<std::uint8_t>(bytes[i - 1]);
  carried_ = std::string(bytes.substr(i));
}

Encoding EncodingGuess::encoding() const {
  if (byte_order_mark_ || not_utf8_ == 0) return Encoding::kUtf8OrWindows1252;
  return cp437_ > windows1252_ + sequences_ ? Encoding::kCp437 : Encoding::kUtf8OrWindows1252;
}

Encoding guess_encoding(std::string_view text) {
  EncodingGuess guess;
  guess.take(text, true);
  return guess.encoding();
}

}  // namespace quipset::text
