// Windows-1252, the code page of text files written on Windows: Latin-1
// but for 0x80-0x9F, where Latin-1 has control characters and Windows-1252
// has the typographer's punctuation (’ “ ” – — …), the euro sign and a few
// letters. Five bytes of that range stand for no character at all. The one
// table of it in the tree: the importers read it through code_pages.h, a
// byte that is not UTF-8 through it unless a text reads as code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quipset::text {

// The characters of 0x80 to 0x9F; 0 where the code page has none (0x81,
// 0x8D, 0x8F, 0x90, 0x9D).
// clang-format off
inline constexpr std::array<char32_t, 32> kWindows1252High = {
    // 0x80
    U'€', 0,     U'‚', U'ƒ', U'„', U'…', U'†', U'‡', U'ˆ', U'‰', U'Š', U'‹', U'Œ', 0,     U'Ž', 0,
    // 0x90
    0,     U'‘', U'’', U'“', U'”', U'•', U'–', U'—', U'˜', U'™', U'š', U'›', U'œ', 0,     U'ž', U'Ÿ',
};
// clang-format on

// The character a byte stands for in Windows-1252: itself below 0x80 and
// from 0xA0 on (as in Latin-1), the table's in between; nothing for the
// five bytes the code page leaves out.
std::optional<char32_t> windows1252_character(std::uint8_t byte);

}  // namespace quipset::text
