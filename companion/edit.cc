#include "companion/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "collection/collection_image.h"
#include "collection/collection_lock.h"
#include "collection/file_bytes.h"
#include "collection/pointer.h"
#include "collection/source_reader.h"
#include "collection/source_rules.h"
#include "companion/check.h"
#include "companion/extract.h"
#include "companion/import.h"
#include "companion/keep.h"
#include "companion/open_collection.h"
#include "format/crc16.h"
#include "format/header.h"
#include "format/layout.h"
#include "platform/exit_request.h"
#include "platform/printable_name.h"
#include "platform/replacement_file.h"
#include "platform/signals.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;
using collection::error_text;

// What tells the collection as it was read from one put in its place
// since: the file itself and its mark.
struct Seen {
  collection::CollectionMark mark;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::optional<Seen> seen(platform::FileSystem& files, const std::string& path) {
  const platform::Result<platform::FileInfo> info = files.info(path);
  if (!info.ok()) return std::nullopt;
  const std::optional<collection::CollectionMark> mark = collection::mark_of_file(files, path);
  if (!mark) return std::nullopt;
  return Seen{*mark, info.value.device, info.value.inode};
}

// A file made for the edit, removed when it goes unless `kept`: the
// user's text is kept however the run ends (a signal's unwinding too)
// until it is done with.
class OwnFile {
 public:
  OwnFile(platform::FileSystem& files, bool kept) : files_(files), keep_(kept) {}
  ~OwnFile() {
    if (open_) files_.close(handle_);
    if (!path_.empty() && !keep_) files_.remove(path_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Makes it, private, in `directory`, open for write(). Returns an errno
  // value.
  int create(const std::string& directory, std::string_view prefix, std::string_view suffix) {
    platform::Result<platform::FileHandle> made =
        platform::create_private_file(files_, directory, prefix, suffix, path_);
    if (!made.ok()) return made.error;
    handle_ = made.value;
    open_ = true;
    return 0;
  }
  // Appends `bytes`; after a write that fails, nothing more is written
  // and close() gives its error.
  void write(std::string_view bytes) {
    if (error_ != 0 || bytes.empty()) return;
    error_ = files_.write(
        handle_, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Closes it, first putting it on the disk when `synced`. Returns the
  // first errno value of its writes and of these.
  int close(bool synced) {
    int error = error_;
    if (error == 0 && synced) error = files_.sync(handle_);
    open_ = false;
    const int closed = files_.close(handle_);
    return error != 0 ? error : closed;
  }

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  void done() { keep_ = false; }

 private:
  platform::FileSystem& files_;
  std::string path_;
  platform::FileHandle handle_ = -1;
  bool open_ = false;
  bool keep_;
  int error_ = 0;
};

// A stream buffer that hands each piece written to `take` as it comes:
// extract writes in blocks of its own, so nothing is held here. Its
// stream is to throw on badbit, so that what `take` throws (a signal's
// ExitRequest, memory running out) goes on rather than a piece of the text
// going missing.
class Pieces final : public std::streambuf {
 public:
  explicit Pieces(std::function<void(std::string_view)> take) : take_(std::move(take)) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    take_(std::string_view(&byte, 1));
    return c;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    take_(std::string_view(bytes, static_cast<std::size_t>(count)));
    return count;
  }

 private:
  std::function<void(std::string_view)> take_;
};

// The bytes of a file opened only once it is written whole, standing in
// for it until then: records are placed in it as they are written.
class LaterBytes final : public collection::ByteSource {
 public:
  std::uint64_t size() const override { return file ? file->size() : 0; }
  int read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return file ? file->read_at(offset, out) : EINVAL;
  }
  int read_aside(std::uint64_t offset, std::span<std::uint8_t> out) override {
    return file ? file->read_aside(offset, out) : EINVAL;
  }

  std::unique_ptr<collection::FileBytes> file;
};

// What a tagline is known by between the text that went out and the one
// that came back: a hash of its record. Two that match are the same only
// once their records are.
std::uint64_t record_hash(std::string_view record) { return std::hash<std::string_view>{}(record); }

// A source read as the converter reads it: its author line, given back,
// and the record of each tagline in turn, handed to `each` (valid during
// the call; an errno value from it stops the read and is given back).
platform::Result<std::string> each_record(platform::FileSystem& files, const std::string& path,
                                          const std::function<int(std::string_view)>& each) {
  collection::SourceReader reader(files);
  int error = reader.open(path);
  if (error == 0) error = reader.read_line();
  if (error != 0) return {{}, error};
  std::string author(reader.line());
  std::string record;
  bool in_tagline = false;
  while (!reader.at_end()) {
    if (int read = reader.read_line()) return {{}, read};
    if (reader.line_starts_with(collection::kSeparator)) {
      if (in_tagline) {
        if (int stop = each(record)) return {{}, stop};
      }
      record.clear();
      in_tagline = true;
    } else if (in_tagline) {
      record += format::kLinePrefix;
      record += reader.line();
      record += format::kLineEnd;
    }
  }
  if (in_tagline) {
    if (int stop = each(record)) return {{}, stop};
  }
  if (int closed = reader.close()) return {{}, closed};
  return {std::move(author), 0};
}

// The lines between the author line and the first separator that hold
// more than blanks. The converter drops such lines, which is right for a
// source; in an edit they were typed into the collection, so they stop
// the conversion until they are made taglines or deleted.
struct TextAbove {
  std::uint64_t first_line = 0;  // from 1, the first of them
  std::uint64_t lines = 0;
  std::uint64_t separator_line = UINT64_MAX;  // the first separator's, from 1
};

platform::Result<TextAbove> text_above_taglines(platform::FileSystem& files,
                                                const std::string& path) {
  collection::SourceReader reader(files);
  TextAbove above;
  int error = reader.open(path);
  if (error == 0) error = reader.read_line();
  for (std::uint64_t line = 2; error == 0 && !reader.at_end(); ++line) {
    if ((error = reader.read_line()) != 0) break;
    if (reader.line_starts_with(collection::kSeparator)) {
      above.separator_line = line;
      break;
    }
    if (reader.line().find_first_not_of(" \t") == std::string_view::npos) continue;
    if (above.lines++ == 0) above.first_line = line;
  }
  const int closed = reader.close();
  if (error == 0) error = closed;
  if (error != 0) return {{}, error};
  return {above, 0};
}

std::string text_above_error(const TextAbove& above) {
  if (above.lines == 1) {
    return "this line is above the first separator, where nothing is kept; put a separator "
           "(\"-----\") above it to keep it as a tagline, or delete it";
  }
  return "this line and " + std::to_string(above.lines - 1) +
         " more are above the first separator, where nothing is kept; put a separator "
         "(\"-----\") above them to keep them as taglines, or delete them";
}

// A record as it comes back from an edit that leaves its tagline alone:
// its lines as the text shows them, converted again. Most records come
// back as they are, and are given as they are; another (one with a byte
// its glyph does not give back, or not in the converter's form) is made
// in `made`.
std::string_view record_as_edited(std::string_view record, std::vector<std::string_view>& lines,
                                  std::string& made) {
  if (text_lines(record, lines)) return record;
  std::string text;
  for (std::string_view line : lines) {
    text::append_cp437_to_utf8(text, line);
    text += '\n';
  }
  const Import back = import_text(text, text::Encoding::kUtf8OrWindows1252);
  made.clear();
  std::string_view rest = back.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find(format::kLineEnd);
    made += format::kLinePrefix;
    made += rest.substr(0, end);
    made += format::kLineEnd;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + format::kLineEnd.size());
  }
  return made;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One edit: the collection's names, the collection's file, open from the
// start to the end, the text written from it, and the file it was
// written to. Nothing is held a tagline's bytes at a time: the text is
// written and read back a piece at a time, the taglines known by their
// hashes, and the records the collection keeps copied from its file.
class Edit {
 public:
  Edit(CommandContext& cx, collection::DerivedNames names, platform::UserTerminal& terminal)
      : cx_(cx), names_(std::move(names)), terminal_(terminal), text_(cx.files, true) {}

