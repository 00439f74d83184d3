#include "companion/git_merge.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/read_ahead.h"
#include "collection/tagline_key.h"
#include "collection/tagline_text.h"
#include "companion/keep.h"
#include "format/layout.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;

// The taglines of one collection of the merge, each with the hash of its
// duplicate key in a table open to probing: a slot holds a tagline and 15
// more bits of the hash than the place its probe starts at, in 32 bits.
// A collection of any size costs its table, whatever its bytes; a match
// is the same key only once the records say so.
class Side {
 public:
  virtual ~Side() = default;
  virtual const format::Header& header() const = 0;
  virtual std::uint32_t count() const = 0;
  // Tagline `n`'s bytes after its mark, valid until the next call.
  virtual platform::Result<std::string_view> record(std::uint32_t n) = 0;
  // Appends tagline `n` to `merged`: false when it holds all it can, or
  // the errno value of a read that failed.
  virtual platform::Result<bool> add_to(CollectionImage& merged, std::uint32_t n) = 0;

  void enter(std::uint32_t n, std::uint64_t hash) {
    std::size_t slot = hash & kMask;
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    slots_[slot] = tag_of(hash) | (n + 1);
  }
  // Each tagline entered whose hash may be `hash`, in the order entered
  // for those of one hash, until `each` returns false.
  template <typename Each>
  void each_maybe(std::uint64_t hash, Each each) const {
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t slot = hash & kMask; slots_[slot] != 0; slot = (slot + 1) & kMask) {
      if ((slots_[slot] & ~kTagline) == tag && !each((slots_[slot] & kTagline) - 1)) return;
    }
  }

 private:
  static constexpr std::size_t kSlots = 1u << 17;  // twice the most taglines a file holds
  static constexpr std::size_t kMask = kSlots - 1;
  static constexpr std::uint32_t kTagline = (1u << 17) - 1;
  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) & ~kTagline;
  }
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(kSlots);
};

// A collection held as an image (its records read through it).
class ImageSide final : public Side {
 public:
  explicit ImageSide(const CollectionImage& image) : image_(image) {
    for (std::uint32_t n = 0; n < image.count(); ++n) {
      const platform::Result<std::string_view> got = image.read_record(n);
      enter(n, collection::tagline_key_hash(got.value));
    }
  }
  const format::Header& header() const override { return image_.header(); }
  std::uint32_t count() const override { return image_.count(); }
  platform::Result<std::string_view> record(std::uint32_t n) override {
    return image_.read_record(n);
  }
  platform::Result<bool> add_to(CollectionImage& merged, std::uint32_t n) override {
    const platform::Result<std::string_view> got = image_.read_record(n);
    if (!got.ok()) return {false, got.error};
    return {merged.add(got.value, image_.crc(n)), 0};
  }

 private:
  const CollectionImage& image_;
};

// A collection in its file, open while the merge is written: its index
// and its records read again as the merge asks for them.
class FileSide final : public Side {
 public:
  explicit FileSide(WalkedCollection walked)
      : walked_(std::move(walked)), index_(*walked_.bytes), records_(*walked_.bytes) {}
  const format::Header& header() const override { return walked_.header; }
  std::uint32_t count() const override { return walked_.count; }
  platform::Result<std::string_view> record(std::uint32_t n) override {
    const platform::Result<format::IndexEntry> entry = entry_of(n);
    if (!entry.ok()) return {{}, entry.error};
    return records_.read(std::uint64_t{entry.value.record_offset} + 1, entry.value.record_length);
  }
  platform::Result<bool> add_to(CollectionImage& merged, std::uint32_t n) override {
    const platform::Result<format::IndexEntry> entry = entry_of(n);
    if (!entry.ok()) return {false, entry.error};
    return {merged.add_from(*walked_.bytes, entry.value.record_offset, entry.value.record_length,
                            entry.value.record_crc),
            0};
  }

 private:
  platform::Result<format::IndexEntry> entry_of(std::uint32_t n) {
    const platform::Result<std::string_view> bytes =
        index_.read(format::index_entry_offset(n), format::kIndexEntrySize);
    if (!bytes.ok()) return {{}, bytes.error};
    return {
        format::decode_index_entry(std::span<const std::uint8_t, format::kIndexEntrySize>(
            reinterpret_cast<const std::uint8_t*>(bytes.value.data()), format::kIndexEntrySize)),
        0};
  }

  WalkedCollection walked_;
  collection::ReadAhead index_, records_;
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

// A tagline's record and what is known of its key, for finding the
// taglines of other sides with the same key. The record is held, as the
// side it came from reads others.
struct Looked {
  std::string record;
  std::uint64_t hash = 0;
  std::string key;  // made when first needed

