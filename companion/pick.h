// `quipset pick`: one tagline as plain text, for the end of a mail, a post
// or a terminal greeting: its lines as dawnlit shows them, in UTF-8, then
// the author. Drawn at random from the system's random source, or the next
// of the cycle dawnlit walks, through the same pointer file. A random pick
// may draw from several collections: first a collection, by its share
// (its number of taglines, or the same for each), from the headers alone,
// then a tagline of that one.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collection/source_rules.h"
#include "companion/commands.h"

namespace quipset::companion {

// The lines of a tagline the boot screen can show.
inline constexpr unsigned kDefaultMaxLines = collection::kMostShownLines;

// The length of a tagline that --max-chars and --min-chars look at: the
// characters of its displayed lines (each byte one glyph), the two leading
// spaces and the line ends left out.
std::size_t tagline_chars(std::string_view record);

// The place of the day's tagline among `n` for day `day` (counted from
// 1970-01-01) of a collection drawing by `seed`: over each n days running
// every place once, so no place two days running when n > 1, and each as
// likely on any day.
std::uint32_t daily_place(std::uint64_t seed, std::int64_t day, std::uint32_t n);

// `quipset pick [--no-author] [--max-lines N] [--max-chars N] [--min-chars
// N] [--equal] [--list] [--daily] [FILE.TAG...] [c|r]`: the tagline goes to `out`,
// problems to `err`. Exit kSuccess with a tagline shown, kNegative with
// none to show, kTrouble for an unreadable or invalid file (or a pointer
// file that cannot be written); a tagline that cannot be written to `out`
// is kTrouble with no message, left to the caller that checks its stream,
// and a cyclic pick then leaves the pointer file as it was. With no file,
// the collections of the context's environment.
ExitCode pick_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
