#include "companion/keep.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>

#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "collection/quipset_writer.h"
#include "collection/tagline_key.h"
#include "companion/fortune_import.h"
#include "companion/mail_tagline.h"
#include "companion/read_failure.h"
#include "format/layout.h"
#include "platform/printable_name.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;

// The record of a tagline given as UTF-8 text: laid out as the fortune
// import lays out one entry (wrapped at 70 columns, tabs expanded, control
// characters left out), with its refusals where the converter or the boot
// screen would refuse it.
Outcome<std::string> record_of(std::string_view utf8, std::string_view from) {
  FortuneImport made = import_fortunes({FortuneFile{std::string(from), std::string(utf8)}}, {});
  if (made.taglines == 0) {
    // The reasons an entry was left out; the import's summary of the file
    // says nothing more of one tagline.
    std::string why;
    for (std::string& message : made.messages) {
      const std::size_t at = message.find(": skipped: ");
      if (at == std::string::npos) continue;
      message.replace(at, 11, ": not added: ");
      why += (why.empty() ? "" : "\n") + message;
    }
    if (why.empty()) return Failure{kTrouble, std::string(from) + ": no tagline to add"};
    return Failure{kNegative, why};
  }
  if (made.taglines > 1) {
    return Failure{kTrouble, std::string(from) +
                                 ": more than one tagline (a line holding only \"%\" ends one)"};
  }
  // The source made: the author line, the separator, the tagline's lines.
  std::string_view source = made.source;
  source.remove_prefix(source.find(format::kLineEnd) + format::kLineEnd.size());
  source.remove_prefix(source.find(format::kLineEnd) + format::kLineEnd.size());
  std::string record;
  while (!source.empty()) {
    const std::size_t end = source.find(format::kLineEnd);
    record += format::kLinePrefix;
    record += source.substr(0, end);
    record += format::kLineEnd;
    source.remove_prefix(end + format::kLineEnd.size());
  }
  return record;
}

// A collection read whole, its header kept for the file written.
struct Loaded {
  std::unique_ptr<CollectionImage> image;
};

Outcome<Loaded> load(CommandContext& cx, const std::string& path) {
  platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
      collection::FileBytes::open(cx.files, path);
  if (!bytes.ok()) return Failure{kTrouble, collection::error_text(bytes.error)};
  collection::QuipsetReader reader(*bytes.value);
  collection::Fault fault = reader.open();
  Loaded loaded{std::make_unique<CollectionImage>(reader.header())};
  if (!fault) fault = collection::read_all_records(reader, *loaded.image);
  if (fault) return read_failure(reader, fault);
  return loaded;
}

ExitCode cannot_write(CommandContext& cx, const std::string& path, int error) {
  return cx.report.fail(path, std::string("cannot write: ") + std::strerror(error));
}

Outcome<std::uint32_t> number_of(std::string_view word) {
  std::uint32_t n = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
  if (error != std::errc() || end != word.data() + word.size()) {
    return Failure{kTrouble, "remove needs tagline numbers, not " + quoted_word(word)};
  }
  return n;
}

// The first of `image` with `key`, if any.
std::optional<std::uint32_t> find_key(const CollectionImage& image, const std::string& key) {
  for (std::uint32_t n = 0; n < image.count(); ++n) {
    if (collection::has_key(image.record(n), key)) return n;
  }
  return std::nullopt;
}

// Collections read into one, each duplicate after the first left out and
// named on standard error; the header is the first collection's.
struct Gathered {
  std::unique_ptr<CollectionImage> image;
  std::size_t dropped = 0;
  std::vector<std::uint32_t> dropped_from_first;  // the numbers dropped of the first file, in order
};

