#include "companion/keep.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

#include <unistd.h>

#include "collection/collection_image.h"
#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "collection/read_ahead.h"
#include "collection/source_rules.h"
#include "collection/tagline_key.h"
#include "collection/tagline_text.h"
#include "companion/command_output.h"
#include "companion/fortune.h"
#include "companion/open_collection.h"
#include "companion/verify.h"
#include "format/header.h"
#include "format/layout.h"
#include "mail/mail_tagline.h"
#include "platform/files.h"
#include "platform/printable_name.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;

// The signature of an author line: the prefix, then the line, cut where
// the author field ends.
std::string signature_of(std::string_view author) {
  std::string signature = std::string(format::kAuthorPrefix) + std::string(author);
  signature.resize(std::min(signature.size(), format::kAuthorSignatureLimit));
  return signature;
}
// The messages of a refusal, a line each, with the line `from:LINE:` of
// each counted as `line_numbers` count the text's lines (the lines of a
// mail, not of its tagline).
std::string renumbered(std::string_view reason, std::string_view from,
                       std::span<const std::uint64_t> line_numbers) {
  if (line_numbers.empty()) return std::string(reason);
  const std::string name = std::string(from) + ":";
  std::string out;
  while (!reason.empty()) {
    const std::size_t end = std::min(reason.find('\n'), reason.size());
    std::string message(reason.substr(0, end));
    reason.remove_prefix(std::min(end + 1, reason.size()));
    std::size_t line = 0;
    const char* digits = message.data() + name.size();
    if (message.starts_with(name)) {
      auto [stop, error] = std::from_chars(digits, message.data() + message.size(), line);
      if (error == std::errc() && line != 0 && line <= line_numbers.size()) {
        message.replace(name.size(), static_cast<std::size_t>(stop - digits),
                        std::to_string(line_numbers[line - 1]));
      }
    }
    out += (out.empty() ? "" : "\n") + message;
  }
  return out;
}

// A collection with no tagline yet, its header as the converter writes one.
std::unique_ptr<CollectionImage> new_collection(std::string_view author) {
  std::array<std::uint8_t, format::kBannerSize> banner{};
  format::make_banner(format::kMakerNotice, format::kMakerAddress, banner);
  const format::HeaderBytes bytes = format::build_header(banner, signature_of(author), 0);
  return std::make_unique<CollectionImage>(format::decode_header(bytes));
}

// A collection open for a write that takes its records from it: the file
// stays open until the new one is in place, so its records are copied from
// it rather than held.
struct Opened {
  std::unique_ptr<collection::FileBytes> bytes;
  format::Header header;
  std::uint32_t count = 0;
};

Outcome<Opened> open_collection(CommandContext& cx, const std::string& path) {
  // Judged whole as every command judges a collection, the file named as given.
  Outcome<std::unique_ptr<OpenedCollection>> opened =
      open_judged(cx.files, {path, ""}, Reading::kWhole);
  if (!opened.ok()) return *opened.failure;
  OpenedCollection& collection = *opened.value;
  return Opened{std::move(collection.bytes), collection.reader->header(),
                collection.reader->count()};
}

// Only a sound collection is written anew: the count, the index and the
// CRCs are made afresh, so a damaged one would come out looking sound with
// whatever its damage hid lost for good. The records are handed on as the
// check reads them, so the file is read once; what was handed on counts
// only once the check has found nothing.
// `each` is called with each record of the collection in turn: its number,
// its bytes after the mark (valid during the call), the mark's offset in
// the file and the CRC its entry gives; a template, so that the visit is
// made in the walk's own call at every record rather than through one more.
template <typename Visit>
std::optional<Failure> walk(Opened& opened, Visit&& each) {
  std::uint32_t number = 0;
  // A sound file's records follow the index and each other with nothing
  // between them.
  std::uint64_t offset = format::first_record_position(opened.count);
  const auto take = [&](std::string_view record, std::uint16_t crc) {
    each(number++, record, offset, crc);
    offset += 1 + record.size();
  };
  if (std::optional<Failure> damaged = damage(*opened.bytes, take)) return damaged;
  // Sound, so every record was taken; a file the check finds no Quipset
  // file at all the reader's open refused before.
  if (number != opened.count) return Failure{kTrouble, "not a Quipset file"};
  // From here on the records are copied from the file, past its window.
  opened.bytes->drop_window();
  return std::nullopt;
}

// `error` is an errno value, as image writes return it.
ExitCode cannot_write(CommandContext& cx, const std::string& path, int error) {
  return cx.report.fail(path, std::string("cannot write: ") + std::strerror(error));
}

