#include "companion/git_merge.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "collection/file_bytes.h"
#include "collection/tagline_key.h"
#include "collection/tagline_text.h"
#include "companion/keep.h"
#include "format/layout.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;

// Where one tagline stands in each of the three collections: its number
// there, or none. The k-th tagline of a key in one collection is the k-th
// of that key in the others, so a key held twice pairs up in order.
struct Slot {
  std::optional<std::uint32_t> base, ours, theirs;
};

struct KeyPlaces {
  std::vector<Slot> slots;  // by the tagline's place among those of its key
  std::uint32_t in_base = 0, in_ours = 0, in_theirs = 0;
};

// For each tagline of a collection, its key's places and its place among them.
using Placed = std::vector<std::pair<KeyPlaces*, std::uint32_t>>;

class Places {
 public:
  // Enters every tagline of `image` in the side `side` of the slots.
  Placed enter(const CollectionImage& image, std::uint32_t KeyPlaces::*count,
               std::optional<std::uint32_t> Slot::*side) {
    Placed placed;
    placed.reserve(image.count());
    for (std::uint32_t n = 0; n < image.count(); ++n) {
      key_.clear();
      collection::append_tagline_key(key_, image.record(n));
      KeyPlaces& places = by_key_[key_];
      const std::uint32_t k = places.*count;
      ++(places.*count);
      if (places.slots.size() <= k) places.slots.resize(k + 1);
      places.slots[k].*side = n;
      placed.emplace_back(&places, k);
    }
    return placed;
  }

 private:
  std::unordered_map<std::string, KeyPlaces> by_key_;
  std::string key_;
};

// The author's text for a message: its glyphs in quotes.
std::string author_named(const AuthorField& field) {
  const std::string_view bytes(reinterpret_cast<const char*>(field.data()), field.size());
  std::string text = "\"";
  text::append_cp437_to_utf8(text, collection::decode_author(bytes).text);
  return text + "\"";
}

// A field of the header as the sides left it: the side that changed it,
// or either when they agree. Nothing when both changed it, each their way.
template <typename Field>
std::optional<Field> merged_field(const Field* base, const Field& ours, const Field& theirs) {
  if (ours == theirs) return ours;
  if (base != nullptr && ours == *base) return theirs;
  if (base != nullptr && theirs == *base) return ours;
  return std::nullopt;
}

}  // namespace

ThreeWayMerge merge_three_ways(const CollectionImage* base, const CollectionImage& ours,
                               const CollectionImage& theirs,
                               const std::optional<AuthorField>& author) {
  ThreeWayMerge result;
  format::Header header = ours.header();
  const format::Header* base_header = base != nullptr ? &base->header() : nullptr;
  if (author) {
    header.author_field = *author;
  } else if (std::optional<AuthorField> merged =
                 merged_field(base_header ? &base_header->author_field : nullptr,
                              ours.header().author_field, theirs.header().author_field)) {
    header.author_field = *merged;
  } else {
    result.failure =
        Failure{kNegative, "the author was changed on both sides, to " +
                               author_named(ours.header().author_field) + " in ours and to " +
                               author_named(theirs.header().author_field) + " in theirs"};
    return result;
  }
  // Banners changed on both sides are no conflict: ours stays, as the
  // converter's own texts are no one's choice.
  header.banner = merged_field(base_header ? &base_header->banner : nullptr, ours.header().banner,
                               theirs.header().banner)
                      .value_or(ours.header().banner);

  Places places;
  if (base != nullptr) places.enter(*base, &KeyPlaces::in_base, &Slot::base);
  const Placed in_ours = places.enter(ours, &KeyPlaces::in_ours, &Slot::ours);
  const Placed in_theirs = places.enter(theirs, &KeyPlaces::in_theirs, &Slot::theirs);

  auto merged = std::make_unique<CollectionImage>(header);
  auto take = [&](const CollectionImage& from, std::uint32_t n) {
    if (merged->add(from.record(n), from.crc(n))) return true;
    result.failure = Failure{kTrouble,
                             "the merge would hold more than the 65535 taglines a "
                             "Quipset file can"};
    return false;
  };
  auto note = [&](std::string_view side, std::uint32_t n, std::string_view what) {
    result.notes.push_back("tagline " + std::to_string(n) + " of " + std::string(side) + ": " +
                           std::string(what));
  };

  // Ours, in its order.
  for (std::uint32_t n = 0; n < ours.count(); ++n) {
    const Slot& slot = in_ours[n].first->slots[in_ours[n].second];
    const std::string_view mine = ours.record(n);
    if (!slot.base) {
      // Added on our side, or on both.
      if (!take(ours, n)) return result;
      continue;
    }
    const bool changed_here = mine != base->record(*slot.base);
    if (!slot.theirs) {
      // Removed on their side: kept only when changed on ours.
      if (!changed_here) continue;
      note("ours", n, "removed on their side but changed on ours, so kept");
      if (!take(ours, n)) return result;
      continue;
    }
    const bool changed_there = theirs.record(*slot.theirs) != base->record(*slot.base);
    if (changed_there && !changed_here) {
      if (!take(theirs, *slot.theirs)) return result;
      continue;
    }
    if (changed_there && changed_here && mine != theirs.record(*slot.theirs)) {
      note("ours", n, "changed on both sides; ours kept");
    }
    if (!take(ours, n)) return result;
  }
  // Then theirs' new ones, in their order.
  for (std::uint32_t n = 0; n < theirs.count(); ++n) {
    const Slot& slot = in_theirs[n].first->slots[in_theirs[n].second];
    if (slot.ours) continue;  // merged above
    if (slot.base) {
      // Removed on our side: kept only when changed on theirs.
      if (theirs.record(n) == base->record(*slot.base)) continue;
      note("theirs", n, "removed on our side but changed on theirs, so kept");
    }
    if (!take(theirs, n)) return result;
    ++result.from_theirs;
  }
  result.merged = std::move(merged);
  return result;
}

