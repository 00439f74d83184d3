#include "companion/pick.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/names.h"
#include "collection/pointer.h"
#include "collection/quipset_reader.h"
#include "collection/source_rules.h"
#include "collection/tagline_text.h"
#include "companion/open_collection.h"
#include "console/clock.h"
#include "format/layout.h"
#include "platform/file_names.h"
#include "platform/printable_name.h"
#include "platform/system_random.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Random draws before the taglines that fit are counted: when most fit,
// a pick reads one or two records whatever the size of the file.
constexpr int kBlindDraws = 64;

// The most collections a draw takes: their taglines together still fit
// the 32 bits of a draw.
constexpr std::size_t kMostCollections = 65536;

// SplitMix64's finaliser: every bit of the result hangs on every bit given.
constexpr std::uint64_t mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// What a tagline must be to be shown.
struct Fit {
  unsigned max_lines = kDefaultMaxLines;
  std::optional<unsigned> min_chars, max_chars;

  bool operator()(std::string_view record) const {
    if (collection::DisplayedLines(record).count() > max_lines) return false;
    if (!min_chars && !max_chars) return true;
    const std::size_t chars = tagline_chars(record);
    return (!min_chars || chars >= *min_chars) && (!max_chars || chars <= *max_chars);
  }
  // "no tagline of at most 8 lines", and of the characters asked.
  std::string none_fits() const {
    std::string text = "no tagline of at most " + std::to_string(max_lines) +
                       (max_lines == 1 ? " line" : " lines");
    if (min_chars) text += ", at least " + std::to_string(*min_chars);
    if (max_chars)
      text += (min_chars ? " and at most " : ", at most ") + std::to_string(*max_chars);
    if (min_chars || max_chars) text += " characters";
    return text;
  }
};

struct PickRequest {
  bool cyclic = false;
  // --daily: the day's tagline, the number of the local date counted in
  // days from 1970-01-01.
  std::optional<std::int64_t> day;
  bool author = true;
  bool equal = false;
  bool list = false;
  Fit fit;
  std::vector<std::string> files;  // none given: the default collections
  // Where the default collections came from, as words that follow a
  // collection's name ("came from $QUIPSET_COLLECTION, ..."); empty when
  // the files were given.
  std::string origin;
};

// After a collection of the defaults would not open, where its name came
// from: the user named no file, and may not know what was opened.
void say_origin(CommandContext& cx, const std::string& origin, const std::string& path) {
  if (origin.empty()) return;
  cx.report.note(platform::printable_name(path) + " " + origin);
}

// A failure of kNegative is "no tagline fits"; one of kTrouble with no
// text, a tagline that could not be written, which the caller, who checks
// its output stream, says.
using Step = Outcome<void>;

class Picker {
 public:
  Picker(collection::QuipsetReader& reader, const Fit& fit) : reader_(reader), fit_(fit) {}

  std::uint16_t count() const { return reader_.count(); }

  // Reads the whole index at once, for a walk past taglines that do not fit:
  // one pass over it, not a read of an entry then of its record for each.
  Step read_index() { return step(reader_.read_index()); }

  // Whether tagline `number` fits; keeps its record, for text().
  Outcome<bool> fits(std::uint16_t number) {
    const collection::Read<format::IndexEntry> entry = reader_.entry(number);
    if (entry.fault) return failure(entry.fault);
    const collection::Read<std::string_view> record = reader_.record(number, entry.value);
    if (record.fault) return failure(record.fault);
    record_.assign(record.value);
    return fit_(record_);
  }

  // What a daily pick draws by besides the date: the header (its author and
  // count) and each tagline's length and CRC, from the index read before,
  // so a collection changed draws anew and every copy of one draws alike.
  std::uint64_t contents_seed() {
    std::uint64_t seed = 0;
    for (std::uint8_t byte : reader_.header_bytes()) seed = mix(seed ^ byte);
    for (std::uint32_t n = 0; n < reader_.count(); ++n) {
      const format::IndexEntry entry = reader_.entry(n).value;
      seed = mix(seed ^ (std::uint64_t{entry.record_length} << 16 | entry.record_crc));
    }
    return seed;
  }

