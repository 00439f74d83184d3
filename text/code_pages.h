// The encodings a text to import may come in, and the one reader of them:
// UTF-8, code page 437 and the code pages of a byte a character that are
// Latin-1 but for one range of 32 bytes (Windows-1252 at 0x80-0x9F,
// ISO-8859-15 at 0xA0-0xBF). A table each for that range; the rest of each
// is Latin-1, a byte standing for the character of its value. Text labelled
// ISO-8859-1 is read as Windows-1252, as web browsers and mail readers read
// it: such text almost always holds Windows' quotation marks and dashes at
// 0x80-0x9F, and hardly ever the C1 control characters Latin-1 has there.
//
// And the guess made when a text does not say: bytes that are not UTF-8
// are read as code page 437 when they look like it (its accented letters
// inside words, its box drawing in runs), else as Windows-1252.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quipset::text {

enum class Encoding {
  kUtf8,               // every byte that is not UTF-8 stands for nothing
  kUtf8OrWindows1252,  // UTF-8, and each byte that is not read as Windows-1252
  kCp437,              // every byte its code page 437 character
  kWindows1252,
  kIso8859_1,  // read as Windows-1252
  kIso8859_15,
};

// A code page of a byte a character that differs from Latin-1 only in the
// 32 bytes from `first`; 0 in `differs` where it has no character.
struct LatinCodePage {
  std::uint8_t first;
  std::array<char32_t, 32> differs;
};

// clang-format off
// Latin-9: the euro sign and the French and Finnish letters Latin-1 lacks,
// in place of ¤ ¦ ¨ ´ ¸ ¼ ½ ¾.
inline constexpr LatinCodePage kIso8859_15 = {0xA0, {
    // 0xA0
    U'\u00A0', U'¡', U'¢', U'£', U'€', U'¥', U'Š', U'§', U'š', U'©', U'ª', U'«', U'¬', U'\u00AD', U'®', U'¯',
    // 0xB0
    U'°', U'±', U'²', U'³', U'Ž', U'µ', U'¶', U'·', U'ž', U'¹', U'º', U'»', U'Œ', U'œ', U'Ÿ', U'¿',
}};
// clang-format on

// The encoding a name on the command line means: utf-8, cp437,
// windows-1252, iso-8859-1, iso-8859-15, in any case; nothing for another.
std::optional<Encoding> encoding_named(std::string_view name);
// The names encoding_named takes, in the order the usage lists them.
inline constexpr std::array<std::string_view, 5> kEncodingNames = {"utf-8", "cp437", "windows-1252",
                                                                   "iso-8859-1", "iso-8859-15"};

// One character from the front of a text.
struct Decoded {
  enum class Kind {
    kCharacter,
    kFallback,  // a byte that is not UTF-8, read as Windows-1252
    kNone,      // a byte that stands for no character; `code_point` is its value
  };
  char32_t code_point = 0;
  std::size_t length = 1;
  Kind kind = Kind::kCharacter;
};

// Reads the character at the front of `text` (not empty). A byte below
// 0x80 is itself in every encoding; UTF-8 needs four bytes ahead (or the
// end of the text) to tell a sequence from a byte that starts none.
Decoded decode_front(std::string_view text, Encoding encoding);

// The character a byte from 0x80 on stands for in a code page of a byte a
// character (not UTF-8), if any.
std::optional<char32_t> single_byte_character(Encoding encoding, std::uint8_t byte);

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether the encoding reads a leading byte-order mark as one (and drops it).
inline bool reads_byte_order_mark(Encoding encoding) {
  return encoding == Encoding::kUtf8 || encoding == Encoding::kUtf8OrWindows1252;
}

// Weighs a text a piece at a time for the encoding it was written in, when
// it does not say: code page 437 or UTF-8 with other bytes as
// Windows-1252. A text that is all UTF-8 (or starts with a byte-order mark)
// is UTF-8. One that is not is code page 437 when more of its bytes read as
// that code page's letters inside words (the é of Café as 0x82, the ü of
// für as 0x81) and its box drawing in runs (╔═══╗) than read as the letters
// of Windows-1252 and Latin-1 inside words and its quotation marks and
// dashes where they stand in text (“so”, don’t, naïve), and than there are
// UTF-8 sequences: a tie is Windows-1252, as such a text was always read.
class EncodingGuess {
 public:
  // `last` says the text ends with this piece; pieces may end anywhere.
  void take(std::string_view piece, bool last);
  Encoding encoding() const;

 private:
  void weigh(std::string_view bytes, std::size_t at, bool last);

  int before_ = -1;      // the byte before those carried; -1 at the start
  std::string carried_;  // the bytes not weighed yet, from the start of a character
  bool started_ = false;
  bool byte_order_mark_ = false;
  std::uint64_t sequences_ = 0, not_utf8_ = 0;
  std::uint64_t cp437_ = 0, windows1252_ = 0;
};

Encoding guess_encoding(std::string_view text);

}  // namespace quipset::text
