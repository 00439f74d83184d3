#include "companion/fortune_import.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include "collection/file_bytes.h"
#include "collection/source_rules.h"
#include "companion/import.h"
#include "format/layout.h"
#include "platform/printable_name.h"
#include "text/cp437.h"
#include "text/utf8.h"
#include "text/windows1252.h"

namespace quipset::companion {

using collection::FileBytes;
using collection::read_pieces;

namespace {

using collection::kSeparator;
constexpr std::size_t kLineLimit = collection::kMaxTaglineLineLength;
constexpr std::size_t kTabStop = 8;
// A line that is wrapped keeps at most this many leading blanks, and its
// rest is carried with as many, so that every line has room for text and
// the wrapping ends.
constexpr std::size_t kCarriedIndentLimit = 40;
constexpr std::size_t kStrfileHeaderSize = 24;

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// One line of an entry, laid out and in code page 437.
struct EntryLine {
  std::size_t number;  // in its file, from 1
  std::string bytes;
};

}  // namespace

class FortuneReader {
 public:
  FortuneReader(const FortuneOptions& options, FortuneImport& out) : options_(options), out_(out) {}

  void strfile_index(const std::string& name) {
    out_.messages.push_back(platform::printable_name(name) +
                            ": skipped: a strfile index (.dat), not a fortune file; give the "
                            "text file beside it");
  }

  void begin(const std::string& name) {
    name_ = platform::printable_name(name);
    imported_ = skipped_ = overstrikes_ = controls_ = past_limit_ = 0;
    windows1252_ = {};
    number_ = 0;
    held_.clear();
  }

  // The file's bytes, a piece at a time; a line that runs on past a piece
  // is held until its end comes.
  void take(std::string_view piece, bool last) {
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos;) {
      if (held_.empty()) {
        line(piece.substr(0, end));
      } else {
        held_ += piece.substr(0, end);
        line(held_);
        held_.clear();
      }
      piece.remove_prefix(end + 1);
    }
    held_ += piece;
    if (last && !held_.empty()) {
      line(held_);
      held_.clear();
    }
  }

  void end() {
    finish_entry();
    if (past_limit_ != 0) {
      out_.messages.push_back(name_ + ":" + std::to_string(past_limit_line_) +
                              ": skipped: " + plural(past_limit_, "entry", "entries") +
                              " from here on, past the 65535 taglines a Quipset file holds");
    }
    if (windows1252_.line != 0) {
      out_.messages.push_back(name_ + ":" + std::to_string(windows1252_.line) + ":" +
                              std::to_string(windows1252_.column) + ": " +
                              std::string(kWindows1252Warning));
    }
    std::string summary = name_ + ": " + std::to_string(imported_) + " imported, " +
                          std::to_string(skipped_) + " skipped";
    if (overstrikes_ != 0 || controls_ != 0) {
      summary += "; " + plural(overstrikes_, "backspace overstrike", "backspace overstrikes") +
                 " resolved, " + plural(controls_, "control character", "control characters") +
                 " left out";
    }
    if (imported_ == 0 && skipped_ == 0) summary += " (no entries)";
    out_.messages.push_back(summary);
  }

 private:
  void line(std::string_view line) {
    ++number_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (options_.lines) {
      // A tagline a line, the leader an offline reader wrote before it
      // ("... " or ".. ") taken off.
      std::size_t leader = 0;
      if (line.starts_with("... ")) {
        leader = 4;
      } else if (line.starts_with(".. ")) {
        leader = 3;
      }
      add_line(number_, line.substr(leader), leader);
      finish_entry();
    } else if (line == "%") {
      finish_entry();
    } else {
      add_line(number_, line);
    }
  }