  // The tagline read last, with the author unless asked not to or NONE;
  // its bytes as they are when `raw`.
  std::string text(bool with_author, bool raw) const {
    return collection::tagline_text(record_, reader_.author_field(), with_author,
                                    raw ? collection::TextForm::kRaw : collection::TextForm::kUtf8);
  }

 private:
  Failure failure(const collection::Fault& fault) const { return read_failure(reader_, fault); }
  Step step(const collection::Fault& fault) const {
    if (!fault) return {};
    return failure(fault);
  }

  collection::QuipsetReader& reader_;
  const Fit& fit_;
  std::string record_;
};

// A number below `bound` from the random source.
Outcome<std::uint32_t> draw(platform::RandomSource& random, std::uint32_t bound) {
  std::uint32_t number = 0;
  if (int error = random.below(bound, number)) {
    return Failure{kTrouble,
                   std::string("cannot read the system's random source: ") + std::strerror(error)};
  }
  return number;
}

Step random_pick(Picker& picker, platform::RandomSource& random) {
  const std::uint16_t count = picker.count();
  // Drawing again until one fits gives each that fits the same chance.
  for (int i = 0; i < kBlindDraws; ++i) {
    Outcome<std::uint32_t> number = draw(random, count);
    if (!number.ok()) return *number.failure;
    Outcome<bool> fit = picker.fits(static_cast<std::uint16_t>(number.value));
    if (!fit.ok()) return *fit.failure;
    if (fit.value) return {};
  }
  // Few fit, or none: count them.
  if (Step read = picker.read_index(); !read.ok()) return read;
  std::vector<std::uint16_t> fitting;
  for (std::uint32_t n = 0; n < count; ++n) {
    Outcome<bool> fit = picker.fits(static_cast<std::uint16_t>(n));
    if (!fit.ok()) return *fit.failure;
    if (fit.value) fitting.push_back(static_cast<std::uint16_t>(n));
  }
  if (fitting.empty()) return Failure{kNegative, ""};
  Outcome<std::uint32_t> chosen = draw(random, static_cast<std::uint32_t>(fitting.size()));
  if (!chosen.ok()) return *chosen.failure;
  Outcome<bool> fit = picker.fits(fitting[chosen.value]);
  if (!fit.ok()) return *fit.failure;
  return {};
}

// Numbers drawn from a seed, each day's the same: SplitMix64.
class SeededRandom final : public platform::RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return mix(state_ += 0x9E3779B97F4A7C15u); }
  // 64 bits taken below a bound of 32: the bias is below 2^-32.
  int below(std::uint32_t bound, std::uint32_t& number) override {
    number = static_cast<std::uint32_t>(next() % bound);
    return 0;
  }

 private:
  std::uint64_t state_;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The taglines of a round of `n` days in the order they are shown: a
// shuffle drawn from the seed and the round.
std::vector<std::uint32_t> round_order(std::uint64_t seed, std::int64_t round, std::uint32_t n) {
  SeededRandom random(mix(seed ^ mix(static_cast<std::uint64_t>(round))));
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  for (std::uint32_t i = n - 1; i > 0; --i) {
    std::uint32_t j = 0;
    random.below(i + 1, j);
    std::swap(order[i], order[j]);
  }
  return order;
}

// The last of round_order(seed, round, n), from its first draw alone.
std::uint32_t round_last(std::uint64_t seed, std::int64_t round, std::uint32_t n) {
  SeededRandom random(mix(seed ^ mix(static_cast<std::uint64_t>(round))));
  std::uint32_t j = 0;
  random.below(n, j);
  return j;
}

}  // namespace

std::uint32_t daily_place(std::uint64_t seed, std::int64_t day, std::uint32_t n) {
  if (n == 1) return 0;
  // Two can only take turns.
  if (n == 2) return static_cast<std::uint32_t>((day + static_cast<std::int64_t>(seed & 1)) & 1);
  // Days go in rounds of n, each tagline once a round in the round's own
  // order, so every one is as likely on any day and none comes two days
  // running within a round; where two rounds meet, the first of the new
  // one trades places with its second when it is the last of the old.
  // Only the first two places move, so a round's last is its shuffle's.
  const std::int64_t round = floor_div(day, n);
  const auto place = static_cast<std::uint32_t>(day - round * n);
  std::vector<std::uint32_t> order = round_order(seed, round, n);
  if (place <= 1 && order[0] == round_last(seed, round - 1, n)) std::swap(order[0], order[1]);
  return order[place];
}