  // A run a signal ends (ExitRequest, thrown by the file layer), or
  // memory running out, says where the text is kept on its way out.
  ExitCode run(const std::string& editor, const std::string& directory) {
    try {
      return edit(editor, directory);
    } catch (const platform::ExitRequest&) {
      if (text_.made() && !finished_) kept(kTrouble);
      throw;
    } catch (const std::bad_alloc&) {
      if (text_.made() && !finished_) kept(kTrouble);
      throw;
    }
  }

 private:
  // The text converted: its author line and a hash of each tagline's
  // record, the records themselves left in the converted source.
  struct Converted {
    std::string author;
    std::vector<std::uint64_t> hashes;
  };
  // What the checks of the edited text found.
  struct Checked {
    std::size_t errors = 0;
    bool unchanged = false;              // the text is as it went out
    std::optional<Converted> converted;  // when there was no error
    ExitCode trouble = kSuccess;         // a step that failed, said
  };

  ExitCode edit(const std::string& editor, const std::string& directory);
  Checked check_text(const std::string& directory);
  platform::Result<bool> text_unchanged(Checked& checked);
  ExitCode finish(ExitCode code) {
    finished_ = true;
    text_.done();
    return code;
  }
  ExitCode put_in_place(const Converted& converted, const std::string& directory);
  ExitCode kept(ExitCode code);
  ExitCode signalled(int signal);