Outcome<Gathered> gather(CommandContext& cx, const std::vector<std::string>& paths) {
  Gathered gathered;
  struct Origin {
    std::size_t file;
    std::uint32_t number;
  };
  std::unordered_map<std::string, Origin> seen;
  std::string key;
  for (std::size_t f = 0; f < paths.size(); ++f) {
    Outcome<Loaded> in = load(cx, paths[f]);
    if (!in.ok()) {
      cx.report.about(paths[f], in.failure->reason);
      return Failure{in.failure->code, ""};
    }
    const CollectionImage& image = *in.value.image;
    if (!gathered.image) gathered.image = std::make_unique<CollectionImage>(image.header());
    for (std::uint32_t n = 0; n < image.count(); ++n) {
      key.clear();
      collection::append_tagline_key(key, image.record(n));
      auto [at, fresh] = seen.try_emplace(key, Origin{f, n});
      if (!fresh) {
        cx.report.about(paths[f], "tagline " + std::to_string(n) +
                                      " dropped: the same words as tagline " +
                                      std::to_string(at->second.number) + " of " +
                                      platform::printable_name(paths[at->second.file]));
        ++gathered.dropped;
        if (f == 0) gathered.dropped_from_first.push_back(n);
        continue;
      }
      if (!gathered.image->add(image.record(n), image.crc(n))) {
        cx.report.about(paths[f], "more than the 65535 taglines a Quipset file holds");
        return Failure{kTrouble, ""};
      }
    }
  }
  return gathered;
}

// After the taglines `gone` (sorted, numbered as in a collection of
// `count`) were taken out: the cycle goes on at the tagline that would have
// come next, or the first kept after it, under its new number. A
// collection without a pointer file keeps none.
ExitCode move_pointer(CommandContext& cx, const collection::DerivedNames& names,
                      std::uint32_t count, const std::vector<std::uint32_t>& gone) {
  const std::optional<long> stored = collection::read_pointer(cx.files, names.pointer);
  if (!stored || gone.empty()) return kSuccess;
  const auto kept = static_cast<std::uint32_t>(count - gone.size());
  std::uint32_t next = collection::next_cyclic_number(stored, static_cast<std::uint16_t>(count));
  while (std::binary_search(gone.begin(), gone.end(), next)) next = (next + 1) % count;
  const auto before =
      static_cast<std::uint32_t>(std::lower_bound(gone.begin(), gone.end(), next) - gone.begin());
  const std::uint32_t renumbered = next - before;
  const std::uint32_t shown_last = renumbered == 0 ? kept - 1 : renumbered - 1;
  if (int error = collection::save_pointer(cx.files, names.pointer,
                                           static_cast<std::uint16_t>(shown_last))) {
    return cx.report.fail(names.pointer, std::string("cannot write: ") + std::strerror(error));
  }
  cx.out << "the cycle continues at tagline " << renumbered;
  if (renumbered != next) cx.out << " (tagline " << next << " before)";
  cx.out << "\n";
  return kSuccess;
}

}  // namespace

ExitCode add_tagline(CommandContext& cx, const std::string& path, std::string_view utf8,
                     std::string_view from, bool force) {
  Outcome<std::string> record = record_of(utf8, from);
  if (!record.ok()) {
    cx.report.note(record.failure->reason);
    return record.failure->code;
  }
  const collection::DerivedNames names = collection::derive_names(path);
  collection::CollectionLock lock(cx.files);
  if (std::string problem; lock.take(names, problem) != 0) {
    return cx.report.fail(names.quipset, problem);
  }
  Outcome<Loaded> loaded = load(cx, names.quipset);
  if (!loaded.ok())
    return cx.report.fail(names.quipset, loaded.failure->reason, loaded.failure->code);
  CollectionImage& image = *loaded.value.image;
  if (!force) {
    if (std::optional<std::uint32_t> same =
            find_key(image, collection::tagline_key(record.value))) {
      return cx.report.fail(names.quipset,
                            "already holds this tagline as tagline " + std::to_string(*same) +
                                " (--force adds it again)",
                            kNegative);
    }
  }
  if (!image.add(record.value)) {
    // A tagline refused, as one the boot screen could not show is.
    return cx.report.fail(names.quipset, "holds the 65535 taglines a Quipset file can already",
                          kNegative);
  }
  if (int error = image.write(cx.files, names.quipset))
    return cannot_write(cx, names.quipset, error);
  cx.out << "added as tagline " << image.count() - 1 << "\n";
  return kSuccess;
}