namespace {

// The day's tagline of the collection among those that fit: every one is
// read, as the draw must know how many fit.
Step daily_pick(Picker& picker, std::int64_t day) {
  if (Step read = picker.read_index(); !read.ok()) return read;
  std::vector<std::uint16_t> fitting;
  for (std::uint32_t n = 0; n < picker.count(); ++n) {
    Outcome<bool> fit = picker.fits(static_cast<std::uint16_t>(n));
    if (!fit.ok()) return *fit.failure;
    if (fit.value) fitting.push_back(static_cast<std::uint16_t>(n));
  }
  if (fitting.empty()) return Failure{kNegative, ""};
  const std::uint32_t place =
      daily_place(picker.contents_seed(), day, static_cast<std::uint32_t>(fitting.size()));
  Outcome<bool> fit = picker.fits(fitting[place]);
  if (!fit.ok()) return *fit.failure;
  return {};
}

// The next tagline of the cycle that fits, written to `out`, then the
// pointer file moved on to it: a tagline that could not be written leaves
// the pointer where it was.
Step cyclic_pick(Picker& picker, platform::FileSystem& files, const collection::DerivedNames& names,
                 bool with_author, bool raw, std::ostream& out) {
  // Held from the read of the pointer file to its replacement, so that
  // two picks at once take two steps.
  collection::CollectionLock lock(files);
  if (std::string problem; lock.take(names, problem) != 0) return Failure{kTrouble, problem};

  const std::uint16_t count = picker.count();
  std::uint16_t number =
      collection::next_cyclic_number(collection::read_pointer(files, names.pointer), count);
  for (std::uint32_t tried = 0;; ++tried) {
    if (tried == count) return Failure{kNegative, ""};
    Outcome<bool> fit = picker.fits(number);
    if (!fit.ok()) return *fit.failure;
    if (fit.value) break;
    if (Step read = picker.read_index(); !read.ok()) return read;
    number = collection::next_cyclic_number(number, count);
  }
  // The new pointer file is made first, so that most ways it can fail
  // (a full disk, a directory that cannot be written) fail before a
  // tagline is shown, then the tagline, then the pointer takes its place.
  bool shown = false, written = false;
  int error = collection::save_pointer(files, names.pointer, number, [&] {
    shown = true;
    out << picker.text(with_author, raw);
    out.flush();
    return written = static_cast<bool>(out);
  });
  if (shown && !written) return Failure{kTrouble, ""};
  if (error) {
    return Failure{kTrouble, "cannot write " + platform::printable_name(names.pointer) + ": " +
                                 std::strerror(error)};
  }
  return {};
}

// A word of one character among the operands is a method, and only the
// last may be one: so `pick A.TAG x` is a mistyped method, not a second
// file (a collection named so is given as ./x or x.TAG).
bool is_method_word(const std::string& word) { return word.size() == 1; }

Outcome<PickRequest> parse(const Arguments& options) {
  PickRequest request;
  request.author = !options.has("--no-author");
  request.equal = options.has("--equal");
  request.list = options.has("--list");
  const bool daily = options.has("--daily");
  request.fit.max_lines = options.number("--max-lines").value_or(kDefaultMaxLines);
  if (options.has("--max-chars")) request.fit.max_chars = options.number("--max-chars");
  if (options.has("--min-chars")) request.fit.min_chars = options.number("--min-chars");
  std::vector<std::string> operands = options.operands;
  if (!operands.empty() && is_method_word(operands.back())) {
    const std::string method = operands.back();
    operands.pop_back();
    if (method == "c" || method == "C") {
      request.cyclic = true;
    } else if (method != "r" && method != "R") {
      return Failure{kTrouble, "reads c (cyclic) or r (random), not " + quoted_word(method)};
    }
  }
  if (std::any_of(operands.begin(), operands.end(), is_method_word)) {
    return Failure{kTrouble, "needs a file and, if any, a method: c or r, the method last"};
  }
  if (request.cyclic && operands.size() > 1) {
    return Failure{kTrouble,
                   "c walks the cycle of one collection: give one file, or r to draw from " +
                       std::to_string(operands.size())};
  }
  if (request.cyclic && daily)
    return Failure{kTrouble, "--daily draws by the date, so it takes no c"};
  if (daily) request.day = 0;  // the date is read once the request is whole
  if (request.cyclic && request.list)
    return Failure{kTrouble, "--list draws nothing, so it takes no c"};
  request.files = std::move(operands);
  return request;
}

// Whether a file's name ends in ".TAG", in any case, after a name of its own.
bool has_tag_extension(std::string_view name) {
  if (name.size() <= 4) return false;
  const std::string_view extension = name.substr(name.size() - 4);
  return extension[0] == '.' && (extension[1] | 0x20) == 't' && (extension[2] | 0x20) == 'a' &&
         (extension[3] | 0x20) == 'g';
}

// The collections in `directory`: its *.TAG files, in the order of their
// names. A directory that cannot be read is said in `report` (a failure
// with no reason).
Outcome<std::vector<std::string>> collections_in(platform::FileSystem& files,
                                                 const std::string& directory, Reporter& report) {
  platform::Result<std::vector<std::string>> names = files.names_in(directory);
  if (!names.ok()) return Failure{report.fail(directory, collection::error_text(names.error)), ""};
  std::vector<std::string> found;
  for (const std::string& name : names.value) {
    if (!has_tag_extension(name)) continue;
    std::string path = directory.ends_with('/') ? directory + name : directory + "/" + name;
    const platform::Result<platform::FileInfo> info = files.info(path);
    if (info.ok() && info.value.directory) continue;
    found.push_back(std::move(path));
  }
  std::sort(found.begin(), found.end());
  return found;
}

// `paths` with each file kept once, where it is first named: a collection
// named and found again in its directory (or by another name for the same
// file) would take its share twice.
std::vector<std::string> each_once(platform::FileSystem& files, std::vector<std::string> paths) {
  std::vector<std::string> kept;
  std::vector<platform::FileInfo> infos;
  for (std::string& path : paths) {
    const platform::Result<platform::FileInfo> info = files.info(path);
    bool seen = false;
    for (std::size_t i = 0; i < kept.size() && !seen; ++i)
      seen = kept[i] == path || (info.ok() && platform::same_file(infos[i], info.value));
    if (seen) continue;
    kept.push_back(std::move(path));
    infos.push_back(info.ok() ? info.value : platform::FileInfo{});
  }
  return kept;
}

// The collections of a pick given no file: those $QUIPSET_COLLECTION names
// (a directory among them for the collections in it), else those in
// ${XDG_DATA_HOME:-~/.local/share}/quipset/; `origin` is set to say which.
// A failure with a reason is a usage problem; one without was said
// in `report`.
Outcome<std::vector<std::string>> default_collections(platform::FileSystem& files,
                                                      const Environment& sources, Reporter& report,
                                                      std::string& origin) {
  std::vector<std::string> found;
  if (sources.collection && !sources.collection->empty()) {
    origin = "came from $QUIPSET_COLLECTION, as no file was given";
    std::string_view rest = *sources.collection;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string entry(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (entry.empty()) continue;
      const platform::Result<platform::FileInfo> info = files.info(entry);
      if (info.ok() && info.value.directory) {
        Outcome<std::vector<std::string>> inside = collections_in(files, entry, report);
        if (!inside.ok()) return *inside.failure;
        found.insert(found.end(), inside.value.begin(), inside.value.end());
      } else {
        found.push_back(entry);
      }
    }
    if (found.empty()) {
      return Failure{kTrouble, "needs a file: $QUIPSET_COLLECTION names no collection"};
    }
    return each_once(files, std::move(found));
  }
  std::string data_home;
  if (sources.data_home && !sources.data_home->empty()) {
    data_home = *sources.data_home;
  } else if (sources.home && !sources.home->empty()) {
    data_home = *sources.home + "/.local/share";
  } else {
    return Failure{kTrouble, "needs a file: neither $QUIPSET_COLLECTION nor $HOME is set"};
  }
  const std::string directory = data_home + (data_home.ends_with('/') ? "quipset" : "/quipset");
  origin =
      "was found in ${XDG_DATA_HOME:-~/.local/share}/quipset, as no file was given and "
      "$QUIPSET_COLLECTION is not set";
  const platform::Result<platform::FileInfo> info = files.info(directory);
  // A directory that is missing holds none; one that cannot be looked at is said.
  if (!info.ok() && info.error != ENOENT && info.error != ENOTDIR) {
    return Failure{report.fail(directory, collection::error_text(info.error)), ""};
  }
  if (info.ok() && info.value.directory) {
    Outcome<std::vector<std::string>> inside = collections_in(files, directory, report);
    if (!inside.ok()) return *inside.failure;
    found = std::move(inside.value);
  }
  if (found.empty()) {
    return Failure{kTrouble, "needs a file: $QUIPSET_COLLECTION is not set and " +
                                 platform::printable_name(directory) + " holds no collection"};
  }
  return found;
}

// A collection's share of the draw: its taglines, from its header alone,
// until it is found to hold none that fits; then it has no share.
struct Share {
  std::string file;
  std::uint16_t count = 0;
  std::uint16_t header_crc = 0;
  bool fits = true;  // not known to hold none that fits
};

// What a share weighs in a draw: its taglines, or 1 with `equal`, or
// nothing for a collection holding none that fits.
std::uint64_t weight(const Share& share, bool equal) {
  if (!share.fits) return 0;
  return equal ? 1 : share.count;
}

std::uint64_t total_weight(const std::vector<Share>& shares, bool equal) {
  std::uint64_t total = 0;
  for (const Share& share : shares) total += weight(share, equal);
  return total;
}

// The headers of several collections and the last entry of each index,
// each file opened with a window of a page, which holds the whole index of
// a collection of a few hundred taglines, so the last entry costs no read
// of its own there; the first that cannot be read or is no sound
// collection is named in `report`.
constexpr std::size_t kPage = 4096;

Outcome<std::vector<Share>> read_shares(CommandContext& cx, const std::vector<std::string>& paths,
                                        const std::string& origin) {
  std::vector<Share> shares;
  for (const std::string& path : paths) {
    Outcome<std::unique_ptr<OpenedCollection>> opened =
        open_collection(cx, path, Reading::kHeader, kPage);
    if (!opened.ok()) {
      say_origin(cx, origin, collection::derive_names(path).quipset);
      return *opened.failure;
    }
    const collection::QuipsetReader& reader = *opened.value->reader;
    shares.push_back({opened.value->names.quipset, reader.count(), reader.header().header_crc});
  }
  return shares;
}

// "10.86% NAME", a line a collection, as fortune -f lists its files: the
// shares a draw takes, those of collections holding none that fits 0.
void list_shares(const std::vector<Share>& shares, bool equal, std::ostream& out) {
  const std::uint64_t total = total_weight(shares, equal);
  for (const Share& share : shares) {
    const double percent =
        total == 0 ? 0.0
                   : 100.0 * static_cast<double>(weight(share, equal)) / static_cast<double>(total);
    char figure[16];
    std::snprintf(figure, sizeof figure, "%5.2f%%", percent);
    out << figure << ' ' << platform::printable_name(share.file) << '\n';
  }
}

// Which of `shares` a draw takes: a number below their weights together
// lands in one collection's run of numbers.
Outcome<std::size_t> draw_collection(const std::vector<Share>& shares, bool equal,
                                     platform::RandomSource& random) {
  Outcome<std::uint32_t> n = draw(random, static_cast<std::uint32_t>(total_weight(shares, equal)));
  if (!n.ok()) return *n.failure;
  std::uint64_t start = 0;
  for (std::size_t i = 0;; ++i) {
    start += weight(shares[i], equal);
    if (n.value < start) return i;
  }
}

}  // namespace