  // `skipped` characters of the line come before `raw`.
  void add_line(std::size_t number, std::string_view raw, std::size_t skipped = 0) {
    if (!refusal_.empty()) return;  // the entry is left out already
    line_number_ = number;
    std::string bytes;
    if (text::printable_ascii_prefix(raw) == raw.size()) {
      // Each byte is its own character, column and code page 437 byte.
      bytes.assign(raw.substr(0, raw.find_last_not_of(' ') + 1));
      wrap(number, std::move(bytes));
      return;
    }
    lay_out(raw, skipped);
    bytes.reserve(cells_.size());
    for (char32_t c : cells_) {
      if (c < 0x80) {  // no control character is left in the cells
        bytes += static_cast<char>(c);
        continue;
      }
      Cp437Form form = cp437_form(c);
      if (!form.refusal.empty()) {
        refusal_line_ = number;
        refusal_ = describe_character(c) + " " + std::string(form.refusal);
        entry_.clear();
        return;
      }
      bytes += form.bytes;
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    wrap(number, std::move(bytes));
  }

  // The line's characters as a terminal leaves them: `cells_`, one
  // character a column.
  void lay_out(std::string_view raw, std::size_t skipped) {
    cells_.clear();
    std::size_t column = 0;
    std::size_t character = skipped;  // of the line as the file holds it
    while (!raw.empty()) {
      if (column == cells_.size()) {
        // A run of printable ASCII at the end of the line so far goes on
        // whole, a character a column.
        const std::size_t run = text::printable_ascii_prefix(raw);
        if (run != 0) {
          cells_.insert(cells_.end(), raw.begin(), raw.begin() + run);
          column += run;
          character += run;
          raw.remove_prefix(run);
          continue;
        }
      }
      auto [c, length] = text::decode_utf8(raw);
      ++character;
      if (length == 0) {
        // Windows-1252; a byte it leaves out is the C1 control of its
        // value, as Latin-1 reads it, and left out as one.
        const auto byte = static_cast<std::uint8_t>(raw[0]);
        c = text::windows1252_character(byte).value_or(byte);
        length = 1;
        if (windows1252_.line == 0) windows1252_ = {line_number_, character};
      }
      raw.remove_prefix(length);
      if (c == '\b') {
        ++overstrikes_;
        if (column > 0) --column;
      } else if (c == '\t') {
        column = (column / kTabStop + 1) * kTabStop;
      } else if (is_control(c)) {
        ++controls_;
      } else if (c == U' ') {
        // A blank only moves on: what a backspace stepped back over stays.
        if (column >= cells_.size()) cells_.resize(column + 1, U' ');
        ++column;
      } else {
        if (column >= cells_.size()) cells_.resize(column + 1, U' ');
        cells_[column++] = c;
      }
    }
  }

  // Adds `bytes` to the entry as lines of at most 70 columns.
  void wrap(std::size_t number, std::string text) {
    std::size_t indent = std::min(text.find_first_not_of(' '), text.size());
    std::string carried(std::min(indent, kCarriedIndentLimit), ' ');
    if (!collection::tagline_line_fits(text.size()) && indent > carried.size()) {
      text.erase(0, indent - carried.size());  // blanks alone would fill the line
    }
    for (;;) {
      if (collection::is_separator(text)) text.insert(0, 1, ' ');
      if (collection::tagline_line_fits(text.size())) {
        entry_.push_back({number, std::move(text)});
        return;
      }
      // The last blank at or before column 70 that follows some text.
      std::size_t start = std::min(text.find_first_not_of(' '), text.size());
      std::size_t cut = text.rfind(' ', kLineLimit - 1);
      std::size_t next;
      if (cut == std::string::npos || cut <= start) {
        // The first word does not fit after its blanks: it gets a line of
        // its own with as few blanks as it needs, when a line can hold it
        // (a word starting with "-----" keeps one blank); a longer one is cut.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t word = end - start;
        const std::size_t least = collection::is_separator(text.substr(start)) ? 1 : 0;
        if (collection::tagline_line_fits(word + least)) {
          entry_.push_back(
              {number, std::string(kLineLimit - word, ' ') + text.substr(start, word)});
          next = text.find_first_not_of(' ', end);
          if (next == std::string::npos) return;
          text = carried + text.substr(next);
          continue;
        }
        cut = kLineLimit;
        next = text.find_first_not_of(' ', cut);
      } else {
        next = text.find_first_not_of(' ', cut);
        while (cut > 0 && text[cut - 1] == ' ') --cut;
      }
      entry_.push_back({number, text.substr(0, cut)});
      text = carried + text.substr(next);
    }
  }

  void finish_entry() {
    if (refusal_.empty()) {
      while (!entry_.empty() && entry_.back().bytes.empty()) entry_.pop_back();
      auto first = std::find_if(entry_.begin(), entry_.end(),
                                [](const EntryLine& line) { return !line.bytes.empty(); });
      entry_.erase(entry_.begin(), first);
    }
    if (out_.taglines == format::kMaxTaglines && (!refusal_.empty() || !entry_.empty())) {
      // Past the most a Quipset file holds: counted, and named once a file.
      if (past_limit_++ == 0)
        past_limit_line_ = refusal_.empty() ? entry_.front().number : refusal_line_;
      ++out_.skipped;
      ++skipped_;
    } else if (!refusal_.empty()) {
      skip(refusal_line_, refusal_);
    } else if (!entry_.empty()) {
      store_entry();
    }
    entry_.clear();
    refusal_.clear();
  }

  void store_entry() {
    collection::StoredTagline stored;
    for (const EntryLine& line : entry_) stored.add_line(line.bytes.size());
    std::size_t at = entry_.front().number;
    if (!stored.shown() && !options_.keep_long) {
      skip(at, plural(entry_.size(), "line", "lines") + ", more than the 8 the boot screen shows");
    } else if (!stored.fits()) {
      skip(at, "its record would hold " + std::to_string(stored.record_length()) +
                   " bytes, more than 65535");
    } else {
      out_.source += kSeparator;
      out_.source += format::kLineEnd;
      for (const EntryLine& line : entry_) {
        out_.source += line.bytes;
        out_.source += format::kLineEnd;
      }
      ++out_.taglines;
      ++imported_;
    }
  }

  void skip(std::size_t line, const std::string& reason) {
    out_.messages.push_back(name_ + ":" + std::to_string(line) + ": skipped: " + reason);
    ++out_.skipped;
    ++skipped_;
  }

  const FortuneOptions& options_;
  FortuneImport& out_;
  std::string name_;
  std::size_t imported_ = 0, skipped_ = 0, overstrikes_ = 0, controls_ = 0;
  Place windows1252_;  // the first byte read as Windows-1252
  std::size_t past_limit_ = 0, past_limit_line_ = 0;
  std::size_t line_number_ = 0;
  std::size_t number_ = 0;  // of the last line taken
  std::string held_;
  std::vector<char32_t> cells_;
  std::vector<EntryLine> entry_;
  std::string refusal_;
  std::size_t refusal_line_ = 0;
};

namespace {

std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

bool is_strfile_index(std::string_view head, std::uint64_t size) {
  if (size < kStrfileHeaderSize + 4 || head.size() < 8) return false;
  std::uint32_t version = big_endian(head, 0);
  if (version != 1 && version != 2) return false;
  std::uint64_t entries = big_endian(head, 4);
  return size == kStrfileHeaderSize + 4 * (entries + 1);
}

bool is_strfile_index(std::string_view bytes) { return is_strfile_index(bytes, bytes.size()); }

Outcome<std::string> fortune_author(std::string_view name) {
  Import line = import_utf8(name);
  auto refused = [](std::string why) { return Failure{kTrouble, std::move(why)}; };
  if (!line.refusals.empty()) return refused("the author " + describe(line.refusals.front()));
  // A name typed on the command line is read as UTF-8 only.
  if (line.windows1252.line != 0) {
    return refused("the author is not UTF-8 from column " +
                   std::to_string(line.windows1252.column) + " on");
  }
  if (line.bytes.empty()) return refused("the author is empty; NONE stands for no signature");
  if (line.bytes.find_first_of("\r\n") != std::string::npos) {
    return refused("the author is one line");
  }
  if (std::any_of(line.bytes.begin(), line.bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return refused("the author holds a control character");
  }
  if (collection::is_separator(line.bytes)) {
    return refused("the author cannot start with \"-----\", which makes a separator");
  }
  if (!collection::author_fits(line.bytes.size())) {
    return refused("the author is " + std::to_string(line.bytes.size()) +
                   " characters long; the converter takes at most 40");
  }
  return std::move(line.bytes);
}

FortuneImporter::FortuneImporter(const FortuneOptions& options)
    : options_(options), reader_(std::make_unique<FortuneReader>(options_, out_)) {
  out_.source = options_.author;
  out_.source += format::kLineEnd;
}

FortuneImporter::~FortuneImporter() = default;

void FortuneImporter::add(const FortuneFile& file) {
  if (!options_.lines && is_strfile_index(file.bytes)) {
    reader_->strfile_index(file.name);
    return;
  }
  reader_->begin(file.name);
  reader_->take(file.bytes, true);
  reader_->end();
}

int FortuneImporter::add_file(platform::FileSystem& files, const std::string& path) {
  platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(files, path);
  if (!file.ok()) return file.error;
  std::uint8_t head[8] = {};
  const std::size_t head_size =
      static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, file.value->size()));
  if (int error = file.value->read_at(0, std::span(head, head_size))) return error;
  if (!options_.lines &&
      is_strfile_index(std::string_view(reinterpret_cast<const char*>(head), head_size),
                       file.value->size())) {
    reader_->strfile_index(path);
    return 0;
  }
  reader_->begin(path);
  int error = read_pieces(*file.value,
                          [&](std::string_view piece, bool last) { reader_->take(piece, last); });
  reader_->end();
  return error;
}

FortuneImport import_fortunes(const std::vector<FortuneFile>& files,
                              const FortuneOptions& options) {
  FortuneImporter importer(options);
  for (const FortuneFile& file : files) importer.add(file);
  return std::move(importer.result());
}

}  // namespace quipset::companion