// The taglines of a collection being gathered, each with the hash of its
// duplicate key, in a table open to probing: what a collection of any size
// costs is a few words a tagline, whatever its bytes. A slot holds a
// tagline and 15 more bits of its hash than the place its probe starts at,
// in 32 bits: the table stays small enough for the processor's cache, and
// one record in 32768 whose hash matches as far is read again for
// nothing. A hash that matches is a duplicate only once the key of the
// record it stands for, read again from its file, is the same.
class KeptKeys {
 public:
  // Where a tagline kept came from: its file and its number there.
  struct Origin {
    std::uint32_t file;
    std::uint32_t number;
  };

  // The tagline of `image` that `record` duplicates, if any, and whether
  // its text is the same byte for byte.
  struct Same {
    std::uint32_t kept;
    bool exact;
  };
  // `record_of` gives the record's bytes, asked for only where a hash
  // matches. Sets `same`; returns an errno value, 0 on success. What is
  // found goes where the caller keeps it: a result built here and copied
  // whole would be read back before its parts were stored, at every
  // tagline.
  template <typename RecordOf>
  int find(const CollectionImage& image, std::uint64_t hash, RecordOf record_of,
           std::optional<Same>& same) {
    same.reset();
    key_.clear();
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t slot = hash & kMask; slots_[slot] != 0; slot = (slot + 1) & kMask) {
      if ((slots_[slot] & ~kTagline) != tag) continue;
      const std::uint32_t kept = (slots_[slot] & kTagline) - 1;
      const platform::Result<std::string_view> record = record_of();
      if (!record.ok()) return record.error;
      const platform::Result<std::string_view> earlier = image.read_record(kept);
      if (!earlier.ok()) return earlier.error;
      if (earlier.value == record.value) {
        same = Same{kept, true};
        return 0;
      }
      if (key_.empty()) collection::append_tagline_key(key_, record.value);
      if (collection::has_key(earlier.value, key_)) {
        same = Same{kept, false};
        return 0;
      }
    }
    return 0;
  }

  // Where the probe for `hash` starts, fetched into the cache ahead of it.
  void prefetch(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & kMask]); }

  // Whether a tagline kept may have a hash that matches `hash`: false for
  // most that have none, from a table of bits small enough to stay in the
  // cache, so that asking costs no wait for the slots. Exact for taglines
  // kept before the ask.
  bool may_match(std::uint64_t hash) const {
    const std::uint64_t bit = seen_bit(hash);
    return (seen_[bit / 64] >> (bit % 64) & 1) != 0;
  }

  // Takes in the tagline `image` has just been given.
  void keep(std::uint64_t hash, Origin origin) {
    std::size_t slot = hash & kMask;
    while (slots_[slot] != 0) slot = (slot + 1) & kMask;
    slots_[slot] = tag_of(hash) | static_cast<std::uint32_t>(numbers_.size() + 1);
    const std::uint64_t bit = seen_bit(hash);
    seen_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    if (firsts_.empty() || firsts_.back().file != origin.file) {
      firsts_.push_back({origin.file, static_cast<std::uint32_t>(numbers_.size())});
    }
    numbers_.push_back(static_cast<std::uint16_t>(origin.number));
  }

  // Room for `more` taglines beside those kept.
  void reserve(std::size_t more) { numbers_.reserve(numbers_.size() + more); }

  Origin origin(std::uint32_t kept) const {
    const auto after =
        std::upper_bound(firsts_.begin(), firsts_.end(), kept,
                         [](std::uint32_t k, const Origin& o) { return k < o.number; });
    return {std::prev(after)->file, numbers_[kept]};
  }

 private:
  // Twice the most taglines a collection holds, so that a probe ends soon.
  static constexpr std::size_t kSlots = 1u << 17;
  static constexpr std::size_t kMask = kSlots - 1;
  // A slot's low 17 bits are a tagline + 1 (0: empty), the rest the tag.
  static constexpr std::uint32_t kTagline = (1u << 17) - 1;
  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) & ~kTagline;
  }
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(kSlots);
  // A bit for each of 2^19 values of hash bits the slot's place and tag
  // leave out, set for each tagline kept: 64 KiB, one in nine set when a
  // collection is full.
  static constexpr std::uint64_t kSeenBits = std::uint64_t{1} << 19;
  static std::uint64_t seen_bit(std::uint64_t hash) { return (hash >> 17) & (kSeenBits - 1); }
  std::vector<std::uint64_t> seen_ = std::vector<std::uint64_t>(kSeenBits / 64);
  // The number each tagline kept had in its file (below 65535, as a file
  // holds no more), and where each file's begin among them.
  std::vector<std::uint16_t> numbers_;
  std::vector<Origin> firsts_;  // a file and the first of its taglines kept
  std::string key_;
};

