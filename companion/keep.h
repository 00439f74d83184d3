// The commands that change a collection in place of an editor: add a
// tagline, remove taglines by number, merge collections into one and weed
// one of duplicates. Each writes the new file whole beside the old and puts
// it in place under the collection's lock (the one a cyclic pick takes), so
// a pick at the same moment reads the old file or the new one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/commands.h"
#include "text/code_pages.h"

namespace quipset::companion {

// Appends the tagline `text` (in `encoding`, guessed when none is given,
// laid out and checked as the fortune import lays out an entry) to the
// collection at `path`. `from` names the text in messages ("standard
// input"). A tagline whose words are
// those of one in the collection (tagline_key) is refused with that one's
// number unless `force`. Prints the tagline as stored, as pick prints it,
// after its number; with `dry_run` only that, and nothing is written.
// `line_numbers`, when given, is the line of `from` each line of the text
// came from, for the messages (the lines of a mail, not of its tagline).
ExitCode add_tagline(CommandContext& cx, const std::string& path, std::string_view text,
                     std::string_view from, bool force,
                     std::optional<text::Encoding> encoding = text::Encoding::kUtf8,
                     bool dry_run = false, std::span<const std::uint64_t> line_numbers = {});

ExitCode add_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode remove_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode merge_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode dedupe_command(CommandContext& cx, const std::vector<std::string>& words);

}  // namespace quipset::companion
