// Editing a collection as text, as crontab -e and visudo edit theirs: the
// collection as UTF-8 (extract --utf8's form) in a private temporary file,
// the user's editor on it, the text checked as check checks a source and,
// once clean, converted as import converts UTF-8 and put in the
// collection's place under its lock. The text stays on disk, and is named,
// until it is converted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "companion/commands.h"
#include "platform/user_terminal.h"

namespace quipset::companion {

// For each tagline of `now`, the tagline of `before` it is, each side
// given as a hash of each tagline's record: one met unchanged (the hashes
// the same) in the same order, else, between two of those, the one at its
// place among those not met (a tagline edited where it stood), else one
// met unchanged elsewhere (moved); kNotBefore for one new. A few words a
// tagline, whatever the taglines hold.
inline constexpr std::uint32_t kNotBefore = ~std::uint32_t{0};
std::vector<std::uint32_t> pair_taglines(std::span<const std::uint64_t> before,
                                         std::span<const std::uint64_t> now);

// Edits the collection at `path` with `editor` (a shell command line) on
// `terminal`; the temporary file goes into `temporary_directory`.
ExitCode edit_collection(CommandContext& cx, const std::string& path, const std::string& editor,
                         const std::string& temporary_directory, platform::UserTerminal& terminal);

// `quipset edit FILE.TAG`: $VISUAL, else $EDITOR, else vi, the file in
// $TMPDIR, else /tmp.
ExitCode edit_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