ExitCode merge_driver(CommandContext& cx, const std::string& base_path,
                      const std::string& ours_path, const std::string& theirs_path,
                      const std::string& name, const std::optional<std::string>& author) {
  const std::string& called = name.empty() ? ours_path : name;
  // Every input is read before anything is written; the first that cannot
  // be merged is named by its side and its file, and ours stays as it was.
  auto refuse = [&](std::string_view side, const std::string& path, const Failure& failure) {
    return cx.report.fail(called,
                          std::string(side) + " (" + platform::printable_name(path) +
                              "): " + failure.reason + "; nothing merged, ours left as it was",
                          kTrouble);
  };
  // No lock is taken: git hands its own files, named for this merge
  // alone, and a lock file made beside them would be left in the work tree.
  std::unique_ptr<CollectionImage> base;
  const platform::Result<platform::FileInfo> base_info = cx.files.info(base_path);
  // git hands an empty file for the ancestor of a file both sides added.
  if (!(base_info.ok() && base_info.value.regular && base_info.value.size == 0)) {
    Outcome<std::unique_ptr<CollectionImage>> loaded = load_collection(cx, base_path);
    if (!loaded.ok()) return refuse("the base", base_path, *loaded.failure);
    base = std::move(loaded.value);
  }
  Outcome<std::unique_ptr<CollectionImage>> ours = load_collection(cx, ours_path);
  if (!ours.ok()) return refuse("ours", ours_path, *ours.failure);
  Outcome<std::unique_ptr<CollectionImage>> theirs = load_collection(cx, theirs_path);
  if (!theirs.ok()) return refuse("theirs", theirs_path, *theirs.failure);

  std::optional<AuthorField> field;
  if (author) field = author_field_of(*author);
  ThreeWayMerge merge = merge_three_ways(base.get(), *ours.value, *theirs.value, field);
  for (const std::string& text : merge.notes) cx.report.about(called, text);
  if (merge.failure) {
    std::string text = merge.failure->reason + "; ours left as it was";
    if (merge.failure->code == kNegative) {
      text += " (quipset merge-driver --author NAME merges with the author given)";
    }
    return cx.report.fail(called, text, merge.failure->code);
  }
  if (int error = merge.merged->write(cx.files, ours_path)) {
    return cx.report.fail(called, std::string("cannot write ") +
                                      platform::printable_name(ours_path) + ": " +
                                      std::strerror(error) + "; ours left as it was");
  }
  const std::uint32_t count = merge.merged->count();
  const std::uint32_t removed = ours.value->count() + merge.from_theirs - count;
  cx.out << platform::printable_name(called) << ": " << count
         << (count == 1 ? " tagline" : " taglines") << " merged, " << merge.from_theirs
         << " of theirs added, " << removed << " of ours removed\n";
  return kSuccess;
}

ExitCode merge_driver_command(CommandContext& cx, const Command&, const Arguments& args) {
  const std::vector<std::string>& operands = args.operands;
  if (operands.size() != 3 && operands.size() != 4) {
    return cx.usage_error("needs the base, ours and theirs, and maybe a name");
  }
  std::optional<std::string> author;
  if (args.has("--author")) author = args.text("--author");
  return merge_driver(cx, operands[0], operands[1], operands[2],
                      operands.size() == 4 ? operands[3] : std::string(), author);
}

}  // namespace quipset::companion