// Collections read into one, each duplicate after the first left out and
// named on standard error (with `quiet_exact`, only one whose text is not
// the same byte for byte: a copy lost is nothing lost); the header is the
// first collection's. The files stay open: the image's records are theirs.
// `names` are the collections' names as every command names them.
struct Gathered {
  std::vector<Opened> inputs;
  std::unique_ptr<CollectionImage> image;
  std::size_t dropped = 0;
  std::vector<std::uint32_t> dropped_from_first;  // the numbers dropped of the first file, in order
  std::uint32_t first_count = 0;                  // the taglines the first file held
  // Each input's taglines in turn, by the number each has in the image:
  // its own, or for one dropped that of the tagline it duplicates.
  std::vector<std::uint16_t> placed;  // below 65535, the most a file holds
  std::vector<std::uint32_t> starts;  // where each input's taglines begin in `placed`
};

Outcome<Gathered> gather(CommandContext& cx, const std::vector<std::string>& paths,
                         bool quiet_exact) {
  // `paths` are the collections' names, as every command names them.
  Gathered gathered;
  KeptKeys keys;
  struct Drop {
    std::uint32_t number;
    std::uint32_t kept;  // the tagline it duplicates
    bool exact;          // of the same text
  };
  std::vector<Drop> drops;
  for (std::size_t f = 0; f < paths.size(); ++f) {
    Outcome<Opened> in = open_collection(cx, paths[f]);
    if (!in.ok()) {
      return Failure{collection_failed(cx, paths[f], *in.failure), ""};
    }
    Opened& opened = gathered.inputs.emplace_back(std::move(in.value));
    if (!gathered.image) {
      gathered.image = std::make_unique<CollectionImage>(opened.header);
      gathered.first_count = opened.count;
    }
    CollectionImage& image = *gathered.image;
    gathered.starts.push_back(static_cast<std::uint32_t>(gathered.placed.size()));
    // Room for this file's taglines, and at the first for as many again in
    // each of the others, as merges of files alike in size are: what is
    // kept a tagline is then never moved as it grows.
    const std::uint64_t room =
        std::uint64_t{opened.count} * (f == 0 ? paths.size() : std::size_t{1});
    const auto more = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        room, format::kMaxTaglines - std::min(image.count(), format::kMaxTaglines)));
    gathered.placed.reserve(gathered.placed.size() + room);
    image.reserve_records(image.count() + more);
    keys.reserve(more);
    drops.clear();
    bool overflow = false;
    int read_error = 0;
    // Each tagline is looked up in the table once the hashes of the next
    // two are made, the place its probe starts fetched meanwhile. A record
    // whose hash may match one kept is copied while the walk holds it; any
    // other is read again only where a hash matches after all (a tagline
    // kept meanwhile), through a read ahead that goes forward with the walk.
    struct Pending {
      std::uint32_t number;
      std::uint64_t offset;
      std::uint16_t length, crc;
      std::uint64_t hash;
      bool copied;  // `copy` holds the record
      std::string copy;
    };
    constexpr std::size_t kLate = 2;
    std::array<Pending, kLate> pending{};  // the taglines not yet looked up, a ring
    std::size_t waiting = 0, next = 0;     // how many, and where the next one goes
    collection::ReadAhead again(*opened.bytes);
    std::optional<KeptKeys::Same> same;
    const auto settle = [&](const Pending& p) {
      const auto record_of = [&]() -> platform::Result<std::string_view> {
        if (p.copied) return {p.copy, 0};
        return again.read(p.offset + 1, p.length);
      };
      if (int error = keys.find(image, p.hash, record_of, same)) {
        read_error = error;
      } else if (same) {
        drops.push_back({p.number, same->kept, same->exact});
        gathered.placed.push_back(static_cast<std::uint16_t>(same->kept));
      } else if (!image.add_from(*opened.bytes, p.offset, p.length, p.crc)) {
        overflow = true;
      } else {
        gathered.placed.push_back(static_cast<std::uint16_t>(image.count() - 1));
        keys.keep(p.hash, {static_cast<std::uint32_t>(f), p.number});
      }
    };
    const auto each = [&](std::uint32_t n, std::string_view record, std::uint64_t offset,
                          std::uint16_t crc) {
      if (overflow || read_error != 0) return;
      const std::uint64_t hash = collection::tagline_key_hash(record);
      keys.prefetch(hash);
      // The oldest waiting is where the next one goes.
      if (waiting == kLate) settle(pending[next]);
      Pending& p = pending[next];
      p.number = n;
      p.offset = offset;
      p.length = static_cast<std::uint16_t>(record.size());
      p.crc = crc;
      p.hash = hash;
      p.copied = keys.may_match(hash);
      if (p.copied) p.copy.assign(record);
      next = (next + 1) % kLate;
      waiting = std::min(waiting + 1, kLate);
    };
    if (std::optional<Failure> failed = walk(opened, each)) {
      cx.report.about(paths[f], failed->reason);
      return Failure{failed->code, ""};
    }
    for (std::size_t i = kLate - waiting; i < kLate && !overflow && read_error == 0; ++i) {
      settle(pending[(next + i) % kLate]);
    }
    if (read_error != 0) {
      cx.report.about(paths[f], "cannot read: " + collection::error_text(read_error));
      return Failure{kTrouble, ""};
    }
    for (const Drop& drop : drops) {
      ++gathered.dropped;
      if (f == 0) gathered.dropped_from_first.push_back(drop.number);
      if (quiet_exact && drop.exact) continue;
      const KeptKeys::Origin first = keys.origin(drop.kept);
      cx.report.about(paths[f], "tagline " + std::to_string(drop.number) +
                                    " dropped: the same words as tagline " +
                                    std::to_string(first.number) + " of " +
                                    platform::printable_name(paths[first.file]));
    }
    if (overflow) {
      cx.report.about(paths[f], "more than the 65535 taglines a Quipset file holds");
      return Failure{kTrouble, ""};
    }
  }
  return gathered;
}