  CommandContext& cx_;
  collection::DerivedNames names_;
  platform::UserTerminal& terminal_;
  OwnFile text_;
  std::uint64_t written_size_ = 0;  // of the text as it went out
  std::string author_;              // its author line
  std::optional<Seen> seen_;
  std::unique_ptr<collection::FileBytes> collection_;
  std::optional<OwnFile> converted_;  // the text in code page 437, once it converts
  bool finished_ = false;             // the text is done with: converted, or unchanged
};

// The user's text stays where it is, and where that is is said.
ExitCode Edit::kept(ExitCode code) {
  cx_.report.note("your text is kept in " + platform::printable_name(text_.path()));
  return code;
}

ExitCode Edit::signalled(int signal) {
  cx_.report.fail(names_.quipset, "nothing changed: ended by signal " + std::to_string(signal));
  kept(kTrouble);
  return static_cast<ExitCode>(128 + signal);
}

ExitCode Edit::edit(const std::string& editor, const std::string& directory) {
  seen_ = seen(cx_.files, names_.quipset);
  Outcome<std::unique_ptr<collection::FileBytes>> opened =
      open_sound_collection(cx_, names_.quipset);
  if (!opened.ok()) return collection_failed(cx_, names_.quipset, *opened.failure);
  collection_ = std::move(opened.value);
  if (!seen_ || seen_->device != collection_->info().device ||
      seen_->inode != collection_->info().inode)
    return cx_.report.fail(names_.quipset, "changed while it was read");
  if (int error = text_.create(directory, "quipset-edit-", ".txt")) {
    text_.done();
    return cx_.report.fail(directory, "cannot make the file to edit: " + error_text(error));
  }
  {
    Pieces pieces([&](std::string_view piece) {
      text_.write(piece);
      written_size_ += piece.size();
    });
    std::ostream out(&pieces);
    out.exceptions(std::ios::badbit);
    Utf8Text text = extract_utf8_text(*collection_, out);
    if (text.failure) {
      text_.close(false);
      text_.done();
      return cx_.report.fail(names_.quipset, text.failure->reason, text.failure->code);
    }
    author_ = std::move(text.author);
  }
  if (int error = text_.close(true)) {
    text_.done();
    return cx_.report.fail(directory, "cannot make the file to edit: " + error_text(error));
  }
  for (;;) {
    const platform::EditorEnd end = terminal_.edit(editor, text_.path());
    if (!end.ok()) {
      std::string why = end.error != 0    ? "could not be started: " + error_text(end.error)
                        : end.signal != 0 ? "was ended by signal " + std::to_string(end.signal)
                        : end.code == 127 ? "was not found (exit code 127)"
                                          : "ended with exit code " + std::to_string(end.code);
      cx_.report.note("the editor " + platform::printable_name(editor) + " " + why +
                      "; nothing changed");
      return kept(kTrouble);
    }
    Checked checked = check_text(directory);
    if (checked.trouble != kSuccess) return kept(checked.trouble);
    if (checked.unchanged) {
      cx_.out << "no changes\n";
      return finish(kSuccess);
    }
    if (checked.converted) return put_in_place(*checked.converted, directory);
    for (;;) {
      cx_.err << "What now? (e)dit again, (q)uit and change nothing: " << std::flush;
      const std::optional<std::string> answer = terminal_.read_line();
      if (int signal = platform::pending_termination_signal()) return signalled(signal);
      if (!answer || answer->starts_with('q') || answer->starts_with('Q')) {
        cx_.report.note("nothing changed");
        return kept(kNegative);
      }
      if (answer->starts_with('e') || answer->starts_with('E')) break;
    }
  }
}

// Whether the text is as it went out, byte for byte: the text made again
// from the collection and held up against the file as it comes, a block
// at a time. Says what could not be read.
platform::Result<bool> Edit::text_unchanged(Checked& checked) {
  platform::Result<std::unique_ptr<collection::FileBytes>> file =
      collection::FileBytes::open(cx_.files, text_.path());
  if (!file.ok()) {
    cx_.report.fail(text_.path(), "cannot read: " + error_text(file.error));
    checked.trouble = kTrouble;
    return {false, file.error};
  }
  if (file.value->size() != written_size_) return {false, 0};
  std::uint64_t at = 0;
  int error = 0;
  bool same = true;
  std::vector<std::uint8_t> theirs;
  Pieces pieces([&](std::string_view piece) {
    if (!same || error != 0) return;
    if (piece.size() > written_size_ - at) {
      same = false;
      return;
    }
    theirs.resize(piece.size());
    error = file.value->read_aside(at, theirs);
    same = error == 0 && std::memcmp(theirs.data(), piece.data(), piece.size()) == 0;
    at += piece.size();
  });
  std::ostream out(&pieces);
  out.exceptions(std::ios::badbit);
  const Utf8Text again = extract_utf8_text(*collection_, out);
  if (again.failure) {
    cx_.report.fail(names_.quipset, again.failure->reason);
    checked.trouble = kTrouble;
    return {false, EIO};
  }
  if (error != 0) {
    cx_.report.fail(text_.path(), "cannot read: " + error_text(error));
    checked.trouble = kTrouble;
    return {false, error};
  }
  return {same && at == written_size_, 0};
}

Edit::Checked Edit::check_text(const std::string& directory) {
  Checked checked;
  const platform::Result<bool> unchanged = text_unchanged(checked);
  if (!unchanged.ok()) return checked;
  if (unchanged.value) {
    // Nothing to check or write: the collection stays as it was.
    checked.unchanged = true;
    return checked;
  }
  const std::string& name = text_.path();
  // The source in code page 437 goes into a file of its own beside the
  // text, for the checks and the reader the converter's rules are run on.
  converted_.reset();
  converted_.emplace(cx_.files, false);
  OwnFile& converted = *converted_;
  if (int error = converted.create(directory, "quipset-edit-", ".cp437.txt")) {
    cx_.report.fail(directory, "cannot make the converted source: " + error_text(error));
    checked.trouble = kTrouble;
    return checked;
  }
  Place windows1252;
  const FileImport source = import_utf8_file(
      cx_.files, name, text::Encoding::kUtf8OrWindows1252, [] {},
      [&](const Refusal& refusal) {
        cx_.err << place(name, refusal.line, refusal.column)
                << "error: " << what_is_refused(refusal) << '\n';
      },
      [&](const Place& first) { windows1252 = first; },
      [&](std::string_view bytes) { converted.write(bytes); });
  if (source.error != 0 || source.changed) {
    cx_.report.fail(name, source.changed ? std::string("changed while it was read")
                                         : "cannot read: " + error_text(source.error));
    checked.trouble = kTrouble;
    return checked;
  }
  checked.errors = source.refusals;
  if (windows1252.line != 0) {
    cx_.err << place(name, windows1252.line, windows1252.column) << kWindows1252Warning << '\n';
  }
  if (checked.errors != 0) {
    cx_.report.about(name, plural(checked.errors, "error", "errors") + "; nothing changed yet");
    return checked;
  }
  if (int error = converted.close(false)) {
    cx_.report.fail(directory, "cannot make the converted source: " + error_text(error));
    checked.trouble = kTrouble;
    return checked;
  }
  const platform::Result<TextAbove> above = text_above_taglines(cx_.files, converted.path());
  if (!above.ok()) {
    cx_.report.fail(converted.path(), "cannot read: " + error_text(above.error));
    checked.trouble = kTrouble;
    return checked;
  }
  // Each line of the text is the same line of the source, so the findings
  // name the text's lines. The error for text above the first separator
  // takes the place of the warning that such lines are not stored (the
  // one warning a line there can have), in the order of the lines.
  std::size_t warnings = 0;
  bool above_said = above.value.lines == 0;
  const auto say_above = [&] {
    if (above_said) return;
    above_said = true;
    cx_.err << place(name, above.value.first_line, 1) << "error: " << text_above_error(above.value)
            << '\n';
  };
  const SourceCheck check =
      check_source(cx_.files, converted.path(), [&](const SourceFinding& finding) {
        const bool above_first = finding.line > 1 && finding.line < above.value.separator_line;
        if (above.value.lines != 0 && above_first && !finding.error) return;
        if (finding.line >= above.value.first_line) say_above();
        cx_.err << place(name, finding.line, finding.column)
                << (finding.error ? "error: " : "warning: ") << finding.text << '\n';
        if (!finding.error) ++warnings;
      });
  if (check.read_error != 0) {
    cx_.report.fail(converted.path(), "cannot read: " + error_text(check.read_error));
    checked.trouble = kTrouble;
    return checked;
  }
  say_above();
  if (check.errors != 0 || above.value.lines != 0) {
    checked.errors = check.errors + (above.value.lines != 0 ? 1 : 0);
    cx_.report.about(name, plural(checked.errors, "error", "errors") + ", " +
                               plural(warnings, "warning", "warnings") + "; nothing changed yet");
    return checked;
  }
  Converted out;
  out.hashes.reserve(check.taglines);
  platform::Result<std::string> read =
      each_record(cx_.files, converted.path(), [&](std::string_view record) {
        out.hashes.push_back(record_hash(record));
        return 0;
      });
  if (!read.ok()) {
    cx_.report.fail(converted.path(), "cannot read: " + error_text(read.error));
    checked.trouble = kTrouble;
    return checked;
  }
  out.author = std::move(read.value);
  checked.converted = std::move(out);
  return checked;
}

ExitCode Edit::put_in_place(const Converted& converted, const std::string& directory) {
  collection::QuipsetReader reader(*collection_);
  collection::Fault fault = reader.open();
  if (!fault) fault = reader.read_index();
  const std::uint32_t count = reader.count();
  // Each tagline as its text gives it back, known by its hash.
  std::vector<std::uint64_t> before;
  std::vector<std::string_view> lines;
  std::string made;
  before.reserve(count);
  for (std::uint32_t n = 0; !fault && n < count; ++n) {
    const collection::Read<std::string_view> record = reader.record(n, reader.entry(n).value);
    fault = record.fault;
    if (!fault) before.push_back(record_hash(record_as_edited(record.value, lines, made)));
  }
  if (fault) {
    cx_.report.fail(names_.quipset, read_failure(reader, fault).reason);
    return kept(kTrouble);
  }
  const std::span<const std::uint64_t> now = converted.hashes;
  const std::vector<std::uint32_t> pairs = pair_taglines(before, now);
  // A tagline left as it was keeps its record byte for byte, with the
  // bytes its text cannot give back; so does the author's field. The
  // others are written aside, in a file of their own, and copied from
  // there.
  const bool same_author = converted.author == author_;
  CollectionImage image(reader.header());
  if (!same_author) {
    std::string signature = std::string(format::kAuthorPrefix) + converted.author;
    signature.resize(std::min(signature.size(), format::kAuthorSignatureLimit));
    image.header().author_field = format::make_author_field(signature);
  }
  bool changed = !same_author || now.size() != count;
  OwnFile aside(cx_.files, false);
  LaterBytes written_aside;
  std::uint64_t aside_size = 0;
  std::string problem;
  std::size_t n = 0;
  const platform::Result<std::string> read =
      each_record(cx_.files, converted_->path(), [&](std::string_view record) {
        const std::uint32_t old = n < pairs.size() ? pairs[n] : kNotBefore;
        bool same = false;
        if (old != kNotBefore && before[old] == now[n]) {
          const collection::Read<format::IndexEntry> entry = reader.entry(old);
          collection::Read<std::string_view> was = reader.record(old, entry.value);
          if (was.fault) {
            problem = read_failure(reader, was.fault).reason;
            return EIO;
          }
          same = record_as_edited(was.value, lines, made) == record;
          if (same) {
            image.add_from(*collection_, entry.value.record_offset, entry.value.record_length,
                           entry.value.record_crc);
            changed = changed || old != n;
          }
        }
        if (!same) {
          if (!aside.made()) {
            if (int error = aside.create(directory, "quipset-edit-", ".records")) {
              problem = "cannot make the file for the taglines changed: " + error_text(error);
              return error;
            }
          }
          const std::uint8_t mark = format::kRecordMark;
          const std::uint16_t crc = format::crc16(
              std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()),
              format::crc16(std::span(&mark, 1)));
          aside.write(std::string_view(reinterpret_cast<const char*>(&mark), 1));
          aside.write(record);
          image.add_from(written_aside, aside_size, static_cast<std::uint16_t>(record.size()), crc);
          aside_size += 1 + record.size();
          changed = true;
        }
        ++n;
        return 0;
      });
  if (problem.empty() && read.ok() && n != now.size()) problem = "changed while it was read";
  if (!problem.empty()) {
    cx_.report.fail(problem.starts_with("cannot make") ? directory : names_.quipset, problem);
    return kept(kTrouble);
  }
  if (!read.ok()) {
    cx_.report.fail(converted_->path(), "cannot read: " + error_text(read.error));
    return kept(kTrouble);
  }
  if (!changed) {
    cx_.out << "no changes\n";
    return finish(kSuccess);
  }
  if (aside.made()) {
    int error = aside.close(false);
    if (error == 0) {
      platform::Result<std::unique_ptr<collection::FileBytes>> file =
          collection::FileBytes::open(cx_.files, aside.path());
      error = file.error;
      written_aside.file = std::move(file.value);
    }
    if (error == 0 && written_aside.size() != aside_size) error = EIO;
    if (error != 0) {
      cx_.report.fail(aside.path(), "cannot write the taglines changed: " + error_text(error));
      return kept(kTrouble);
    }
  }
  if (int signal = platform::pending_termination_signal()) return signalled(signal);
  collection::CollectionLock lock(cx_.files);
  if (std::string problem_taking; lock.take(names_, problem_taking) != 0) {
    cx_.report.fail(names_.quipset, problem_taking);
    return kept(kTrouble);
  }
  if (seen(cx_.files, names_.quipset) != seen_) {
    cx_.report.fail(names_.quipset,
                    "changed while it was edited; nothing written, the collection as it is now "
                    "stays");
    return kept(kTrouble);
  }
  // Where the cycle goes on: at the tagline that would have come next, as
  // it is now, or at the one that followed it if it is gone.
  std::vector<std::uint32_t> new_of_old(count, kNotBefore);
  for (std::size_t k = 0; k < pairs.size(); ++k)
    if (pairs[k] != kNotBefore) new_of_old[pairs[k]] = static_cast<std::uint32_t>(k);
  const Outcome<std::optional<PointerMove>> move =
      plan_pointer_move(cx_, names_, count, image.count(), [&](PointerMove& step) {
        for (std::uint32_t k = 0; k < count; ++k) {
          const std::uint32_t old = (step.next + k) % count;
          if (new_of_old[old] == kNotBefore) continue;
          step.next = old;
          step.renumbered = new_of_old[old];
          return;
        }
        step.renumbered = 0;
      });
  if (!move.ok()) {
    cx_.report.fail(names_.quipset, move.failure->reason);
    return kept(kTrouble);
  }
  if (int signal = platform::pending_termination_signal()) return signalled(signal);
  if (ExitCode code = write_with_pointer(cx_, names_, image, move.value)) return kept(code);
  cx_.out << plural(image.count(), "tagline", "taglines") << " written\n";
  say_pointer(cx_, move.value);
  return finish(kSuccess);
}

// The longest run of (before, now) pairs, in the order of `candidates`
// (sorted by `now`), whose `before` rise too: patience sorting.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rising(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& candidates) {
  // Candidates are numbered in 32 bits, as taglines are: a few words each.
  std::vector<std::uint32_t> tops;  // the candidate ending each pile's run
  std::vector<std::uint32_t> back(candidates.size());
  for (std::uint32_t i = 0; i < candidates.size(); ++i) {
    const auto pile = std::lower_bound(
        tops.begin(), tops.end(), candidates[i].first,
        [&](std::uint32_t top, std::uint32_t before) { return candidates[top].first < before; });
    back[i] = pile == tops.begin() ? i : *(pile - 1);
    if (pile == tops.end()) {
      tops.push_back(i);
    } else {
      *pile = i;
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
  if (tops.empty()) return run;
  run.reserve(tops.size());
  for (std::uint32_t i = tops.back();; i = back[i]) {
    run.push_back(candidates[i]);
    if (back[i] == i) break;
  }
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace

std::vector<std::uint32_t> pair_taglines(std::span<const std::uint64_t> before,
                                         std::span<const std::uint64_t> now) {
  std::vector<std::uint32_t> pairs(now.size(), kNotBefore);
  // Each side's taglines in the order of their hashes, then of their
  // places: the taglines of one hash side by side, without a table of them.
  const auto by_hash = [](std::span<const std::uint64_t> hashes) {
    std::vector<std::uint32_t> order(hashes.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
      return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
    });
    return order;
  };
  const std::vector<std::uint32_t> before_order = by_hash(before);
  // The end of the run of `order` from `i` on that shares its hash.
  const auto run_end = [](std::span<const std::uint64_t> hashes,
                          const std::vector<std::uint32_t>& order, std::size_t i) {
    std::size_t end = i + 1;
    while (end < order.size() && hashes[order[end]] == hashes[order[i]]) ++end;
    return end;
  };
  // Taglines found once on each side are the anchors the rest is placed
  // between.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;
  {
    const std::vector<std::uint32_t> now_order = by_hash(now);
    std::size_t b = 0, n = 0;
    while (b < before_order.size() && n < now_order.size()) {
      const std::uint64_t hb = before[before_order[b]], hn = now[now_order[n]];
      const std::size_t b_end = run_end(before, before_order, b);
      const std::size_t n_end = run_end(now, now_order, n);
      if (hb == hn && b_end - b == 1 && n_end - n == 1)
        candidates.emplace_back(before_order[b], now_order[n]);
      if (hb <= hn) b = b_end;
      if (hn <= hb) n = n_end;
    }
  }
  std::sort(candidates.begin(), candidates.end(),
            [](const auto& x, const auto& y) { return x.second < y.second; });
  std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors = rising(candidates);
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(candidates);
  anchors.emplace_back(static_cast<std::uint32_t>(before.size()),
                       static_cast<std::uint32_t>(now.size()));
  std::uint32_t b = 0, n = 0;
  for (const auto& [anchor_before, anchor_now] : anchors) {
    // The stretch up to the anchor: the same taglines at its two ends,
    // then the rest paired in order.
    std::uint32_t b_end = anchor_before, n_end = anchor_now;
    while (b < b_end && n < n_end && before[b] == now[n]) pairs[n++] = b++;
    const std::uint32_t same_to = n_end;
    while (b < b_end && n < n_end && before[b_end - 1] == now[n_end - 1]) {
      --b_end;
      --n_end;
    }
    for (std::uint32_t k = n_end; k < same_to; ++k) pairs[k] = b_end + (k - n_end);
    for (; b < b_end && n < n_end; ++b, ++n) pairs[n] = b;
    if (anchor_now < now.size()) pairs[anchor_now] = anchor_before;
    b = anchor_before + 1;
    n = anchor_now + 1;
  }
  // A tagline moved elsewhere, met unchanged where no old one stood: the
  // first old one of its hash not paired yet. Each run of a hash keeps,
  // at its start, how far into it the taken ones reach.
  std::vector<bool> paired(before.size(), false);
  for (std::uint32_t old : pairs)
    if (old != kNotBefore) paired[old] = true;
  std::vector<std::uint32_t> taken(before.size(), 0);
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (pairs[i] != kNotBefore) continue;
    const auto start =
        std::lower_bound(before_order.begin(), before_order.end(), now[i],
                         [&](std::uint32_t old, std::uint64_t hash) { return before[old] < hash; });
    if (start == before_order.end() || before[*start] != now[i]) continue;
    const auto at = static_cast<std::size_t>(start - before_order.begin());
    std::size_t k = at + taken[at];
    while (k < before_order.size() && before[before_order[k]] == now[i] && paired[before_order[k]])
      ++k;
    taken[at] = static_cast<std::uint32_t>(k - at);
    if (k == before_order.size() || before[before_order[k]] != now[i]) continue;
    pairs[i] = before_order[k];
    paired[before_order[k]] = true;
  }
  return pairs;
}

ExitCode edit_collection(CommandContext& cx, const std::string& path, const std::string& editor,
                         const std::string& temporary_directory, platform::UserTerminal& terminal) {
  if (!terminal.present()) {
    cx.report.note("edit needs a terminal on standard input, for the editor and its questions");
    return kTrouble;
  }
  const Outcome<collection::DerivedNames> named = collection_names(cx, path);
  if (!named.ok()) return cx.report.fail(path, named.failure->reason);
  if (pointer_would_be_collection(cx, named.value)) return kTrouble;
  Edit edit(cx, named.value, terminal);
  return edit.run(editor, temporary_directory);
}

ExitCode edit_command(CommandContext& cx, const Command&, const Arguments& args) {
  if (args.operands.size() != 1) return cx.usage_error("needs one file");
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string directory = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  // A signal while the text is converted is answered once the step under
  // way is done: the collection stays as it was and the text is kept.
  platform::watch_termination_signals();
  return edit_collection(cx, args.operands[0], platform::chosen_editor(), directory,
                         platform::standard_terminal());
}

}  // namespace quipset::companion
