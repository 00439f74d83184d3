// The commands that change a collection in place of an editor: add a
// tagline, remove taglines by number, merge collections into one and weed
// one of duplicates. Each writes the new file whole beside the old and puts
// it in place under the collection's lock (the one a cyclic pick takes), so
// a pick at the same moment reads the old file or the new one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "collection/collection_image.h"
#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/names.h"
#include "companion/commands.h"
#include "format/header.h"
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
// A collection that is not there yet is made, its author line `author`
// (NONE when none is given); `author` is refused for one that is there.
ExitCode add_tagline(CommandContext& cx, const std::string& path, std::string_view text,
                     std::string_view from, bool force,
                     std::optional<text::Encoding> encoding = text::Encoding::kUtf8,
                     bool dry_run = false, std::span<const std::uint64_t> line_numbers = {},
                     const std::optional<std::string>& author = std::nullopt);

// The names of the collection `path` names (PATH.TAG without an
// extension), its symbolic links followed: a collection reached through a
// link is read, locked, replaced and given its pointer file where the file
// it points to is, so that the link stays a link.
Outcome<collection::DerivedNames> collection_names(CommandContext& cx, const std::string& path);

// Whether the pointer file of `names` is the collection itself under
// another name; says so. Asked before the pointer file is written.
bool pointer_would_be_collection(CommandContext& cx, const collection::DerivedNames& names);

// The collection in the file `path`, named as given (the names of
// collection_names, or git's files, named for a merge alone), read whole
// for a command that writes it anew, its header kept for the file written:
// judged as every command judges a collection (open_collection.h), then
// refused unless it is sound (verify's words for its first problem). The
// failure has its reason, unsaid, and kTrouble.
Outcome<std::unique_ptr<collection::CollectionImage>> load_collection(CommandContext& cx,
                                                                      const std::string& path);

// The same collection judged and refused as load_collection judges it, its
// records left in the file, which is given open: for an edit that reads
// them again and copies them by place.
Outcome<std::unique_ptr<collection::FileBytes>> open_sound_collection(CommandContext& cx,
                                                                      const std::string& path);

// A collection in its file, judged as load_collection judges it and walked
// once, the file kept open so that its records can be read again or copied
// from it rather than held.
struct WalkedCollection {
  std::unique_ptr<collection::FileBytes> bytes;
  format::Header header;
  std::uint32_t count = 0;
};

// The collection in the file `path`, named as given, its records handed to
// `each` (its number, its bytes after the mark, valid during the call, and
// the CRC its entry gives) as the check reads them: they count only once
// the walk succeeds. Fails as load_collection does.
Outcome<WalkedCollection> walk_collection(
    CommandContext& cx, const std::string& path,
    const std::function<void(std::uint32_t number, std::string_view record, std::uint16_t crc)>&
        each);

// Where the cycle goes on once a collection of `count` taglines becomes
// one of `kept`: at the tagline that would have come next, as the new
// collection numbers it.
struct PointerMove {
  std::uint16_t now = 0;         // the pointer as it is, as five digits give it
  std::uint16_t then = 0;        // the pointer for the new collection
  std::uint32_t next = 0;        // the tagline the cycle goes on at, numbered as now
  std::uint32_t renumbered = 0;  // and as then
};

// Plans the move: `carry` gets the move with `next` set to the tagline
// the cycle would go on at and sets `renumbered` (below `kept`), and
// `next` again if the cycle goes on at another tagline. Nothing for a
// collection without a pointer file; a pointer file that is there but
// cannot be read fails, as the collection must not change under it.
Outcome<std::optional<PointerMove>> plan_pointer_move(
    CommandContext& cx, const collection::DerivedNames& names, std::uint32_t count,
    std::uint32_t kept, const std::function<void(PointerMove&)>& carry);

// Puts `image` in the collection's place, and the pointer file, if `move`
// says it moves, with it, so that a run ended between the two leaves a
// pair the next lock settles. Says what could not be written.
ExitCode write_with_pointer(CommandContext& cx, const collection::DerivedNames& names,
                            const collection::CollectionImage& image,
                            const std::optional<PointerMove>& move);

// "the cycle continues at tagline N", for a move.
void say_pointer(CommandContext& cx, const std::optional<PointerMove>& move);

// The author field of --author NAME (NAME in code page 437, NONE for no
// signature), cut to the signature's 40 bytes.
std::array<std::uint8_t, format::kAuthorFieldSize> author_field_of(std::string_view name);

// A collection to change, locked (the lock a cyclic pick takes) and then
// read whole: the one first step of every command that changes one in
// place.
struct Held {
  collection::DerivedNames names;
  std::unique_ptr<collection::CollectionLock> lock;
  std::unique_ptr<collection::CollectionImage> image;  // none for a collection not there yet
};

// The collection `operand` names (collection_names), locked, then read.
// `rewrites_pointer`: the command rewrites the pointer file, which must
// then not be the collection under another name. `may_be_new`: a
// collection not there yet is no failure, and has no image. A failure is
// said, and has no reason.
Outcome<Held> lock_and_load(CommandContext& cx, const std::string& operand, bool rewrites_pointer,
                            bool may_be_new);

ExitCode add_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode remove_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode merge_command(CommandContext& cx, const Command& command, const Arguments& args);
ExitCode dedupe_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