  bool same_key(std::string_view other) {
    if (other == record) return true;
    if (key.empty()) key = collection::tagline_key(record);
    return collection::has_key(other, key);
  }
};

// Where one tagline stands in the three collections: the k-th tagline of
// a key in one collection is the k-th of that key in the others, so a key
// held twice pairs up in order.
class Pairing {
 public:
  // The tagline of `side` with the key of `looked` that comes `k`-th
  // among those, if any, or the errno value of a read that failed.
  static platform::Result<std::optional<std::uint32_t>> kth(Side& side, Looked& looked,
                                                            std::uint32_t k) {
    std::optional<std::uint32_t> found;
    int error = 0;
    side.each_maybe(looked.hash, [&](std::uint32_t m) {
      const platform::Result<std::string_view> other = side.record(m);
      if (!other.ok()) {
        error = other.error;
        return false;
      }
      if (!looked.same_key(other.value)) return true;
      if (k == 0) {
        found = m;
        return false;
      }
      --k;
      return true;
    });
    return {found, error};
  }

  // Where tagline `n` of `side` comes among those of its key there.
  static platform::Result<std::uint32_t> rank(Side& side, Looked& looked, std::uint32_t n) {
    std::uint32_t before = 0;
    int error = 0;
    side.each_maybe(looked.hash, [&](std::uint32_t m) {
      if (m >= n) return m != n;
      const platform::Result<std::string_view> other = side.record(m);
      if (!other.ok()) {
        error = other.error;
        return false;
      }
      before += looked.same_key(other.value);
      return true;
    });
    return {before, error};
  }
};

// Whether tagline `m` of `side` has the bytes `record`.
platform::Result<bool> same_text(Side& side, std::uint32_t m, std::string_view record) {
  const platform::Result<std::string_view> other = side.record(m);
  if (!other.ok()) return {false, other.error};
  return {other.value == record, 0};
}

ThreeWayMerge merge_sides(Side* base, Side& ours, Side& theirs,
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

  auto merged = std::make_unique<CollectionImage>(header);
  merged->reserve_records(
      std::min<std::uint32_t>(ours.count() + theirs.count(), format::kMaxTaglines));
  int read_error = 0;
  const auto failed = [&](int error) {
    if (error != 0 && read_error == 0) read_error = error;
    return read_error != 0;
  };
  const auto cannot_read = [&] {
    result.failure = Failure{kTrouble, "cannot read: " + collection::error_text(read_error)};
  };
  auto take = [&](Side& from, std::uint32_t n) {
    const platform::Result<bool> added = from.add_to(*merged, n);
    if (failed(added.error)) {
      cannot_read();
      return false;
    }
    if (added.value) return true;
    result.failure = Failure{kTrouble,
                             "the merge would hold more than the 65535 taglines a "
                             "Quipset file can"};
    return false;
  };
  auto note = [&](std::string_view side, std::uint32_t n, std::string_view what) {
    result.notes.push_back("tagline " + std::to_string(n) + " of " + std::string(side) + ": " +
                           std::string(what));
  };
  // Tagline `n` of `side`: its record, its hash and its place among those
  // of its key; then the one of `other` in the same place.
  Looked looked;
  const auto look = [&](Side& side, std::uint32_t n) {
    const platform::Result<std::string_view> got = side.record(n);
    if (failed(got.error)) return std::uint32_t{0};
    looked.record.assign(got.value);
    looked.hash = collection::tagline_key_hash(looked.record);
    looked.key.clear();
    const platform::Result<std::uint32_t> k = Pairing::rank(side, looked, n);
    failed(k.error);
    return k.value;
  };
  const auto paired = [&](Side* other, std::uint32_t k) -> std::optional<std::uint32_t> {
    if (other == nullptr || read_error != 0) return std::nullopt;
    const platform::Result<std::optional<std::uint32_t>> m = Pairing::kth(*other, looked, k);
    failed(m.error);
    return m.value;
  };
  const auto same = [&](Side& side, std::uint32_t m, std::string_view record) {
    const platform::Result<bool> is = same_text(side, m, record);
    failed(is.error);
    return is.value;
  };

  // Theirs that stand where one of ours does, found from ours: theirs'
  // own turn below passes them without reading them again.
  std::vector<bool> theirs_paired(theirs.count());
  // Ours, in its order.
  for (std::uint32_t n = 0; n < ours.count(); ++n) {
    const std::uint32_t k = look(ours, n);
    const std::optional<std::uint32_t> in_theirs = paired(&theirs, k);
    const std::optional<std::uint32_t> in_base = paired(base, k);
    if (read_error != 0) {
      cannot_read();
      return result;
    }
    if (in_theirs) theirs_paired[*in_theirs] = true;
    if (!in_base) {
      // Added on our side, or on both.
      if (!take(ours, n)) return result;
      continue;
    }
    const bool changed_here = !same(*base, *in_base, looked.record);
    if (read_error != 0) {
      cannot_read();
      return result;
    }
    if (!in_theirs) {
      // Removed on their side: kept only when changed on ours.
      if (!changed_here) continue;
      note("ours", n, "removed on their side but changed on ours, so kept");
      if (!take(ours, n)) return result;
      continue;
    }
    bool changed_there = false, differ = false;
    if (!changed_here) {
      changed_there = !same(theirs, *in_theirs, looked.record);
    } else {
      const platform::Result<std::string_view> there = theirs.record(*in_theirs);
      if (failed(there.error)) {
        cannot_read();
        return result;
      }
      differ = there.value != looked.record;
      changed_there = !same(*base, *in_base, there.value);
    }
    if (read_error != 0) {
      cannot_read();
      return result;
    }
    if (changed_there && !changed_here) {
      if (!take(theirs, *in_theirs)) return result;
      continue;
    }
    if (changed_there && changed_here && differ) {
      note("ours", n, "changed on both sides; ours kept");
    }
    if (!take(ours, n)) return result;
  }
  // Then theirs' new ones, in their order.
  for (std::uint32_t n = 0; n < theirs.count(); ++n) {
    if (theirs_paired[n]) continue;  // merged above
    const std::uint32_t k = look(theirs, n);
    const std::optional<std::uint32_t> in_base = paired(base, k);
    if (read_error != 0) {
      cannot_read();
      return result;
    }
    if (in_base) {
      // Removed on our side: kept only when changed on theirs.
      const bool unchanged = same(*base, *in_base, looked.record);
      if (read_error != 0) {
        cannot_read();
        return result;
      }
      if (unchanged) continue;
      note("theirs", n, "removed on our side but changed on theirs, so kept");
    }
    if (!take(theirs, n)) return result;
    ++result.from_theirs;
  }
  result.merged = std::move(merged);
  return result;
}

}  // namespace