// The move once the taglines `gone` (sorted, numbered as in a collection
// of `count`) are taken out: at the tagline that would have come next, or
// the first kept after it. Nothing with none gone.
Outcome<std::optional<PointerMove>> plan_pointer(CommandContext& cx,
                                                 const collection::DerivedNames& names,
                                                 std::uint32_t count,
                                                 const std::vector<std::uint32_t>& gone) {
  if (gone.empty()) return std::optional<PointerMove>();
  const auto kept = static_cast<std::uint32_t>(count - gone.size());
  return plan_pointer_move(cx, names, count, kept, [&](PointerMove& move) {
    while (std::binary_search(gone.begin(), gone.end(), move.next))
      move.next = (move.next + 1) % count;
    const auto before = static_cast<std::uint32_t>(
        std::lower_bound(gone.begin(), gone.end(), move.next) - gone.begin());
    move.renumbered = move.next - before;
  });
}

}  // namespace

Outcome<collection::DerivedNames> collection_names(CommandContext& cx, const std::string& path) {
  const collection::DerivedNames given = collection::derive_names(path);
  const platform::Result<std::string> file = platform::resolve_links(cx.files, given.quipset);
  if (!file.ok()) return Failure{kTrouble, collection::error_text(file.error)};
  if (file.value == given.quipset) return given;
  // The file it points to keeps its name as it is, extension or none.
  return collection::DerivedNames{file.value, collection::derive_names(file.value).pointer};
}

bool pointer_would_be_collection(CommandContext& cx, const collection::DerivedNames& names) {
  const platform::Result<platform::FileInfo> info = cx.files.info(names.quipset);
  if (!info.ok() || !collection::pointer_is_collection(cx.files, names, info.value)) return false;
  cx.report.about(names.quipset, "the pointer file would be the collection itself");
  return true;
}

Outcome<WalkedCollection> walk_collection(
    CommandContext& cx, const std::string& path,
    const std::function<void(std::uint32_t number, std::string_view record, std::uint16_t crc)>&
        each) {
  Outcome<Opened> opened = open_collection(cx, path);
  if (!opened.ok()) return *opened.failure;
  const auto visit = [&](std::uint32_t n, std::string_view record, std::uint64_t,
                         std::uint16_t crc) { each(n, record, crc); };
  if (std::optional<Failure> failed = walk(opened.value, visit)) return *failed;
  return WalkedCollection{std::move(opened.value.bytes), opened.value.header, opened.value.count};
}

Outcome<std::unique_ptr<CollectionImage>> load_collection(CommandContext& cx,
                                                          const std::string& path) {
  Outcome<Opened> opened = open_collection(cx, path);
  if (!opened.ok()) return *opened.failure;
  auto image = std::make_unique<CollectionImage>(opened.value.header);
  image->reserve(opened.value.bytes->size());
  const auto each = [&](std::uint32_t, std::string_view record, std::uint64_t, std::uint16_t crc) {
    image->add(record, crc);
  };
  if (std::optional<Failure> failed = walk(opened.value, each)) return *failed;
  return image;
}

Outcome<std::unique_ptr<collection::FileBytes>> open_sound_collection(CommandContext& cx,
                                                                      const std::string& path) {
  Outcome<WalkedCollection> walked =
      walk_collection(cx, path, [](std::uint32_t, std::string_view, std::uint16_t) {});
  if (!walked.ok()) return *walked.failure;
  return std::move(walked.value.bytes);
}

