// Choosing the one tagline a run shows: the cyclic method walks the file one
// tagline per run and keeps its place in the pointer file; the random method
// draws afresh and leaves the pointer file alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "bootshow/quipset_file.h"
#include "console/files.h"
#include "console/pc.h"
#include "format/header.h"

namespace quipset::bootshow {

enum class ReadMethod { kCyclic, kRandom };

struct Selection {
  std::uint16_t number = 0;  // counted from 0, as the footer shows it
  format::IndexEntry entry;
};

// The pointer file's bytes as a decimal number: leading white space, one
// optional sign, then digits up to the first other byte. No digits give 0.
long parse_pointer(std::span<const std::uint8_t> bytes);

// The stored number of the pointer file (up to its first five bytes), or
// nothing when it cannot be opened or read.
std::optional<long> read_pointer(console::FileSystem& files, const std::string& path);

// The number after the stored one, wrapping after the last tagline. A
// stored number that is no tagline of this file (negative, or not below the
// count) starts again at 0, as no stored number does.
std::uint16_t next_cyclic_number(std::optional<long> stored, std::uint16_t count);

// A number below `count` from the generator's draws (0 to 32767 each). Up to
// 32768 taglines one draw decides; above, two draws together reach them all.
std::uint16_t draw_random_number(std::uint16_t count, const std::function<int()>& draw);

std::uint16_t read_tagline_count(QuipsetFile& file);

// Reads the count, seeds the generator from the calendar seconds (in both
// methods), chooses the number and reads its index entry. Nothing when the
// file holds no tagline at all, or is too short to hold the header and the
// chosen entry.
std::optional<Selection> select_tagline(QuipsetFile& file, ReadMethod method,
                                        const std::string& pointer_path, console::Pc& pc,
                                        console::FileSystem& files);

// Replaces the pointer file with `number` as five digits, no line end.
// Returns an errno value.
int save_pointer(console::FileSystem& files, const std::string& pointer_path,
                 std::uint16_t number);

}  // namespace quipset::bootshow