std::size_t tagline_chars(std::string_view record) {
  std::size_t chars = 0;
  for (std::string_view line : collection::DisplayedLines(record)) {
    chars += collection::line_text(line).size();
  }
  return chars;
}

namespace {

// One pick from one collection, as the request asks: the tagline is
// written, or the failure said, naming the file; that none fits is left
// unsaid unless `say_none_fits`.
ExitCode pick_one(CommandContext& cx, const PickRequest& asked, const std::string& file,
                  platform::RandomSource& random, bool say_none_fits = true) {
  const collection::DerivedNames names = collection::derive_names(file);
  const platform::Result<platform::FileInfo> collection_info = cx.files.info(names.quipset);
  if (asked.cyclic && collection_info.ok() &&
      collection::pointer_is_collection(cx.files, names, collection_info.value)) {
    return cx.report.fail(names.quipset, "the pointer file would be the collection itself");
  }
  Outcome<std::unique_ptr<OpenedCollection>> opened = open_collection(cx, file, Reading::kWhole);
  if (!opened.ok()) {
    say_origin(cx, asked.origin, names.quipset);
    return opened.failure->code;
  }
  Picker picker(*opened.value->reader, asked.fit);
  Step picked = asked.cyclic ? cyclic_pick(picker, cx.files, names, asked.author, cx.raw, cx.out)
                : asked.day  ? daily_pick(picker, *asked.day)
                             : random_pick(picker, random);
  if (!picked.ok()) {
    const Failure& failure = *picked.failure;
    if (failure.code == kNegative) {
      if (!say_none_fits) return kNegative;
      return cx.report.fail(names.quipset, asked.fit.none_fits(), kNegative);
    }
    if (failure.reason.empty()) return failure.code;
    return cx.report.fail(names.quipset, failure.reason, failure.code);
  }
  if (!asked.cyclic) cx.out << picker.text(asked.author, cx.raw);
  cx.out.flush();
  return cx.out ? kSuccess : kTrouble;
}

ExitCode none_fits_anywhere(const PickRequest& asked, Reporter& report) {
  report.note(asked.fit.none_fits() + " in any of the " + std::to_string(asked.files.size()) +
              " collections");
  return kNegative;
}

// A random pick from several collections: one drawn by its share, then a
// tagline of it; a collection with none that fits gives its share up to
// the others, and the draw is made again.
ExitCode pick_among(CommandContext& cx, const PickRequest& asked, std::vector<Share> shares,
                    platform::RandomSource& random) {
  while (total_weight(shares, asked.equal) != 0) {
    Outcome<std::size_t> chosen = draw_collection(shares, asked.equal, random);
    if (!chosen.ok()) {
      cx.report.note(chosen.failure->reason);
      return chosen.failure->code;
    }
    ExitCode code = pick_one(cx, asked, shares[chosen.value].file, random, false);
    if (code != kNegative) return code;
    shares[chosen.value].fits = false;
  }
  return none_fits_anywhere(asked, cx.report);
}

// Which of `shares` hold a tagline that fits, each looked at as a draw that
// lands on it looks (through Picker::fits, the records read from the
// first on until one fits): what a list must know to show the draw's
// shares. The first collection that cannot be read is named.
Outcome<void> find_fits(CommandContext& cx, const Fit& fit, std::vector<Share>& shares,
                        const std::string& origin) {
  for (Share& share : shares) {
    Outcome<std::unique_ptr<OpenedCollection>> opened =
        open_collection(cx, share.file, Reading::kWhole);
    if (!opened.ok()) {
      say_origin(cx, origin, share.file);
      return *opened.failure;
    }
    Picker picker(*opened.value->reader, fit);
    Step looked;
    share.fits = false;
    for (std::uint32_t n = 0; looked.ok() && n < picker.count() && !share.fits; ++n) {
      if (n == 1) looked = picker.read_index();
      if (!looked.ok()) break;
      Outcome<bool> fits = picker.fits(static_cast<std::uint16_t>(n));
      if (!fits.ok()) looked = *fits.failure;
      share.fits = fits.ok() && fits.value;
    }
    if (!looked.ok()) {
      return Failure{cx.report.fail(share.file, looked.failure->reason, looked.failure->code), ""};
    }
  }
  return {};
}

// The day of a date, counted from 1970-01-01 (day 0), in the proleptic
// Gregorian calendar.
std::int64_t day_of(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = floor_div(year, 400);
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// A date written YYYY-MM-DD, as it is on a calendar, or nothing.
std::optional<std::int64_t> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t size, unsigned& value) {
    const char* begin = text.data() + from;
    auto [end, error] = std::from_chars(begin, begin + size, value);
    return error == std::errc() && end == begin + size &&
           std::isdigit(static_cast<unsigned char>(*begin));
  };
  unsigned year = 0, month = 0, day = 0;
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day)) return std::nullopt;
  if (year == 0 || month < 1 || month > 12 || day < 1) return std::nullopt;
  constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
  return day_of(year, month, day);
}

