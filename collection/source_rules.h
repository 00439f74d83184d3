// What a tagline source must be for the converter to take it: the line that
// starts a tagline, the longest author line and tagline line, and the name
// a source may not carry.
#pragma once

#include <cstddef>
#include <string_view>

namespace quipset::collection {

// A line that starts with these five hyphens starts a new tagline.
inline constexpr std::string_view kSeparator = "-----";
inline constexpr std::size_t kMaxAuthorLength = 40;
inline constexpr std::size_t kMaxTaglineLineLength = 70;
// The most lines of a tagline the boot screen has room for; dawnlit refuses
// a tagline that reaches one more.
inline constexpr std::size_t kMostShownLines = 8;

inline bool is_separator(std::string_view line) { return line.starts_with(kSeparator); }

// Whether the extension is ".TAG" in any case: such a file is a Quipset
// file already, and converting it would overwrite it with itself.
bool is_quipset_extension(std::string_view extension);

}  // namespace quipset::collection