namespace {

// The collection `operand` names, locked, not read yet.
Outcome<Held> lock_named(CommandContext& cx, const std::string& operand, bool rewrites_pointer) {
  const Outcome<collection::DerivedNames> named = collection_names(cx, operand);
  if (!named.ok()) return Failure{cx.report.fail(operand, named.failure->reason), ""};
  Held held;
  held.names = named.value;
  // A pointer file rewritten must not be the collection under another name.
  if (rewrites_pointer && pointer_would_be_collection(cx, held.names)) return Failure{kTrouble, ""};
  held.lock = std::make_unique<collection::CollectionLock>(cx.files);
  if (std::string problem; held.lock->take(held.names, problem) != 0)
    return Failure{cx.report.fail(held.names.quipset, problem), ""};
  return held;
}

}  // namespace

Outcome<Held> lock_and_load(CommandContext& cx, const std::string& operand, bool rewrites_pointer,
                            bool may_be_new) {
  Outcome<Held> named = lock_named(cx, operand, rewrites_pointer);
  if (!named.ok()) return named;
  Held held = std::move(named.value);
  if (may_be_new && cx.files.info(held.names.quipset).error == ENOENT) return held;
  Outcome<std::unique_ptr<CollectionImage>> loaded = load_collection(cx, held.names.quipset);
  if (!loaded.ok()) {
    return Failure{collection_failed(cx, held.names.quipset, *loaded.failure), ""};
  }
  held.image = std::move(loaded.value);
  return held;
}

Outcome<std::optional<PointerMove>> plan_pointer_move(
    CommandContext& cx, const collection::DerivedNames& names, std::uint32_t count,
    std::uint32_t kept, const std::function<void(PointerMove&)>& carry) {
  const std::optional<long> stored = collection::read_pointer(cx.files, names.pointer);
  if (!stored) {
    const int error = cx.files.info(names.pointer).error;
    if (error == ENOENT) return std::optional<PointerMove>();
    return Failure{kTrouble, "cannot read " + platform::printable_name(names.pointer) + ": " +
                                 collection::error_text(error == 0 ? EIO : error)};
  }
  PointerMove move;
  move.next = collection::next_cyclic_number(stored, static_cast<std::uint16_t>(count));
  move.now = static_cast<std::uint16_t>((move.next + count - 1) % count);
  carry(move);
  move.then = static_cast<std::uint16_t>(move.renumbered == 0 ? kept - 1 : move.renumbered - 1);
  return std::optional(move);
}

// The pointer goes first, pending: it keeps the number for the old
// collection where a reader of five digits looks, and names the new one's
// number and file, so that a run ended between the two replacements
// leaves a pair the next lock settles (see settle_pointer); once the
// collection is in place it becomes the new number alone.
ExitCode write_with_pointer(CommandContext& cx, const collection::DerivedNames& names,
                            const CollectionImage& image, const std::optional<PointerMove>& move) {
  int pointer_error = 0;
  const int error = image.write(cx.files, names.quipset, [&] {
    if (!move) return 0;
    const std::string pending =
        collection::pending_pointer_text({move->now, move->then, image.mark()});
    return pointer_error = collection::replace_pointer(cx.files, names.pointer, pending,
                                                       platform::Durability::kReported);
  });
  if (pointer_error == 0 && error == 0 && move) {
    pointer_error =
        collection::replace_pointer(cx.files, names.pointer, collection::pointer_text(move->then),
                                    platform::Durability::kOldOrNew);
  }
  if (pointer_error != 0) return cannot_write(cx, names.pointer, pointer_error);
  if (error != 0) return cannot_write(cx, names.quipset, error);
  return kSuccess;
}

// Whether writing the collection `names` name replaces the collection
// `input`, one file under either name; an answer the file system does not
// give fails, as the pointer file would be left behind. A collection whose
// pointer file is itself is not written over.
Outcome<bool> replaces(CommandContext& cx, const collection::DerivedNames& names,
                       const std::string& input) {
  const std::string& output = names.quipset;
  const platform::Result<platform::FileInfo> out = cx.files.info(output);
  if (out.error == ENOENT) return false;
  if (!out.ok()) return Failure{kTrouble, "cannot read: " + collection::error_text(out.error)};
  bool same = input == output;
  if (!same) {
    const platform::Result<platform::FileInfo> in = cx.files.info(input);
    if (!in.ok()) {
      return Failure{kTrouble, "cannot read " + platform::printable_name(input) + ": " +
                                   collection::error_text(in.error)};
    }
    same = platform::same_file(in.value, out.value);
  }
  if (same && collection::pointer_is_collection(cx.files, names, out.value)) {
    return Failure{kTrouble, "the pointer file would be the collection itself"};
  }
  return same;
}

void say_pointer(CommandContext& cx, const std::optional<PointerMove>& move) {
  if (!move) return;
  cx.out << "the cycle continues at tagline " << move->renumbered;
  if (move->renumbered != move->next) cx.out << " (tagline " << move->next << " before)";
  cx.out << "\n";
}

std::array<std::uint8_t, format::kAuthorFieldSize> author_field_of(std::string_view name) {
  return format::make_author_field(signature_of(name));
}

