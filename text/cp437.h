// Code page 437 as the PC's character generator draws it: every one of the
// 256 bytes has a glyph, the control range included (0x01 is a smiling
// face, 0x7F a house). 0x00 draws as a blank. One table each way between
// the bytes and their glyphs, and the conversions of whole texts to and from
// UTF-8, which copy runs of ASCII whole rather than byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quipset::text {

// clang-format off
inline constexpr std::array<char32_t, 256> kCp437Glyphs = {
    // 0x00
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    // 0x10
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // 0xB0
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // 0xE0
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
// clang-format on

// The number of printable ASCII bytes (0x20 to 0x7E) at the start of
// `bytes`: the bytes that are their own glyph and their own character.
std::size_t printable_ascii_prefix(std::string_view bytes);

// The high bit of each of the eight bytes of `word` that is not printable
// ASCII, and of no other: the sums are taken over the low seven bits of
// each byte, so none carries from one byte into the next.
constexpr std::uint64_t not_printable_ascii(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t low = word & ~kHigh;
  const std::uint64_t del = low + kOnes;                // 0x7F
  const std::uint64_t control = ~(low + 0x60 * kOnes);  // below 0x20
  return (word | del | control) & kHigh;
}

// The glyph of one byte, as UTF-8.
std::string_view cp437_glyph_utf8(std::uint8_t byte);

// The byte that stands for a character: below U+0080 its own byte (a
// control byte stands for itself), from there on the byte whose glyph it
// is; nothing where the code page has no glyph for it.
std::optional<std::uint8_t> cp437_byte(char32_t c);

// Appends every byte of `bytes` as its glyph, in UTF-8, as the screen draws
// it: the control bytes and 0x7F as their pictures, so no byte of the text
// can drive a terminal.
void append_cp437_to_utf8(std::string& out, std::string_view bytes);

// Appends a name from the system (UTF-8, or any bytes) as code page 437
// bytes to be shown glyph by glyph: each well-formed UTF-8 character above
// ASCII becomes the byte whose glyph it is, or '?' where the code page has
// none; every other byte stays as it is, one glyph a byte. So the result
// has a byte a character.
void append_utf8_to_cp437(std::string& out, std::string_view text);

}  // namespace quipset::text