ThreeWayMerge merge_three_ways(const CollectionImage* base, const CollectionImage& ours,
                               const CollectionImage& theirs,
                               const std::optional<AuthorField>& author) {
  std::optional<ImageSide> base_side;
  if (base != nullptr) base_side.emplace(*base);
  ImageSide ours_side(ours), theirs_side(theirs);
  return merge_sides(base_side ? &*base_side : nullptr, ours_side, theirs_side, author);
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
  // Each is judged sound and walked once, its taglines entered by the hash
  // of their keys; the records stay in the files, read again as the merge
  // asks for them and copied from them into the merge.
  const auto load = [&](const std::string& path) -> Outcome<std::unique_ptr<FileSide>> {
    std::unique_ptr<FileSide> side;
    std::vector<std::uint64_t> hashes;
    Outcome<WalkedCollection> walked =
        walk_collection(cx, path, [&](std::uint32_t, std::string_view record, std::uint16_t) {
          hashes.push_back(collection::tagline_key_hash(record));
        });
    if (!walked.ok()) return *walked.failure;
    side = std::make_unique<FileSide>(std::move(walked.value));
    for (std::uint32_t n = 0; n < hashes.size(); ++n) side->enter(n, hashes[n]);
    return side;
  };
  std::unique_ptr<FileSide> base;
  const platform::Result<platform::FileInfo> base_info = cx.files.info(base_path);
  // git hands an empty file for the ancestor of a file both sides added.
  if (!(base_info.ok() && base_info.value.regular && base_info.value.size == 0)) {
    Outcome<std::unique_ptr<FileSide>> loaded = load(base_path);
    if (!loaded.ok()) return refuse("the base", base_path, *loaded.failure);
    base = std::move(loaded.value);
  }
  Outcome<std::unique_ptr<FileSide>> ours = load(ours_path);
  if (!ours.ok()) return refuse("ours", ours_path, *ours.failure);
  Outcome<std::unique_ptr<FileSide>> theirs = load(theirs_path);
  if (!theirs.ok()) return refuse("theirs", theirs_path, *theirs.failure);

  std::optional<AuthorField> field;
  if (author) field = author_field_of(*author);
  ThreeWayMerge merge = merge_sides(base.get(), *ours.value, *theirs.value, field);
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