ExitCode add_tagline(CommandContext& cx, const std::string& path, std::string_view text,
                     std::string_view from, bool force, std::optional<text::Encoding> encoding,
                     bool dry_run, std::span<const std::uint64_t> line_numbers,
                     const std::optional<std::string>& author) {
  Outcome<std::string> record =
      tagline_record(text, from, encoding, [&](std::string_view note) { cx.report.note(note); });
  if (!record.ok()) {
    cx.report.note(renumbered(record.failure->reason, from, line_numbers));
    return record.failure->code;
  }
  Outcome<Held> held = lock_named(cx, path, false);
  if (!held.ok()) return held.failure->code;
  const collection::DerivedNames& names = held.value.names;
  // No collection yet: the tagline starts one.
  const bool created = cx.files.info(names.quipset).error == ENOENT;
  // A new collection beside one whose name differs only in case is more
  // likely a mistyped name than a wish for a second collection: it is made,
  // and the other named.
  const std::string other_case =
      created
          ? collection::other_case_hint(collection::names_in_other_case(cx.files, names.quipset))
          : "";
  if (!created && author) {
    return cx.report.fail(names.quipset,
                          "has its author already; --author names the author of a new collection");
  }
  // An existing collection's records stay in its file, open until the new
  // one is in place.
  std::optional<Opened> opened;
  std::unique_ptr<CollectionImage> made;
  std::optional<std::uint32_t> same;
  if (created) {
    made = new_collection(author.value_or(std::string(collection::kNoAuthor)));
  } else {
    Outcome<Opened> in = open_collection(cx, names.quipset);
    if (!in.ok()) return collection_failed(cx, names.quipset, *in.failure);
    opened = std::move(in.value);
    made = std::make_unique<CollectionImage>(opened->header);
    const std::string key = collection::tagline_key(record.value);
    const auto each = [&](std::uint32_t n, std::string_view old, std::uint64_t offset,
                          std::uint16_t crc) {
      if (!force && !same && collection::has_key(old, key)) same = n;
      made->add_from(*opened->bytes, offset, static_cast<std::uint16_t>(old.size()), crc);
    };
    if (std::optional<Failure> failed = walk(*opened, each))
      return cx.report.fail(names.quipset, failed->reason, failed->code);
  }
  CollectionImage& image = *made;
  if (same) {
    return cx.report.fail(names.quipset,
                          "already holds this tagline as tagline " + std::to_string(*same) +
                              " (--force adds it again)",
                          kNegative);
  }
  if (!image.add(record.value)) {
    // A tagline refused, as one the boot screen could not show is.
    return cx.report.fail(names.quipset, "holds the 65535 taglines a Quipset file can already",
                          kNegative);
  }
  // What was stored, as pick prints it.
  const std::string stored = collection::tagline_utf8(
      record.value,
      std::string_view(reinterpret_cast<const char*>(image.header().author_field.data()),
                       image.header().author_field.size()),
      true);
  if (dry_run) {
    cx.out << "would be added as tagline " << image.count() - 1 << "\n" << stored;
    return kSuccess;
  }
  if (int error = image.write(cx.files, names.quipset))
    return cannot_write(cx, names.quipset, error);
  if (created) cx.out << "created " << platform::printable_name(names.quipset) << "\n";
  if (!other_case.empty()) cx.report.note(other_case);
  cx.out << "added as tagline " << image.count() - 1 << "\n" << stored;
  return kSuccess;
}

namespace {

// Standard input to its end, a piece at a time, through the file layer: a
// read that fails (standard input a directory, a device in error) is an
// error, never the end of the input. Each piece goes to `take`, which
// returns false to read no more; returns 0 or the read's errno value.
template <class Take>
int read_standard_input(platform::FileSystem& files, Take take) {
  std::array<std::uint8_t, 64 * 1024> piece;
  for (;;) {
    const platform::Result<std::size_t> got = files.read(STDIN_FILENO, piece);
    if (!got.ok()) return got.error;
    if (got.value == 0) return 0;
    if (!take(std::string_view(reinterpret_cast<const char*>(piece.data()), got.value))) return 0;
  }
}

// Standard input on a terminal waits for what is typed: says so, and how
// to end it, before the first read. A pipe or a file says nothing.
void say_when_typed(CommandContext& cx, std::string_view what) {
  if (::isatty(STDIN_FILENO) != 1) return;
  cx.report.note("reading " + std::string(what) +
                 " from the terminal; end it with Ctrl-D on a line of its own");
}

ExitCode cannot_read_standard_input(CommandContext& cx, int error) {
  cx.report.note(std::string("cannot read standard input: ") + std::strerror(error));
  return kTrouble;
}

}  // namespace

