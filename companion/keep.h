// The commands that change a collection in place of an editor: add a
// tagline, remove taglines by number, merge collections into one and weed
// one of duplicates. Each writes the new file whole beside the old and puts
// it in place under the collection's lock (the one a cyclic pick takes), so
// a pick at the same moment reads the old file or the new one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collection/quipset_writer.h"
#include "companion/commands.h"
#include "format/layout.h"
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

// The collection at `path` read whole, for a command that writes it anew:
// refused (kNegative) unless sound, as writing a damaged collection anew
// would make its damage permanent, and hide it; kTrouble for a file that
// cannot be read.
Outcome<std::unique_ptr<collection::CollectionImage>> load_collection(CommandContext& cx,
                                                                      const std::string& path);

// The author field of --author NAME (NAME in code page 437, NONE for no
// signature), cut to the signature's 40 bytes.
std::array<std::uint8_t, format::kAuthorFieldSize> author_field_of(std::string_view name);

ExitCode add_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode remove_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode merge_command(CommandContext& cx, const std::vector<std::string>& words);
ExitCode dedupe_command(CommandContext& cx, const std::vector<std::string>& words);

}  // namespace quipset::companion
