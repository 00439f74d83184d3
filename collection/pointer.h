// The pointer file beside a collection, which remembers the tagline the
// cyclic method showed last, and the two ways of choosing a tagline's number:
// the cyclic step and the draw from a generator of 0 to 32767.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/files.h"

namespace quipset::collection {

// The pointer file's bytes as a decimal number: leading white space, one
// optional sign, then digits up to the first other byte. No digits give 0.
long parse_pointer(std::span<const std::uint8_t> bytes);

// The stored number of the pointer file (up to its first five bytes), or
// nothing when it cannot be opened or read.
std::optional<long> read_pointer(platform::FileSystem& files, const std::string& path);

// The number after the stored one, wrapping after the last tagline. A
// stored number that is no tagline of this file (negative, or not below the
// count) starts again at 0, as no stored number does.
std::uint16_t next_cyclic_number(std::optional<long> stored, std::uint16_t count);

// A number below `count` from the generator's draws (0 to 32767 each). Up to
// 32768 taglines one draw decides; above, two draws together reach them all.
std::uint16_t draw_random_number(std::uint16_t count, const std::function<int()>& draw);

// The pointer file's content for `number`: five digits at least, no line end.
std::string pointer_text(std::uint16_t number);

// Replaces the pointer file with `number` as five digits, no line end.
// Returns an errno value. `before_install`, if given, runs once the new file
// is complete, before it takes the old one's place: what must happen first
// (the tagline written), so that a failure there leaves the old pointer file
// (false; save_pointer then returns ECANCELED).
int save_pointer(platform::FileSystem& files, const std::string& pointer_path, std::uint16_t number,
                 const std::function<bool()>& before_install = {});

}  // namespace quipset::collection
