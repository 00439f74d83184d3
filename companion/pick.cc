#include "companion/pick.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "collection/names.h"
#include "collection/pointer.h"
#include "collection/source_rules.h"
#include "companion/byte_source.h"
#include "companion/reader.h"
#include "console/cp437.h"
#include "console/file_names.h"
#include "console/printable_name.h"
#include "console/system_random.h"
#include "format/layout.h"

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

struct Problem {
  int code = kPickFailed;
  std::string text;
  // The tagline could not be written: the caller, who checks its output
  // stream, says so.
  bool output = false;
};

class Picker {
 public:
  Picker(ByteSource& bytes, unsigned max_lines) : reader_(bytes), max_lines_(max_lines) {}

  std::optional<Problem> open() {
    if (!reader_.open_header()) return failure();
    return std::nullopt;
  }
  std::uint16_t count() const { return reader_.count(); }

  // Reads the whole index at once, for a walk past taglines that do not fit:
  // one pass over it, not a read of an entry then of its record for each.
  std::optional<Problem> read_index() {
    if (!index_read_ && !reader_.read_index()) return failure();
    index_read_ = true;
    return std::nullopt;
  }

  // Whether tagline `number` fits; reads its record into `record`.
  std::optional<Problem> fits(std::uint16_t number, bool& fit) {
    format::IndexEntry entry;
    if (!reader_.read_entry(number, entry) || !reader_.record(number, entry, record_)) {
      return failure();
    }
    fit = displayed_lines(record_).size() <= max_lines_;
    return std::nullopt;
  }

  // The tagline read last, with the author unless asked not to or NONE.
  std::string text(bool with_author) const {
    std::string out;
    for (std::string_view line : displayed_lines(record_)) {
      out += console::cp437_to_utf8(line_text(line));
      out += '\n';
    }
    if (with_author) {
      std::string_view author(reinterpret_cast<const char*>(reader_.author_field().data()),
                              reader_.author_field().size());
      if (author.starts_with(format::kAuthorPrefix))
        author.remove_prefix(format::kAuthorPrefix.size());
      std::size_t end = author.find_last_not_of(' ');
      author = end == std::string_view::npos ? std::string_view() : author.substr(0, end + 1);
      if (!author.empty() && author != collection::kNoAuthor)
        out += "-- " + console::cp437_to_utf8(author) + "\n";
    }
    return out;
  }

 private:
  Problem failure() const { return {kPickFailed, reader_.failure().reason}; }

  QuipsetReader reader_;
  unsigned max_lines_;
  bool index_read_ = false;
  std::string record_;
};

std::optional<Problem> random_pick(Picker& picker) {
  const std::uint16_t count = picker.count();
  auto draw = [](std::uint32_t bound, std::uint32_t& number) -> std::optional<Problem> {
    if (int error = console::system_random_below(bound, number)) {
      return Problem{kPickFailed, std::string("cannot read the system's random source: ") +
                                      std::strerror(error)};
    }
    return std::nullopt;
  };
  // Drawing again until one fits gives each that fits the same chance.
  for (int i = 0; i < kBlindDraws; ++i) {
    std::uint32_t number = 0;
    if (auto problem = draw(count, number)) return problem;
    bool fit = false;
    if (auto problem = picker.fits(static_cast<std::uint16_t>(number), fit)) return problem;
    if (fit) return std::nullopt;
  }
  // Few fit, or none: count them.
  if (auto problem = picker.read_index()) return problem;
  std::vector<std::uint16_t> fitting;
  for (std::uint32_t n = 0; n < count; ++n) {
    bool fit = false;
    if (auto problem = picker.fits(static_cast<std::uint16_t>(n), fit)) return problem;
    if (fit) fitting.push_back(static_cast<std::uint16_t>(n));
  }
  if (fitting.empty()) return Problem{kNothingToPick, ""};
  std::uint32_t chosen = 0;
  if (auto problem = draw(static_cast<std::uint32_t>(fitting.size()), chosen)) return problem;
  bool fit = false;
  return picker.fits(fitting[chosen], fit);
}

// The lock of a cyclic pick, held from the read of the pointer file to its
// replacement, so that two picks at once take two steps. It is on the
// directory the pointer file is in: a rebuild renames a new collection over
// the old one, and picks locking the old file and the new one would run at
// once, but the directory stays. A file layer that cannot open a directory
// (as one no other process shares) locks the collection file instead.
class CycleLock {
 public:
  explicit CycleLock(console::FileSystem& files) : files_(files) {}
  ~CycleLock() {
    if (handle_) files_.close(*handle_);
  }
  CycleLock(const CycleLock&) = delete;
  CycleLock& operator=(const CycleLock&) = delete;