// Today, as the local clock gives it, or the date $QUIPSET_DATE sets.
Outcome<std::int64_t> today(const Environment& sources, console::Clock* clock) {
  if (sources.date && !sources.date->empty()) {
    if (std::optional<std::int64_t> day = parse_date(*sources.date)) return *day;
    return Failure{kTrouble,
                   "$QUIPSET_DATE must be a date as YYYY-MM-DD, not " + quoted_word(*sources.date)};
  }
  static console::SystemClock system_clock;
  const console::LocalTime now = (clock ? *clock : system_clock).local_time();
  return day_of(now.year, static_cast<unsigned>(now.month), static_cast<unsigned>(now.day));
}

}  // namespace

ExitCode pick_command(CommandContext& cx, const Command&, const Arguments& args) {
  Outcome<PickRequest> request = parse(args);
  if (!request.ok()) return cx.usage_error(request.failure->reason);
  PickRequest& asked = request.value;
  if (asked.day) {
    Outcome<std::int64_t> day = today(cx.environment, cx.clock);
    if (!day.ok()) return cx.usage_error(day.failure->reason);
    asked.day = day.value;
  }
  if (asked.files.empty()) {
    Outcome<std::vector<std::string>> found =
        default_collections(cx.files, cx.environment, cx.report, asked.origin);
    if (!found.ok() && found.failure->reason.empty()) return found.failure->code;
    if (!found.ok()) return cx.usage_error(found.failure->reason);
    asked.files = std::move(found.value);
    if (asked.cyclic && asked.files.size() > 1) {
      return cx.usage_error(
          "c walks the cycle of one collection: give one file, or r to draw from " +
          std::to_string(asked.files.size()));
    }
  }
  if (asked.files.size() > kMostCollections) {
    return cx.usage_error("draws from at most " + std::to_string(kMostCollections) +
                          " collections, not " + std::to_string(asked.files.size()));
  }
  if (asked.files.size() == 1 && !asked.list) {
    return pick_one(cx, asked, asked.files.front(), cx.random);
  }
  Outcome<std::vector<Share>> shares = read_shares(cx, asked.files, asked.origin);
  if (!shares.ok()) return shares.failure->code;
  if (asked.list) {
    if (Outcome<void> found = find_fits(cx, asked.fit, shares.value, asked.origin); !found.ok())
      return found.failure->code;
    list_shares(shares.value, asked.equal, cx.out);
    cx.out.flush();
    if (!cx.out) return kTrouble;
    if (total_weight(shares.value, asked.equal) == 0) return none_fits_anywhere(asked, cx.report);
    return kSuccess;
  }
  if (asked.day) {
    // The collection is drawn by the day too, from what the headers say.
    std::uint64_t seed = mix(static_cast<std::uint64_t>(*asked.day));
    for (const Share& share : shares.value) {
      seed = mix(seed ^ (std::uint64_t{share.count} << 16 | share.header_crc));
    }
    SeededRandom random(seed);
    return pick_among(cx, asked, std::move(shares.value), random);
  }
  return pick_among(cx, asked, std::move(shares.value), cx.random);
}

}  // namespace quipset::companion