// The tagline of the mail message on standard input, read a piece at a
// time: a message may be large, its tagline never is.
ExitCode add_from_mail(CommandContext& cx, const std::string& path, bool force, bool dry_run,
                       const std::optional<std::string>& author) {
  mail::MailReader reader;
  say_when_typed(cx, "the mail");
  if (int error = read_standard_input(cx.files, [&](std::string_view piece) {
        reader.feed(piece);
        return true;
      }))
    return cannot_read_standard_input(cx, error);
  mail::Found<std::vector<std::string>> lines = reader.finish();
  if (!lines.ok()) {
    cx.report.note("the mail on standard input: " + lines.failure->reason + "; nothing added");
    return kNegative;
  }
  std::string text;
  for (const std::string& line : lines.value) {
    text += line;
    text += '\n';
  }
  // Messages about a line name the line of the mail it came from.
  return add_tagline(cx, path, text, "the mail", force, text::Encoding::kUtf8, dry_run,
                     reader.line_numbers(), author);
}

ExitCode add_command(CommandContext& cx, const Command&, const Arguments& args) {
  const std::vector<std::string>& operands = args.operands;
  if (operands.empty()) return cx.usage_error("needs a file");
  const bool force = args.has("--force");
  const bool dry_run = args.has("--dry-run");
  std::optional<text::Encoding> encoding;
  if (args.has("--from")) encoding = text::encoding_named(args.text("--from"));
  std::optional<std::string> author;
  if (args.has("--author")) author = args.text("--author");
  if (args.has("--from-mail")) {
    if (operands.size() > 1)
      return cx.usage_error("--from-mail takes the tagline from the mail on standard input");
    if (encoding)
      return cx.usage_error("--from-mail reads the charsets the mail names, not --from");
    return add_from_mail(cx, operands[0], force, dry_run, author);
  }
  if (operands.size() > 1) {
    std::string text;
    for (std::size_t i = 1; i < operands.size(); ++i) {
      if (i > 1) text += ' ';
      text += operands[i];
    }
    return add_tagline(cx, operands[0], text, "the arguments", force, encoding, dry_run, {},
                       author);
  }
  // Read through the file layer, so that a read that fails is said as such,
  // at most one byte past what read_tagline_text takes, which then judges
  // the text.
  std::string held;
  say_when_typed(cx, "the tagline");
  if (int error = read_standard_input(cx.files, [&](std::string_view piece) {
        held += piece;
        return held.size() <= kMostEntryText;
      }))
    return cannot_read_standard_input(cx, error);
  std::istringstream input(std::move(held));
  Outcome<std::string> text = read_tagline_text(input, "standard input");
  if (!text.ok()) {
    cx.report.note(text.failure->reason);
    return text.failure->code;
  }
  return add_tagline(cx, operands[0], text.value, "standard input", force, encoding, dry_run, {},
                     author);
}

ExitCode remove_command(CommandContext& cx, const Command&, const Arguments& args) {
  const std::vector<std::string>& operands = args.operands;
  if (operands.size() < 2) return cx.usage_error("needs a file and tagline numbers");
  std::vector<std::uint32_t> gone;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    Outcome<std::uint32_t> n = tagline_number(operands[i]);
    if (!n.ok()) return cx.usage_error(n.failure->reason);
    gone.push_back(n.value);
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());

  Outcome<Held> held = lock_named(cx, operands[0], true);
  if (!held.ok()) return held.failure->code;
  const collection::DerivedNames& names = held.value.names;
  Outcome<Opened> opened = open_collection(cx, names.quipset);
  if (!opened.ok()) return collection_failed(cx, names.quipset, *opened.failure);
  CollectionImage kept(opened.value.header);
  auto each = [&, g = std::size_t{0}](std::uint32_t n, std::string_view record,
                                      std::uint64_t offset, std::uint16_t crc) mutable {
    if (g < gone.size() && gone[g] == n) {
      ++g;
      return;
    }
    kept.add_from(*opened.value.bytes, offset, static_cast<std::uint16_t>(record.size()), crc);
  };
  if (std::optional<Failure> failed = walk(opened.value, each))
    return cx.report.fail(names.quipset, failed->reason, failed->code);
  const std::uint32_t count = opened.value.count;
  if (gone.back() >= count)
    return cx.report.fail(names.quipset, no_such_tagline(gone.back(), count));
  if (gone.size() == count) return cx.report.fail(names.quipset, "would be left with no tagline");
  const Outcome<std::optional<PointerMove>> move = plan_pointer(cx, names, count, gone);
  if (!move.ok()) return cx.report.fail(names.quipset, move.failure->reason);
  if (ExitCode code = write_with_pointer(cx, names, kept, move.value)) return code;
  cx.out << "removed " << gone.size() << (gone.size() == 1 ? " tagline" : " taglines") << ", "
         << kept.count() << " left\n";
  say_pointer(cx, move.value);
  return kSuccess;
}

