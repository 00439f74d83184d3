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
#include "companion/exit_code.h"
#include "companion/outcome.h"
#include "console/clock.h"
#include "platform/files.h"
#include "platform/system_random.h"

namespace quipset::companion {

// The lines of a tagline the boot screen can show.
inline constexpr unsigned kDefaultMaxLines = collection::kMostShownLines;

// The number of --max-lines N, or the usage problem of a word that is none.
Outcome<unsigned> max_lines_of(std::string_view text);
// The same for --max-chars N and --min-chars N, the option named in the problem.
Outcome<unsigned> count_of(std::string_view option, std::string_view text);

// The length of a tagline that --max-chars and --min-chars look at: the
// characters of its displayed lines (each byte one glyph), the two leading
// spaces and the line ends left out.
std::size_t tagline_chars(std::string_view record);

// What a pick with no file falls back on, and where its draws come from.
struct PickSources {
  // $QUIPSET_COLLECTION: collections (or directories of them) separated by ':'.
  std::optional<std::string> collection = std::nullopt;
  std::optional<std::string> data_home = std::nullopt;  // $XDG_DATA_HOME
  std::optional<std::string> home = std::nullopt;       // $HOME
  platform::RandomSource& random = platform::system_random_source();
  // Where --daily takes today's date from: $QUIPSET_DATE (YYYY-MM-DD) when
  // set, else the local date of `clock` (the system's when none).
  std::optional<std::string> date = std::nullopt;
  console::Clock* clock = nullptr;
};

// The place of the day's tagline among `n` for day `day` (counted from
// 1970-01-01) of a collection drawing by `seed`: over each n days running
// every place once, so no place two days running when n > 1, and each as
// likely on any day.
std::uint32_t daily_place(std::uint64_t seed, std::int64_t day, std::uint32_t n);

// The process's environment and the system's random source.
PickSources pick_sources_from_environment();

// `args` are the words after "pick": [--no-author] [--max-lines N]
// [--max-chars N] [--min-chars N] [--equal] [--list] [FILE.TAG...] [c|r].
// The tagline goes to `out`, problems to `err`. Exit kSuccess with a
// tagline shown, kNegative with none to show, kTrouble for an unreadable or
// invalid file (or a pointer file that cannot be written); a tagline that
// cannot be written to `out` is kTrouble with no message, left to the
// caller that checks its stream, and a cyclic pick then leaves the pointer
// file as it was.
ExitCode run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  platform::FileSystem& files, const PickSources& sources);
// The same with pick_sources_from_environment().
ExitCode run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  platform::FileSystem& files);

}  // namespace quipset::companion
