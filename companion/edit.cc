#include "companion/edit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>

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
    if (!path_.empty() && !keep_) files_.remove(path_);
  }
  OwnFile(const OwnFile&) = delete;
  OwnFile& operator=(const OwnFile&) = delete;

  // Makes it, private, in `directory`, holding `bytes`. Returns an errno value.
  int make(const std::string& directory, std::string_view prefix, std::string_view suffix,
           std::string_view bytes) {
    platform::Result<platform::FileHandle> made =
        platform::create_private_file(files_, directory, prefix, suffix, path_);
    if (!made.ok()) return made.error;
    int error = files_.write(
        made.value, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (error == 0) error = files_.sync(made.value);
    const int closed = files_.close(made.value);
    return error != 0 ? error : closed;
  }

  const std::string& path() const { return path_; }
  void done() { keep_ = false; }

 private:
  platform::FileSystem& files_;
  std::string path_;
  bool keep_;
};

// The bytes of the file at `path`, or an errno value.
platform::Result<std::string> whole_file(platform::FileSystem& files, const std::string& path) {
  platform::Result<std::unique_ptr<collection::FileBytes>> file =
      collection::FileBytes::open(files, path);
  if (!file.ok()) return {{}, file.error};
  std::string bytes;
  const int error = collection::read_pieces(
      *file.value, [&](std::string_view piece, bool) { bytes.append(piece); });
  if (error != 0) return {{}, error};
  return {std::move(bytes), 0};
}

// A source read as the converter reads it: its author line and the
// records of its taglines.
struct Converted {
  std::string author;
  std::vector<std::string> records;
};

platform::Result<Converted> records_of_source(platform::FileSystem& files,
                                              const std::string& path) {
  collection::SourceReader reader(files);
  Converted out;
  int error = reader.open(path);
  if (error == 0) error = reader.read_line();
  if (error != 0) return {{}, error};
  out.author = reader.line();
  while (!reader.at_end()) {
    if (int read = reader.read_line()) return {{}, read};
    if (reader.line_starts_with(collection::kSeparator)) {
      out.records.emplace_back();
    } else if (!out.records.empty()) {
      std::string& record = out.records.back();
      record += format::kLinePrefix;
      record += reader.line();
      record += format::kLineEnd;
    }
  }
  if (int closed = reader.close()) return {{}, closed};
  return {std::move(out), 0};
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
// its lines as the text shows them, converted again.
std::string record_as_edited(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text::append_cp437_to_utf8(text, line);
    text += '\n';
  }
  const Import back = import_text(text, text::Encoding::kUtf8OrWindows1252);
  std::string record;
  std::string_view rest = back.bytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find(format::kLineEnd);
    record += format::kLinePrefix;
    record += rest.substr(0, end);
    record += format::kLineEnd;
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + format::kLineEnd.size());
  }
  return record;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One edit: the collection's names, the text as it was written out and