ExitCode merge_command(CommandContext& cx, const Command&, const Arguments& args) {
  const std::string& out = args.text("-o");
  if (out.empty()) return cx.usage_error("needs -o OUT.TAG");
  if (args.operands.empty()) return cx.usage_error("needs the collections to merge");
  const Outcome<collection::DerivedNames> named = collection_names(cx, out);
  if (!named.ok()) return cx.report.fail(out, named.failure->reason);
  const collection::DerivedNames& names = named.value;
  // -o names a file to replace: the name as given (/dev/null, a FIFO)
  // and the collection's name made of it.
  if (not_replaceable(cx, out) || (names.quipset != out && not_replaceable(cx, names.quipset))) {
    return kTrouble;
  }
  collection::CollectionLock lock(cx.files);
  if (std::string problem; lock.take(names, problem) != 0)
    return cx.report.fail(names.quipset, problem);
  // Each named as every command names a collection.
  std::vector<std::string> inputs;
  for (const std::string& operand : args.operands)
    inputs.push_back(collection::derive_names(operand).quipset);
  Outcome<Gathered> gathered = gather(cx, inputs, true);
  if (!gathered.ok()) return gathered.failure->code;
  CollectionImage& image = *gathered.value.image;
  if (args.has("--author")) {
    image.header().author_field = author_field_of(args.text("--author"));
  }
  // Written over the first collection, the merge drops its duplicates as
  // dedupe does, and its cycle moves as dedupe's does: the taglines of the
  // others come after its own. Written over another, that one's cycle goes
  // on at the tagline that would have come next, as the merge numbers it,
  // or at the one it duplicates.
  std::optional<PointerMove> move;
  for (std::size_t i = 0; i < args.operands.size(); ++i) {
    if (i == 0 && gathered.value.dropped_from_first.empty()) {
      // Nothing of the first moves; whether it is the one replaced still
      // decides that no other is.
      Outcome<bool> over = replaces(cx, names, args.operands[0]);
      if (over.ok() && over.value) break;
      continue;
    }
    Outcome<bool> over = replaces(cx, names, args.operands[i]);
    if (!over.ok()) return cx.report.fail(names.quipset, over.failure->reason);
    if (!over.value) continue;
    const std::uint32_t start = gathered.value.starts[i];
    const std::uint32_t end = i + 1 < gathered.value.starts.size()
                                  ? gathered.value.starts[i + 1]
                                  : static_cast<std::uint32_t>(gathered.value.placed.size());
    const Outcome<std::optional<PointerMove>> planned =
        i == 0
            ? plan_pointer(cx, names, gathered.value.first_count, gathered.value.dropped_from_first)
            : plan_pointer_move(cx, names, end - start, image.count(), [&](PointerMove& move) {
                move.renumbered = gathered.value.placed[start + move.next];
              });
    if (!planned.ok()) return cx.report.fail(names.quipset, planned.failure->reason);
    move = planned.value;
    // Its cycle back at its start: the last of all comes before it now.
    if (i == 0 && move && move->renumbered == 0) {
      move->then = static_cast<std::uint16_t>(image.count() - 1);
    }
    break;
  }
  if (ExitCode code = write_with_pointer(cx, names, image, move)) return code;
  cx.out << image.count() << (image.count() == 1 ? " tagline" : " taglines") << " written, "
         << gathered.value.dropped << (gathered.value.dropped == 1 ? " duplicate" : " duplicates")
         << " dropped\n";
  say_pointer(cx, move);
  return kSuccess;
}

ExitCode dedupe_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs one file");
  Outcome<Held> held = lock_named(cx, args.operands[0], true);
  if (!held.ok()) return held.failure->code;
  const collection::DerivedNames& names = held.value.names;
  Outcome<Gathered> gathered = gather(cx, {names.quipset}, false);
  if (!gathered.ok()) return gathered.failure->code;
  const std::size_t dropped = gathered.value.dropped;
  std::optional<PointerMove> move;
  // Nothing dropped: the file stays as it is.
  if (dropped != 0) {
    Outcome<std::optional<PointerMove>> planned =
        plan_pointer(cx, names, static_cast<std::uint32_t>(gathered.value.image->count() + dropped),
                     gathered.value.dropped_from_first);
    if (!planned.ok()) return cx.report.fail(names.quipset, planned.failure->reason);
    move = planned.value;
    if (ExitCode code = write_with_pointer(cx, names, *gathered.value.image, move)) return code;
  }
  cx.out << dropped << (dropped == 1 ? " duplicate" : " duplicates") << " dropped, "
         << gathered.value.image->count() << " left\n";
  say_pointer(cx, move);
  return kSuccess;
}

}  // namespace quipset::companion
