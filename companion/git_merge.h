// `quipset merge-driver`: git's merge driver for collections
// (merge.quipset.driver), a three-way merge of the collection at the
// common ancestor (BASE), ours (OURS) and theirs (THEIRS), tagline by
// tagline, two taglines being the same when their duplicate key is
// (tagline_key, the one add refuses a duplicate by). The merged collection
// takes OURS's place, whole, as git asks.
//
// What the merge keeps: every tagline of ours, in its order, but those
// theirs removed and ours left as they were; then theirs' new taglines in
// their order, but those ours holds already (both sides added them) and
// those ours removed and theirs left as they were. A tagline changed on one
// side (its text, its key the same) comes out as that side has it; changed
// on both, as ours has it, and said. A tagline removed on one side and
// changed on the other is kept, changed. The author and the banner come
// from the side that changed them; both sides giving the author a
// different change is a conflict only a person can settle, and so is the
// one way the merge fails while its inputs are sound: OURS is then left as
// it was.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "collection/collection_image.h"
#include "companion/commands.h"
#include "companion/outcome.h"
#include "format/layout.h"

namespace quipset::companion {

using AuthorField = std::array<std::uint8_t, format::kAuthorFieldSize>;

struct ThreeWayMerge {
  std::unique_ptr<collection::CollectionImage> merged;  // none when it failed
  // What the merge decided that someone may want to know, by the number
  // of the tagline in ours or theirs: a tagline both sides changed, one
  // removed on a side and changed on the other.
  std::vector<std::string> notes;
  // Why nothing was merged: the authors' conflict (kNegative), or more
  // taglines than a Quipset file holds (kTrouble).
  std::optional<Failure> failure;
  std::uint32_t from_theirs = 0;  // theirs' new taglines, after ours
};

// The merge of `ours` and `theirs` from `base` (none when the two have no
// common ancestor: both sides added the file). `author`, if given, is the
// merged collection's author field whatever the sides did.
ThreeWayMerge merge_three_ways(const collection::CollectionImage* base,
                               const collection::CollectionImage& ours,
                               const collection::CollectionImage& theirs,
                               const std::optional<AuthorField>& author = std::nullopt);

// The merge of the collections at `base`, `ours` and `theirs`, written in
// `ours`'s place. `name` is what messages call the collection (git's %P),
// or empty for `ours`'s name; `author`, if any, the author field to give it.
// An empty `base` has no tagline in common with either side; every other
// input must be a sound collection.
ExitCode merge_driver(CommandContext& cx, const std::string& base, const std::string& ours,
                      const std::string& theirs, const std::string& name,
                      const std::optional<std::string>& author);

ExitCode merge_driver_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
