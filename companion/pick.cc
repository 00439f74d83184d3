#include "companion/pick.h"

#include <charconv>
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
#include "companion/commands.h"
#include "console/file_names.h"
#include "console/printable_name.h"
#include "console/system_random.h"
#include "format/layout.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

// Random draws before the taglines that fit are counted: when most fit,
// a pick reads one or two records whatever the size of the file.
constexpr int kBlindDraws = 64;

struct PickRequest {
  bool cyclic = false;
  bool author = true;
  unsigned max_lines = kDefaultMaxLines;
  std::string file;
};

// A failure of kNegative is "no tagline fits"; one of kTrouble with no
// text, a tagline that could not be written, which the caller, who checks
// its output stream, says.
using Step = Outcome<void>;

class Picker {
 public:
  Picker(collection::ByteSource& bytes, unsigned max_lines)
      : reader_(bytes), max_lines_(max_lines) {}

  Step open() { return step(reader_.open()); }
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
    return collection::DisplayedLines(record_).count() <= max_lines_;
  }

  // The tagline read last, with the author unless asked not to or NONE.
  std::string text(bool with_author) const {
    return collection::tagline_utf8(record_, reader_.author_field(), with_author);
  }

 private:
  // Every fault of the file is trouble for a pick, damage too.
  Failure failure(const collection::Fault& fault) const {
    return {kTrouble, reader_.describe(fault)};
  }
  Step step(const collection::Fault& fault) const {
    if (!fault) return {};
    return failure(fault);
  }

  collection::QuipsetReader reader_;
  unsigned max_lines_;
  std::string record_;
};

// A number below `bound` from the system's random source.
Outcome<std::uint32_t> draw(std::uint32_t bound) {
  std::uint32_t number = 0;
  if (int error = console::system_random_below(bound, number)) {
    return Failure{kTrouble,
                   std::string("cannot read the system's random source: ") + std::strerror(error)};
  }
  return number;
}

Step random_pick(Picker& picker) {
  const std::uint16_t count = picker.count();
  // Drawing again until one fits gives each that fits the same chance.
  for (int i = 0; i < kBlindDraws; ++i) {
    Outcome<std::uint32_t> number = draw(count);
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
  Outcome<std::uint32_t> chosen = draw(static_cast<std::uint32_t>(fitting.size()));
  if (!chosen.ok()) return *chosen.failure;
  Outcome<bool> fit = picker.fits(fitting[chosen.value]);
  if (!fit.ok()) return *fit.failure;
  return {};
}

// The next tagline of the cycle that fits, written to `out`, then the
// pointer file moved on to it: a tagline that could not be written leaves
// the pointer where it was.
Step cyclic_pick(Picker& picker, console::FileSystem& files, const collection::DerivedNames& names,
                 bool with_author, std::ostream& out) {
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
    out << picker.text(with_author);
    out.flush();
    return written = static_cast<bool>(out);
  });
  if (shown && !written) return Failure{kTrouble, ""};
  if (error) {
    return Failure{kTrouble, "cannot write " + console::printable_name(names.pointer) + ": " +
                                 std::strerror(error)};
  }
  return {};
}

Outcome<PickRequest> parse(const std::vector<std::string>& args) {
  Outcome<ParsedOptions> parsed = read_options("pick", args);
  if (!parsed.ok()) return *parsed.failure;
  PickRequest request;
  request.author = !parsed.value.has("--no-author");
  if (parsed.value.has("--max-lines")) {
    request.max_lines = max_lines_of(parsed.value.value("--max-lines")).value;
  }
  const std::vector<std::string>& operands = parsed.value.operands;
  if (operands.empty() || operands.size() > 2) {
    return Failure{kTrouble, "pick needs a file and, if any, a method: c or r"};
  }
  request.file = operands[0];
  if (operands.size() == 2) {
    const std::string& method = operands[1];
    if (method == "c" || method == "C") {
      request.cyclic = true;
    } else if (method != "r" && method != "R") {
      return Failure{kTrouble, "pick reads c (cyclic) or r (random), not " + quoted_word(method)};
    }
  }
  return request;
}

}  // namespace

Outcome<unsigned> max_lines_of(std::string_view text) {
  unsigned count = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) {
    return Failure{kTrouble, "--max-lines needs a number, not " + quoted_word(text)};
  }
  return count;
}

ExitCode run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  console::FileSystem& files) {
  Reporter report(err);
  Outcome<PickRequest> request = parse(args);
  if (!request.ok()) return command_usage_error(report, "pick", request.failure->reason);
  const PickRequest& asked = request.value;
  const collection::DerivedNames names = collection::derive_names(asked.file);
  const console::Result<console::FileInfo> collection_info = files.info(names.quipset);
  if (asked.cyclic && collection_info.ok() &&
      collection::pointer_is_collection(files, names, collection_info.value)) {
    return report.fail(names.quipset, "the pointer file would be the collection itself");
  }
  console::Result<std::unique_ptr<collection::FileBytes>> bytes =
      collection::FileBytes::open(files, names.quipset);
  if (!bytes.ok()) return report.fail(names.quipset, collection::error_text(bytes.error));
  Picker picker(*bytes.value, asked.max_lines);
  Step picked = picker.open();
  if (picked.ok()) {
    picked =
        asked.cyclic ? cyclic_pick(picker, files, names, asked.author, out) : random_pick(picker);
  }
  if (!picked.ok()) {
    const Failure& failure = *picked.failure;
    if (failure.code == kNegative) {
      return report.fail(names.quipset,
                         "no tagline of at most " + std::to_string(asked.max_lines) +
                             (asked.max_lines == 1 ? " line" : " lines"),
                         kNegative);
    }
    if (failure.reason.empty()) return failure.code;
    return report.fail(names.quipset, failure.reason, failure.code);
  }
  if (!asked.cyclic) out << picker.text(asked.author);
  out.flush();
  return out ? kSuccess : kTrouble;
}

}  // namespace quipset::companion