// The tagline of the mail message on standard input, read a piece at a
// time: a message may be large, its tagline never is.
ExitCode add_from_mail(CommandContext& cx, const std::string& path, bool force) {
  MailReader reader;
  std::array<char, 64 * 1024> piece;
  while (std::cin.read(piece.data(), piece.size()) || std::cin.gcount() > 0)
    reader.feed(std::string_view(piece.data(), static_cast<std::size_t>(std::cin.gcount())));
  if (std::cin.bad()) {
    cx.report.note("cannot read standard input");
    return kTrouble;
  }
  Outcome<std::vector<std::string>> lines = reader.finish();
  if (!lines.ok()) {
    cx.report.note("the mail on standard input: " + lines.failure->reason + "; nothing added");
    return lines.failure->code;
  }
  std::string text;
  for (const std::string& line : lines.value) {
    text += line;
    text += '\n';
  }
  return add_tagline(cx, path, text, "the mail", force);
}

ExitCode add_command(CommandContext& cx, const std::vector<std::string>& words) {
  Outcome<ParsedOptions> parsed = read_options("add", words);
  if (!parsed.ok()) return command_usage_error(cx.report, "add", parsed.failure->reason);
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.empty()) return command_usage_error(cx.report, "add", "add needs a file");
  const bool force = parsed.value.has("--force");
  if (parsed.value.has("--from-mail")) {
    if (operands.size() > 1)
      return command_usage_error(
          cx.report, "add", "add --from-mail takes the tagline from the mail on standard input");
    return add_from_mail(cx, operands[0], force);
  }
  if (operands.size() > 1) {
    std::string text;
    for (std::size_t i = 1; i < operands.size(); ++i) {
      if (i > 1) text += ' ';
      text += operands[i];
    }
    return add_tagline(cx, operands[0], text, "the arguments", force);
  }
  std::string text(std::istreambuf_iterator<char>(std::cin), {});
  if (std::cin.bad()) {
    cx.report.note("cannot read standard input");
    return kTrouble;
  }
  return add_tagline(cx, operands[0], text, "standard input", force);
}

ExitCode remove_command(CommandContext& cx, const std::vector<std::string>& words) {
  Outcome<ParsedOptions> parsed = read_options("remove", words);
  if (!parsed.ok()) return command_usage_error(cx.report, "remove", parsed.failure->reason);
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.size() < 2) {
    return command_usage_error(cx.report, "remove", "remove needs a file and tagline numbers");
  }
  std::vector<std::uint32_t> gone;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    Outcome<std::uint32_t> n = number_of(operands[i]);
    if (!n.ok()) return command_usage_error(cx.report, "remove", n.failure->reason);
    gone.push_back(n.value);
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());

  const collection::DerivedNames names = collection::derive_names(operands[0]);
  // The pointer file is rewritten: it must not be the collection under
  // another name.
  if (const platform::Result<platform::FileInfo> info = cx.files.info(names.quipset);
      info.ok() && collection::pointer_is_collection(cx.files, names, info.value)) {
    return cx.report.fail(names.quipset, "the pointer file would be the collection itself");
  }
  collection::CollectionLock lock(cx.files);
  if (std::string problem; lock.take(names, problem) != 0) {
    return cx.report.fail(names.quipset, problem);
  }
  Outcome<Loaded> loaded = load(cx, names.quipset);
  if (!loaded.ok())
    return cx.report.fail(names.quipset, loaded.failure->reason, loaded.failure->code);
  const CollectionImage& old = *loaded.value.image;
  const std::uint32_t count = old.count();
  if (gone.back() >= count) {
    return cx.report.fail(names.quipset, "has no tagline " + std::to_string(gone.back()) +
                                             " (its taglines are 0 to " +
                                             std::to_string(count - 1) + ")");
  }
  if (gone.size() == count) return cx.report.fail(names.quipset, "would be left with no tagline");
  CollectionImage kept(old.header());
  for (std::uint32_t n = 0, g = 0; n < count; ++n) {
    if (g < gone.size() && gone[g] == n) {
      ++g;
      continue;
    }
    kept.add(old.record(n), old.crc(n));
  }
  if (int error = kept.write(cx.files, names.quipset))
    return cannot_write(cx, names.quipset, error);
  cx.out << "removed " << gone.size() << (gone.size() == 1 ? " tagline" : " taglines") << ", "
         << kept.count() << " left\n";

  return move_pointer(cx, names, count, gone);
}