// the file it was written to.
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
      if (!text_.path().empty() && !finished_) kept(kTrouble);
      throw;
    } catch (const std::bad_alloc&) {
      if (!text_.path().empty() && !finished_) kept(kTrouble);
      throw;
    }
  }

 private:
  // What the checks of the edited text found.
  struct Checked {
    std::size_t errors = 0;
    bool unchanged = false;              // the text is as it went out
    std::optional<Converted> converted;  // when there was no error
    ExitCode trouble = kSuccess;         // a step that failed, said
  };

  ExitCode edit(const std::string& editor, const std::string& directory);
  Checked check_text(const std::string& directory);
  ExitCode finish(ExitCode code) {
    finished_ = true;
    text_.done();
    return code;
  }
  ExitCode put_in_place(const Converted& converted);
  ExitCode kept(ExitCode code);
  ExitCode signalled(int signal);

  CommandContext& cx_;
  collection::DerivedNames names_;
  platform::UserTerminal& terminal_;
  OwnFile text_;
  std::string written_;  // the text as it went out
  std::optional<Seen> seen_;
  std::unique_ptr<CollectionImage> image_;
  Extraction extraction_;
  bool finished_ = false;  // the text is done with: converted, or unchanged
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
  Outcome<std::unique_ptr<CollectionImage>> loaded = load_collection(cx_, names_.quipset);
  if (!loaded.ok()) return collection_failed(cx_, names_.quipset, *loaded.failure);
  image_ = std::move(loaded.value);
  {
    platform::Result<std::unique_ptr<collection::FileBytes>> bytes =
        collection::FileBytes::open(cx_.files, names_.quipset);
    if (!bytes.ok()) return cx_.report.fail(names_.quipset, error_text(bytes.error));
    extraction_ = extract_source(*bytes.value);
  }
  if (extraction_.failure)
    return cx_.report.fail(names_.quipset, extraction_.failure->reason, extraction_.failure->code);
  if (!seen_ || extraction_.taglines.size() != image_->count())
    return cx_.report.fail(names_.quipset, "changed while it was read");
  written_ = utf8_source(extraction_).text;
  if (int error = text_.make(directory, "quipset-edit-", ".txt", written_)) {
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
    if (checked.converted) return put_in_place(*checked.converted);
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

Edit::Checked Edit::check_text(const std::string& directory) {
  Checked checked;
  const platform::Result<std::string> edited = whole_file(cx_.files, text_.path());
  if (!edited.ok()) {
    cx_.report.fail(text_.path(), "cannot read: " + error_text(edited.error));
    checked.trouble = kTrouble;
    return checked;
  }
  if (edited.value == written_) {
    // Nothing to check or write: the collection stays as it was.
    checked.unchanged = true;
    return checked;
  }
  const std::string& name = text_.path();
  const Import source = import_text(edited.value, text::Encoding::kUtf8OrWindows1252);
  for (const Refusal& refusal : source.refusals) {
    cx_.err << place(name, refusal.line, refusal.column) << "error: " << what_is_refused(refusal)
            << '\n';
  }
  checked.errors = source.refusals.size();
  if (source.windows1252.line != 0) {
    cx_.err << place(name, source.windows1252.line, source.windows1252.column)
            << kWindows1252Warning << '\n';
  }
  if (checked.errors != 0) {
    cx_.report.about(name, plural(checked.errors, "error", "errors") + "; nothing changed yet");
    return checked;
  }
  // The source in code page 437 goes into a file of its own beside the
  // text, for the checks and the reader the converter's rules are run on.
  OwnFile converted(cx_.files, false);
  if (int error = converted.make(directory, "quipset-edit-", ".cp437.txt", source.bytes)) {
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
  platform::Result<Converted> read = records_of_source(cx_.files, converted.path());
  if (!read.ok()) {
    cx_.report.fail(converted.path(), "cannot read: " + error_text(read.error));
    checked.trouble = kTrouble;
    return checked;
  }
  checked.converted = std::move(read.value);
  return checked;
}

ExitCode Edit::put_in_place(const Converted& converted) {
  const std::uint32_t count = image_->count();
  std::vector<std::string> as_edited;
  as_edited.reserve(count);
  for (const std::vector<std::string>& lines : extraction_.taglines)
    as_edited.push_back(record_as_edited(lines));
  const std::vector<std::string_view> before(as_edited.begin(), as_edited.end());
  const std::vector<std::string_view> now(converted.records.begin(), converted.records.end());
  const std::vector<std::uint32_t> pairs = pair_taglines(before, now);
  // A tagline left as it was keeps its record byte for byte, with the
  // bytes its text cannot give back; so does the author's field.
  const bool same_author = converted.author == extraction_.author;
  CollectionImage image(image_->header());
  if (!same_author) {
    std::string signature = std::string(format::kAuthorPrefix) + converted.author;
    signature.resize(std::min(signature.size(), format::kAuthorSignatureLimit));
    image.header().author_field = format::make_author_field(signature);
  }
  bool changed = !same_author || now.size() != count;
  for (std::size_t n = 0; n < now.size(); ++n) {
    const std::uint32_t old = pairs[n];
    if (old != kNotBefore && before[old] == now[n]) {
      image.add(image_->record(old), image_->crc(old));
      changed = changed || old != n;
    } else {
      image.add(now[n]);
      changed = true;
    }
  }
  if (!changed) {
    cx_.out << "no changes\n";
    return finish(kSuccess);
  }
  if (int signal = platform::pending_termination_signal()) return signalled(signal);
  collection::CollectionLock lock(cx_.files);
  if (std::string problem; lock.take(names_, problem) != 0) {
    cx_.report.fail(names_.quipset, problem);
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
  for (std::size_t n = 0; n < pairs.size(); ++n)
    if (pairs[n] != kNotBefore) new_of_old[pairs[n]] = static_cast<std::uint32_t>(n);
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
  std::vector<std::size_t> tops;  // the candidate ending each pile's run
  std::vector<std::size_t> back(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto pile = std::lower_bound(
        tops.begin(), tops.end(), candidates[i].first,
        [&](std::size_t top, std::uint32_t before) { return candidates[top].first < before; });
    back[i] = pile == tops.begin() ? i : *(pile - 1);
    if (pile == tops.end()) {
      tops.push_back(i);
    } else {
      *pile = i;
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> run;
  if (tops.empty()) return run;
  for (std::size_t i = tops.back();; i = back[i]) {
    run.push_back(candidates[i]);
    if (back[i] == i) break;
  }
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace

std::vector<std::uint32_t> pair_taglines(const std::vector<std::string_view>& before,
                                         const std::vector<std::string_view>& now) {
  std::vector<std::uint32_t> pairs(now.size(), kNotBefore);
  // Records found once on each side are the anchors the rest is placed
  // between.
  struct Seen {
    std::uint32_t before_count = 0, now_count = 0;
    std::uint32_t before_at = 0, now_at = 0;
  };
  std::unordered_map<std::string_view, Seen> seen;
  seen.reserve(before.size() + now.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    Seen& s = seen[before[i]];
    ++s.before_count;
    s.before_at = static_cast<std::uint32_t>(i);
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    Seen& s = seen[now[i]];
    ++s.now_count;
    s.now_at = static_cast<std::uint32_t>(i);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const Seen& s = seen[now[i]];
    if (s.before_count == 1 && s.now_count == 1) {
      candidates.emplace_back(s.before_at, static_cast<std::uint32_t>(i));
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors = rising(candidates);
  anchors.emplace_back(static_cast<std::uint32_t>(before.size()),
                       static_cast<std::uint32_t>(now.size()));
  std::uint32_t b = 0, n = 0;
  for (const auto& [anchor_before, anchor_now] : anchors) {
    // The stretch up to the anchor: the same taglines at its two ends,
    // then the rest paired in order.
    std::uint32_t b_end = anchor_before, n_end = anchor_now;
    while (b < b_end && n < n_end && before[b] == now[n]) pairs[n++] = b++;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> tail;
    while (b < b_end && n < n_end && before[b_end - 1] == now[n_end - 1])
      tail.emplace_back(--b_end, --n_end);
    for (; b < b_end && n < n_end; ++b, ++n) pairs[n] = b;
    for (const auto& [tb, tn] : tail) pairs[tn] = tb;
    if (anchor_now < now.size()) pairs[anchor_now] = anchor_before;
    b = anchor_before + 1;
    n = anchor_now + 1;
  }
  // A tagline moved elsewhere, met unchanged where no old one stood.
  std::vector<bool> paired(before.size(), false);
  for (std::uint32_t old : pairs)
    if (old != kNotBefore) paired[old] = true;
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> unpaired;
  for (std::size_t i = before.size(); i-- > 0;)
    if (!paired[i]) unpaired[before[i]].push_back(static_cast<std::uint32_t>(i));
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (pairs[i] != kNotBefore) continue;
    const auto found = unpaired.find(now[i]);
    if (found == unpaired.end() || found->second.empty()) continue;
    pairs[i] = found->second.back();
    found->second.pop_back();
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