  std::optional<Problem> take(const collection::DerivedNames& names) {
    console::Result<console::FileHandle> opened =
        files_.open_read(console::directory_of(names.pointer));
    if (!opened.ok()) opened = files_.open_read(names.quipset);
    if (!opened.ok()) return Problem{kPickFailed, error_text(opened.error)};
    handle_ = opened.value;
    if (int error = files_.lock(*handle_)) {
      return Problem{kPickFailed, std::string("cannot lock: ") + std::strerror(error)};
    }
    return std::nullopt;
  }

 private:
  console::FileSystem& files_;
  std::optional<console::FileHandle> handle_;
};

// The next tagline of the cycle that fits, written to `out`, then the
// pointer file moved on to it: a tagline that could not be written leaves
// the pointer where it was.
std::optional<Problem> cyclic_pick(Picker& picker, console::FileSystem& files,
                                   const collection::DerivedNames& names, bool with_author,
                                   std::ostream& out) {
  CycleLock lock(files);
  if (auto problem = lock.take(names)) return problem;

  const std::uint16_t count = picker.count();
  std::uint16_t number =
      collection::next_cyclic_number(collection::read_pointer(files, names.pointer), count);
  for (std::uint32_t tried = 0;; ++tried) {
    if (tried == count) return Problem{kNothingToPick, ""};
    bool fit = false;
    if (auto problem = picker.fits(number, fit)) return problem;
    if (fit) break;
    if (auto problem = picker.read_index()) return problem;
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
  if (shown && !written) return Problem{kPickFailed, "", true};
  if (error) {
    return Problem{kPickFailed, "cannot write " + console::printable_name(names.pointer) + ": " +
                                    std::strerror(error)};
  }
  return std::nullopt;
}

std::optional<PickRequest> parse(const std::vector<std::string>& args, std::string& problem) {
  PickRequest request;
  std::vector<std::string> operands;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--no-author") {
      request.author = false;
    } else if (arg == "--max-lines") {
      if (++i == args.size()) {
        problem = "--max-lines needs a number";
        return std::nullopt;
      }
      const std::string& text = args[i];
      auto [end, error] =
          std::from_chars(text.data(), text.data() + text.size(), request.max_lines);
      if (error != std::errc() || end != text.data() + text.size()) {
        problem = "--max-lines needs a number, not \"" + console::printable_name(text) + "\"";
        return std::nullopt;
      }
    } else {
      problem = "pick has no option \"" + console::printable_name(arg) + "\"";
      return std::nullopt;
    }
  }
  if (operands.empty() || operands.size() > 2) {
    problem = "pick needs a file and, if any, a method: c or r";
    return std::nullopt;
  }
  request.file = operands[0];
  if (operands.size() == 2) {
    const std::string& method = operands[1];
    if (method == "c" || method == "C") {
      request.cyclic = true;
    } else if (method != "r" && method != "R") {
      problem =
          "pick reads c (cyclic) or r (random), not \"" + console::printable_name(method) + "\"";
      return std::nullopt;
    }
  }
  return request;
}

}  // namespace

int run_pick(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             console::FileSystem& files) {
  std::string usage_problem;
  std::optional<PickRequest> request = parse(args, usage_problem);
  if (!request) {
    err << "quipset: " << usage_problem << "\n"
        << "Usage: quipset pick [--no-author] [--max-lines N] FILE.TAG [c|r]\n";
    return kPickFailed;
  }
  const collection::DerivedNames names = collection::derive_names(request->file);
  const std::string shown = console::printable_name(names.quipset);
  const console::Result<console::FileInfo> collection_info = files.info(names.quipset);
  if (request->cyclic && collection_info.ok() &&
      collection::pointer_is_collection(files, names, collection_info.value)) {
    err << "quipset: " << shown << ": the pointer file would be the collection itself\n";
    return kPickFailed;
  }
  console::Result<std::unique_ptr<FileBytes>> bytes = FileBytes::open(files, names.quipset);
  if (!bytes.ok()) {
    err << "quipset: " << shown << ": " << error_text(bytes.error) << "\n";
    return kPickFailed;
  }
  Picker picker(*bytes.value, request->max_lines);
  std::optional<Problem> problem = picker.open();
  if (!problem) {
    problem = request->cyclic ? cyclic_pick(picker, files, names, request->author, out)
                              : random_pick(picker);
  }
  if (problem) {
    if (problem->output) return problem->code;
    if (problem->code == kNothingToPick) {
      err << "quipset: " << shown << ": no tagline of at most " << request->max_lines
          << (request->max_lines == 1 ? " line\n" : " lines\n");
    } else {
      err << "quipset: " << shown << ": " << problem->text << "\n";
    }
    return problem->code;
  }
  if (!request->cyclic) out << picker.text(request->author);
  out.flush();
  return out ? kPicked : kPickFailed;
}

}  // namespace quipset::companion