ExitCode merge_command(CommandContext& cx, const std::vector<std::string>& words) {
  Outcome<ParsedOptions> parsed = read_options("merge", words);
  if (!parsed.ok()) return command_usage_error(cx.report, "merge", parsed.failure->reason);
  const std::string& out = parsed.value.value("-o");
  if (out.empty()) return command_usage_error(cx.report, "merge", "merge needs -o OUT.TAG");
  if (parsed.value.operands.empty()) {
    return command_usage_error(cx.report, "merge", "merge needs the collections to merge");
  }
  const collection::DerivedNames names = collection::derive_names(out);
  collection::CollectionLock lock(cx.files);
  // A new collection's directory is there to lock; a missing one is for
  // the write to report.
  std::string problem;
  lock.take(names, problem);
  Outcome<Gathered> gathered = gather(cx, parsed.value.operands);
  if (!gathered.ok()) return gathered.failure->code;
  CollectionImage& image = *gathered.value.image;
  if (parsed.value.has("--author")) {
    std::string signature = std::string(format::kAuthorPrefix) + parsed.value.value("--author");
    signature.resize(std::min(signature.size(), format::kAuthorSignatureLimit));
    image.header().author_field = format::make_author_field(signature);
  }
  if (int error = image.write(cx.files, names.quipset))
    return cannot_write(cx, names.quipset, error);
  cx.out << image.count() << (image.count() == 1 ? " tagline" : " taglines") << " written, "
         << gathered.value.dropped << (gathered.value.dropped == 1 ? " duplicate" : " duplicates")
         << " dropped\n";
  return kSuccess;
}

ExitCode dedupe_command(CommandContext& cx, const std::vector<std::string>& words) {
  Outcome<ParsedOptions> parsed = read_options("dedupe", words);
  if (!parsed.ok()) return command_usage_error(cx.report, "dedupe", parsed.failure->reason);
  if (parsed.value.operands.size() != 1) {
    return command_usage_error(cx.report, "dedupe", "dedupe needs one file");
  }
  const collection::DerivedNames names = collection::derive_names(parsed.value.operands[0]);
  if (const platform::Result<platform::FileInfo> info = cx.files.info(names.quipset);
      info.ok() && collection::pointer_is_collection(cx.files, names, info.value)) {
    return cx.report.fail(names.quipset, "the pointer file would be the collection itself");
  }
  collection::CollectionLock lock(cx.files);
  if (std::string problem; lock.take(names, problem) != 0) {
    return cx.report.fail(names.quipset, problem);
  }
  Outcome<Gathered> gathered = gather(cx, {names.quipset});
  if (!gathered.ok()) return gathered.failure->code;
  const std::size_t dropped = gathered.value.dropped;
  // Nothing dropped: the file stays as it is.
  if (dropped != 0) {
    if (int error = gathered.value.image->write(cx.files, names.quipset)) {
      return cannot_write(cx, names.quipset, error);
    }
  }
  cx.out << dropped << (dropped == 1 ? " duplicate" : " duplicates") << " dropped, "
         << gathered.value.image->count() << " left\n";
  return move_pointer(cx, names,
                      static_cast<std::uint32_t>(gathered.value.image->count() + dropped),
                      gathered.value.dropped_from_first);
}

}  // namespace quipset::companion
