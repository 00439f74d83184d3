#include "fortune/fortune_import.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "collection/file_bytes.h"
#include "collection/source_rules.h"
#include "format/layout.h"
#include "fortune/import_table.h"
#include "platform/printable_name.h"
#include "text/code_pages.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::fortune {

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

// Whether every byte is below 0x80, looked at eight at a time.
bool is_ascii(std::string_view bytes) {
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    high |= word;
  }
  for (; i < bytes.size(); ++i) high |= static_cast<std::uint8_t>(bytes[i]);
  return (high & 0x8080808080808080u) == 0;
}

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

std::string plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// Where the bytes of a text that are not printable ASCII stand (a line's
// end among them), found a block ahead of the layout, 64 bytes at a step,
// without a branch on where they are: a text of lines of every length is
// scanned as fast as one of lines of one length.
class Stops {
 public:
  void start(std::string_view text) {
    text_ = text;
    block_ = scanned_ = 0;
    next_ = count_ = 0;
  }

  // The offset of the first such byte at or after `from`, or the text's
  // size when there is none.
  std::size_t next(std::size_t from) {
    for (;;) {
      for (; next_ < count_; ++next_) {
        const std::size_t at = block_ + found_[next_];
        if (at >= from) return at;
      }
      if (scanned_ == text_.size()) return text_.size();
      scan();
    }
  }

 private:
  static constexpr std::size_t kBlock = 4096;

  // Eight bytes as a word whose low byte is the first in memory.
  static std::uint64_t load_little(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    if constexpr (std::endian::native == std::endian::big) {
      std::uint64_t swapped = 0;
      for (unsigned k = 0; k < 8; ++k) swapped |= ((word >> (8 * k)) & 0xFF) << (8 * (7 - k));
      word = swapped;
    }
    return word;
  }

  // The number of bits set (std::popcount is a library call on older
  // processors).
  static std::size_t bits_set(std::uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<std::size_t>((x * 0x0101010101010101u) >> 56);
  }

  // The lowest set bit of `mask`, or 63 when none is: the bit at the top
  // makes the count branch-free, and changes nothing when a lower bit is set.
  static std::uint32_t lowest(std::uint64_t mask) {
    return static_cast<std::uint32_t>(std::countr_zero(mask | (std::uint64_t{1} << 63)));
  }

  // A bit for each of the 64 bytes at `bytes` that is not printable ASCII,
  // the first byte's lowest.
  static std::uint64_t not_printable(const char* bytes) {
#if defined(__SSE2__)
    // Signed, the bytes from 0x80 on are below the blank.
    const __m128i below = _mm_set1_epi8(0x20), above = _mm_set1_epi8(0x7E);
    std::uint64_t mask = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
      const __m128i other = _mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpgt_epi8(v, above));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(other)) & 0xFFFFu)
              << (16 * k);
    }
    return mask;
#else
    // Of each word's, gathered into one byte by a multiplication in which
    // no two products meet.
    std::uint64_t mask = 0;
    for (unsigned w = 0; w < 8; ++w) {
      const std::uint64_t bits = text::not_printable_ascii(load_little(bytes + 8 * w));
      mask |= (((bits >> 7) * 0x0102040810204080u) >> 56) << (8 * w);
    }
    return mask;
#endif
  }

  void scan() {
    block_ = scanned_;
    next_ = count_ = 0;
    const std::size_t end = std::min(text_.size(), block_ + kBlock);
    std::size_t i = block_;
    for (; i + 64 <= end; i += 64) {
      std::uint64_t mask = not_printable(text_.data() + i);
      const auto at = static_cast<std::uint32_t>(i - block_);
      const std::size_t many = bits_set(mask);
      // Four are written whatever the bytes hold (most hold fewer); only
      // what `many` counts is kept.
      for (std::size_t k = 0; k < 4; ++k) {
        found_[count_ + k] = at + lowest(mask);
        mask &= mask - 1;
      }
      for (std::size_t k = 4; k < many; ++k) {
        found_[count_ + k] = at + lowest(mask);
        mask &= mask - 1;
      }
      count_ += many;
    }
    for (; i < end; ++i) {
      const auto byte = static_cast<unsigned char>(text_[i]);
      if (byte < 0x20 || byte >= 0x7F) found_[count_++] = static_cast<std::uint32_t>(i - block_);
    }
    scanned_ = end;
  }

  std::string_view text_;
  std::size_t block_ = 0;    // where the block scanned last starts
  std::size_t scanned_ = 0;  // where it ends
  std::size_t next_ = 0, count_ = 0;
  std::array<std::uint32_t, kBlock + 4> found_;  // from the block's start
};

// One line of the entry being made. Its bytes stand in the source being
// written, after the entry's start, each followed by CR LF.
struct EntryLine {
  std::size_t number;  // in its file, from 1
  std::size_t at;      // from the entry's start
  std::size_t size;
};

// One line of a paragraph set aside to be laid out again.
struct SetAside {
  std::size_t number;
  std::string_view bytes;
};

}  // namespace

class FortuneReader {
 public:
  // The source starts with the author line.
  FortuneReader(const FortuneOptions& options, FortuneImport& out)
      : options_(options),
        lines_(options.lines),
        signed_(!options.lines && options.author != collection::kNoAuthor),
        out_(out),
        used_(out.source.size()) {
    append(options_.author);
    append(format::kLineEnd);
  }

  void strfile_index(const std::string& name) {
    out_.messages.push_back(platform::printable_name(name) +
                            ": skipped: a strfile index (.dat), not a fortune file; give the "
                            "text file beside it");
  }

  // A file begins, to be read in `encoding`; `guessed` says that was not
  // given but weighed from its bytes.
  void begin(const std::string& name, text::Encoding encoding, bool guessed) {
    name_ = platform::printable_name(name);
    imported_ = skipped_ = overstrikes_ = controls_ = past_limit_ = 0;
    windows1252_ = {};
    number_ = 0;
    held_.clear();
    held_cut_ = false;
    entry_bytes_ = 0;
    file_messages_ = out_.messages.size();
    encoding_ = text::Encoding::kUtf8OrWindows1252;
    settle(encoding, guessed);
  }

  // The file is read in `encoding` from here on: until now it held only
  // ASCII, which every encoding reads alike. What is said of a guess comes
  // first among the file's messages.
  void settle(text::Encoding encoding, bool guessed) {
    encoding_ = encoding;
    if (guessed && encoding == text::Encoding::kCp437) {
      out_.messages.insert(out_.messages.begin() + static_cast<std::ptrdiff_t>(file_messages_),
                           name_ + ": " + std::string(kCp437Note));
    }
  }

  // Until the file's encoding is settled, `weigh` is told where the bytes
  // of the piece being taken start that are to be weighed for it, before
  // any of them is laid out; those before them are ASCII. It settles it.
  void weigh_first(std::function<void(std::size_t)> weigh) { weigh_ = std::move(weigh); }

  // The file's bytes, a piece at a time; a line that runs on past a piece
  // is held until its end comes, as long as its entry may still be taken.
  void take(std::string_view piece, bool last) {
    piece_ = piece;
    std::size_t at = 0;  // where the line being read starts
    if (!held_.empty() || held_cut_) {
      const std::size_t end = piece.find('\n');
      if (end == std::string_view::npos) {
        at = piece.size();
        before_layout(piece, 0);
        hold(piece);
      } else {
        before_layout(piece.substr(0, end), 0);
        hold(piece.substr(0, end));
        line(held_, held_cut_);
        held_.clear();
        held_cut_ = false;
        at = end + 1;
      }
    }
    // Most lines are printable ASCII to their end: the byte that ends them
    // is the first byte found that is not.
    stops_.start(piece);
    while (at < piece.size()) {
      const std::size_t stop = stops_.next(at);
      if (stop == piece.size()) break;
      if (piece[stop] == '\n') {
        plain_line(piece.substr(at, stop - at));
        at = stop + 1;
        continue;
      }
      if (piece[stop] == '\r' && stop + 1 < piece.size() && piece[stop + 1] == '\n') {
        plain_line(piece.substr(at, stop - at));
        at = stop + 2;
        continue;
      }
      const std::size_t end = piece.find('\n', stop);
      if (end == std::string_view::npos) break;
      before_layout(piece.substr(at, end - at), at);
      line(piece.substr(at, end - at), false);
      at = end + 1;
    }
    if (at < piece.size()) {
      before_layout(piece.substr(at), at);
      hold(piece.substr(at));
    }
    if (last && (!held_.empty() || held_cut_)) {
      line(held_, held_cut_);
      held_.clear();
      held_cut_ = false;
    }
    piece_ = {};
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

  // How much of the source is whole entries: what follows is the entry
  // being made.
  std::size_t whole_entries() const { return open_ ? entry_start_ - kOpening.size() : used_; }
  // The first `count` bytes of the source have gone to the sink.
  void handed_on(std::size_t count) {
    std::memmove(out_.source.data(), out_.source.data() + count, used_ - count);
    used_ -= count;
    if (open_) entry_start_ -= count;
  }
  // The source made, to its end.
  void trim() { out_.source.resize(used_); }

 private:
  // What starts a tagline in the source.
  static constexpr std::string_view kOpening = "-----\r\n";
  // Lines up to this long are copied as a block of this size.
  static constexpr std::size_t kShortLine = 64;

  // Bytes of the piece from `at` on, about to be laid out or held: a plain
  // line needs no look, being ASCII.
  void before_layout(std::string_view bytes, std::size_t at) {
    if (!weigh_ || is_ascii(bytes)) return;
    const std::function<void(std::size_t)> weigh = std::move(weigh_);
    weigh_ = nullptr;
    weigh(at);
  }

  // Holds the start of a line that runs on past a piece. An entry whose
  // text passes kMostEntryText is left out there and then, and of the rest
  // of its lines only enough is held to tell a "%" line.
  void hold(std::string_view bytes) {
    if (bytes.empty()) return;
    if (refusal_.empty() && entry_bytes_ + held_.size() + bytes.size() > kMostEntryText) {
      too_much(number_ + 1);
    }
    if (!refusal_.empty()) {
      const std::size_t room = held_.size() < 2 ? 2 - held_.size() : 0;
      held_ += bytes.substr(0, room);
      if (bytes.size() > room) held_cut_ = true;
      return;
    }
    held_ += bytes;
  }

  void too_much(std::size_t line) {
    refuse(line, "more than " + std::to_string(kMostEntryText) +
                     " bytes of text, more than a tagline holds");
  }

  // A line of printable ASCII alone, its CR LF or LF taken off: each byte
  // its own character, column and code page 437 byte.
  void plain_line(std::string_view line) {
    ++number_;
    // Most lines go on a paragraph of lines that start at the first column
    // and fit: such a line joins it as it stands, less its blanks at the
    // end. (A paragraph is never open in an entry left out, nor between
    // the lines of --lines.)
    if (paragraph_ && paragraph_indent_ == 0 && !line.empty() && line[0] != ' ' && line[0] != '-' &&
        line[0] != '%' && entry_bytes_ + line.size() < kMostEntryText) {
      const std::size_t size = without_end_blanks(line);
      if (collection::tagline_line_fits(size)) {
        entry_bytes_ += line.size() + 1;
        add_entry_line(number_, 0, line.substr(0, size));
        return;
      }
    }
    if (!lines_ && line == "%") {
      finish_entry();
      return;
    }
    count_entry_bytes(line);
    if (lines_) {
      add_line(number_, line.substr(leader(line)), leader(line));
      finish_entry();
    } else if (refusal_.empty()) {
      paragraph_line(number_, line.substr(0, without_end_blanks(line)));
    }
  }

  // The bytes of the entry so far, the line end counted; past what a
  // tagline holds the entry is refused.
  void count_entry_bytes(std::string_view line) {
    if (!refusal_.empty()) return;
    entry_bytes_ += line.size() + 1;
    if (entry_bytes_ > kMostEntryText) too_much(number_);
  }

  // The size of `line` without its blanks at the end: a line ends in none
  // or one far more often than in more.
  static std::size_t without_end_blanks(std::string_view line) {
    std::size_t size = line.size();
    if (size != 0) {
      size -= static_cast<std::size_t>(line[size - 1] == ' ');
      if (size != 0 && line[size - 1] == ' ') size = line.find_last_not_of(' ', size - 1) + 1;
    }
    return size;
  }

  // The leader an offline reader wrote before a tagline of its own line:
  // "... " or ".. ".
  static std::size_t leader(std::string_view line) {
    if (line.starts_with("... ")) return 4;
    if (line.starts_with(".. ")) return 3;
    return 0;
  }

  // `cut` says only the start of the line is here: it is no "%" line.
  void line(std::string_view line, bool cut) {
    ++number_;
    if (number_ == 1 && text::reads_byte_order_mark(encoding_) &&
        line.starts_with(text::kByteOrderMark))
      line.remove_prefix(text::kByteOrderMark.size());
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!lines_ && !cut && line == "%") {
      finish_entry();
      return;
    }
    count_entry_bytes(line);
    if (lines_) {
      // A tagline a line, its leader taken off.
      add_line(number_, line.substr(leader(line)), leader(line));
      finish_entry();
    } else {
      add_line(number_, line);
    }
  }

  // `skipped` characters of the line come before `raw`.
  void add_line(std::size_t number, std::string_view raw, std::size_t skipped = 0) {
    if (!refusal_.empty()) return;  // the entry is left out already
    line_number_ = number;
    const std::size_t printable = text::printable_ascii_prefix(raw);
    if (printable == raw.size()) {
      // Each byte is its own character, column and code page 437 byte.
      paragraph_line(number, raw.substr(0, raw.find_last_not_of(' ') + 1));
      return;
    }
    if (expand_tabs(raw, printable)) {
      paragraph_line(number, std::string_view(laid_out_).substr(0, without_end_blanks(laid_out_)));
      return;
    }
    if (!lay_out(raw, skipped)) return;
    std::string& bytes = laid_out_;
    bytes.clear();
    for (char32_t c : cells_) {
      if (c < 0x80) {  // no control character is left in the cells
        bytes += static_cast<char>(c);
        continue;
      }
      Cp437Form form = cp437_form(c);
      if (!form.refusal.empty()) {
        refuse(number, describe_character(c) + " " + std::string(form.refusal));
        return;
      }
      bytes += form.bytes;
    }
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    paragraph_line(number, bytes);
  }

  void refuse(std::size_t line, std::string why) {
    refusal_line_ = line;
    refusal_ = std::move(why);
    drop_entry();
  }

  // The entry's lines, and the separator written before them, go.
  void drop_entry() {
    if (open_) used_ = entry_start_ - kOpening.size();
    open_ = false;
    entry_.clear();
    paragraph_ = false;
    paragraph_long_ = paragraph_separator_ = false;
  }

  // A line of printable ASCII and tabs, the most common line of any other,
  // into `laid_out_` as lay_out() and the code page 437 bytes would leave
  // it, without a cell a character: a tab moves on to the next stop, over
  // blanks once text follows. False, with nothing to say, for a line
  // holding anything else; `printable` bytes at its start are printable.
  bool expand_tabs(std::string_view raw, std::size_t printable) {
    std::string& bytes = laid_out_;
    bytes.assign(raw.substr(0, printable));
    raw.remove_prefix(printable);
    std::size_t column = printable;
    while (!raw.empty()) {
      if (raw[0] == '\t') {
        column = (column / kTabStop + 1) * kTabStop;
        raw.remove_prefix(1);
        continue;
      }
      const std::size_t run = text::printable_ascii_prefix(raw);
      if (run == 0) return false;
      bytes.resize(column, ' ');
      bytes.append(raw.substr(0, run));
      column += run;
      raw.remove_prefix(run);
    }
    return true;
  }

  // The line's characters as a terminal leaves them: `cells_`, one
  // character a column. False when the entry is refused for a byte that
  // stands for no character.
  bool lay_out(std::string_view raw, std::size_t skipped) {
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
      const text::Decoded front = text::decode_front(raw, encoding_);
      char32_t c = front.code_point;
      ++character;
      if (front.kind == text::Decoded::Kind::kNone && encoding_ == text::Encoding::kUtf8) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(c));
        refuse(line_number_, std::string("byte ") + hex + " is not UTF-8");
        return false;
      }
      // A byte Windows-1252 leaves out is the C1 control of its value, as
      // Latin-1 reads it, and left out as one.
      if (front.kind != text::Decoded::Kind::kCharacter &&
          encoding_ == text::Encoding::kUtf8OrWindows1252 && windows1252_.line == 0)
        windows1252_ = {line_number_, character};
      raw.remove_prefix(front.length);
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
    return true;
  }

  // A paragraph starts an entry, follows a blank line or is a line more
  // indented than the one before it; the line after its first may have as
  // many leading blanks or fewer (the first line's indent of a paragraph
  // of prose), and every later one as many as that one. Its lines stay as
  // they are when they all fit; when one does not, the paragraph is
  // reflowed as one line, so that the wrapping leaves no word alone on a
  // line of its own. Lines indented otherwise (verse, dialogue, code, an
  // attribution) end it. Its lines go into the entry as they come, and
  // are set aside and laid out again only when one of them must change.
  void paragraph_line(std::size_t number, std::string_view bytes) {
    if (bytes.empty()) {
      end_paragraph();
      // Blank lines before the first line with text are no part of the tagline.
      if (!entry_.empty()) add_entry_line(number, 0, {});
      return;
    }
    const std::size_t indent = bytes.find_first_not_of(' ');
    const std::size_t lines = paragraph_ ? entry_.size() - paragraph_first_ : 0;
    const bool goes_on =
        lines == 1 ? indent <= paragraph_first_indent_ : indent == paragraph_indent_;
    if (lines != 0 && !goes_on) end_paragraph();
    if (!paragraph_) {
      paragraph_ = true;
      paragraph_first_ = entry_.size();
      paragraph_first_indent_ = indent;
    }
    paragraph_indent_ = indent;
    paragraph_long_ = paragraph_long_ || !collection::tagline_line_fits(bytes.size());
    paragraph_separator_ = paragraph_separator_ || collection::is_separator(bytes);
    add_entry_line(number, 0, bytes);
  }

  void end_paragraph() {
    if (!paragraph_) return;
    paragraph_ = false;
    if (!paragraph_long_ && !paragraph_separator_) return;  // its lines stay as they are
    const bool reflowed = paragraph_long_;
    paragraph_long_ = paragraph_separator_ = false;
    // The paragraph's lines are set aside and the entry cut back to where
    // they began; they come back laid out.
    const std::size_t from = entry_[paragraph_first_].at;
    set_aside_.assign(out_.source, entry_start_ + from, used_ - (entry_start_ + from));
    set_aside_lines_.clear();
    for (std::size_t i = paragraph_first_; i < entry_.size(); ++i) {
      set_aside_lines_.push_back(
          {entry_[i].number,
           std::string_view(set_aside_).substr(entry_[i].at - from, entry_[i].size)});
    }
    entry_.resize(paragraph_first_);
    used_ = entry_start_ + from;
    if (reflowed) {
      joined_.assign(set_aside_lines_.front().bytes);
      for (std::size_t i = 1; i < set_aside_lines_.size(); ++i) {
        joined_ += ' ';
        joined_ += set_aside_lines_[i].bytes.substr(paragraph_indent_);
      }
      wrap(set_aside_lines_.front().number, joined_, paragraph_indent_);
    } else {
      for (const SetAside& line : set_aside_lines_) wrap(line.number, line.bytes, std::nullopt);
    }
  }

  // A line of the entry: `blanks` blanks, then `bytes`, which must not lie
  // in the source. The first one opens the entry, after a separator.
  void add_entry_line(std::size_t number, std::size_t blanks, std::string_view bytes) {
    if (!open_) {
      append(kOpening);
      entry_start_ = used_;
      open_ = true;
    }
    const std::size_t size = blanks + bytes.size();
    entry_.push_back({number, used_ - entry_start_, size});
    char* to = room(size + format::kLineEnd.size() + kShortLine);
    if (blanks != 0) std::memset(to, ' ', blanks);
    // A short line of the piece is copied as a block of one size, its
    // bytes past the line overwritten next: a copy of the line's own length
    // would branch on it.
    const auto from = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto piece = reinterpret_cast<std::uintptr_t>(piece_.data());
    if (bytes.empty()) {
      // Nothing to copy.
    } else if (bytes.size() <= kShortLine && from >= piece && from - piece <= piece_.size() &&
               piece_.size() - (from - piece) >= kShortLine) {
      std::memcpy(to + blanks, bytes.data(), kShortLine);
    } else {
      std::memcpy(to + blanks, bytes.data(), bytes.size());
    }
    to[size] = '\r';
    to[size + 1] = '\n';
    used_ += size + format::kLineEnd.size();
  }

  // Room for `count` more bytes after the source's first used_ bytes: the
  // string is kept larger than what it holds, so that a line costs no more
  // than its copy.
  char* room(std::size_t count) {
    if (out_.source.size() - used_ < count)
      out_.source.resize(std::max(2 * out_.source.size(), used_ + count + 4096));
    return out_.source.data() + used_;
  }
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  std::string_view entry_line(const EntryLine& line) const {
    return std::string_view(out_.source).substr(entry_start_ + line.at, line.size);
  }

  // Adds `text` to the entry as lines of at most 70 columns, a piece at a
  // time from the front: each piece is its blanks and a view of the rest,
  // so a line of any length is wrapped in time linear in it. The pieces
  // after the first get the leading blanks of `text`, or `rest_indent`.
  void wrap(std::size_t number, std::string_view text, std::optional<std::size_t> rest_indent) {
    if (collection::tagline_line_fits(text.size()) && !collection::is_separator(text)) {
      add_entry_line(number, 0, text);
      return;
    }
    const std::size_t indent = std::min(text.find_first_not_of(' '), text.size());
    const std::size_t carried = std::min(rest_indent.value_or(indent), kCarriedIndentLimit);
    std::string_view rest = text.substr(indent);  // starts with a character other than a blank
    // A line that must wrap keeps at most 40 blanks on its first piece too:
    // blanks alone would fill the line.
    std::size_t blanks =
        collection::tagline_line_fits(text.size()) ? indent : std::min(indent, kCarriedIndentLimit);
    const auto piece = [&](std::size_t count, std::string_view bytes) {
      add_entry_line(number, count, bytes);
    };
    const auto next_word = [&](std::size_t at) {
      rest.remove_prefix(std::min(rest.find_first_not_of(' ', at), rest.size()));
      blanks = carried;
    };
    while (!rest.empty()) {
      if (blanks == 0 && collection::is_separator(rest)) blanks = 1;
      if (collection::tagline_line_fits(blanks + rest.size())) {
        piece(blanks, rest);
        return;
      }
      // Cut at a blank that ends the first 70 columns, or at the last one
      // before it that follows some text.
      std::size_t cut = std::string_view::npos;
      if (blanks < kLineLimit) {
        const std::size_t room = kLineLimit - blanks;  // of `rest` on this line
        cut = rest[room] == ' ' ? room : rest.rfind(' ', room - 1);
      }
      if (cut != std::string_view::npos) {
        std::size_t end = cut;
        while (rest[end - 1] == ' ') --end;
        piece(blanks, rest.substr(0, end));
        next_word(cut);
        continue;
      }
      // The first word does not fit after its blanks: it gets a line of its
      // own with as few blanks as it needs, when a line can hold it (a word
      // starting with "-----" keeps one blank); a longer one is cut.
      const std::size_t word = std::min(rest.find(' '), rest.size());
      const std::size_t least = collection::is_separator(rest) ? 1 : 0;
      if (collection::tagline_line_fits(word + least)) {
        piece(kLineLimit - word, rest.substr(0, word));
        next_word(word);
        continue;
      }
      const std::size_t room = blanks < kLineLimit ? kLineLimit - blanks : 0;
      if (room == 0) {
        blanks = 0;  // only a separator's one blank can leave no room
        continue;
      }
      piece(blanks, rest.substr(0, room));
      next_word(room);
    }
  }

  void finish_entry() {
    end_paragraph();
    // The line of the author signing the entry, as extract writes a
    // fortune file: the author's, no line of the tagline. An entry of that
    // line alone is an empty tagline.
    std::size_t signed_line = 0;
    if (refusal_.empty()) {
      while (!entry_.empty() && entry_.back().size == 0) entry_.pop_back();
      if (!entry_.empty() && signed_by_author(entry_line(entry_.back()))) {
        signed_line = entry_.back().number;
        entry_.pop_back();
        while (!entry_.empty() && entry_.back().size == 0) entry_.pop_back();
      }
    }
    const std::size_t first_line = entry_.empty() ? signed_line : entry_.front().number;
    bool stored = false;
    if (out_.taglines == format::kMaxTaglines && (!refusal_.empty() || first_line != 0)) {
      // Past the most a Quipset file holds: counted, and named once a file.
      if (past_limit_++ == 0) past_limit_line_ = refusal_.empty() ? first_line : refusal_line_;
      ++out_.skipped;
      ++skipped_;
    } else if (!refusal_.empty()) {
      skip(refusal_line_, refusal_);
    } else if (first_line != 0) {
      stored = store_entry(first_line);
    }
    if (stored) {
      // The separator and the lines kept stay in the source.
      if (!open_) {
        append(kOpening);
        entry_start_ = used_;
      }
      const EntryLine* last = entry_.empty() ? nullptr : &entry_.back();
      used_ = (entry_start_ + (last ? last->at + last->size + format::kLineEnd.size() : 0));
      open_ = false;
      entry_.clear();
    } else {
      drop_entry();
    }
    refusal_.clear();
    entry_bytes_ = 0;
  }

  // Whether an entry's last line is "-- " and the author, after any blanks.
  bool signed_by_author(std::string_view line) const {
    if (!signed_) return false;
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return line.starts_with("-- ") && line.substr(3) == options_.author;
  }

  // Whether the entry is a tagline; says why not.
  bool store_entry(std::size_t at) {
    collection::StoredTagline stored;
    for (const EntryLine& line : entry_) stored.add_line(line.size);
    if (!stored.shown() && !options_.keep_long) {
      skip(at, plural(entry_.size(), "line", "lines") + ", more than the 8 the boot screen shows");
      return false;
    }
    if (!stored.fits()) {
      skip(at, "its record would hold " + std::to_string(stored.record_length()) +
                   " bytes, more than 65535");
      return false;
    }
    ++out_.taglines;
    ++imported_;
    return true;
  }

  void skip(std::size_t line, const std::string& reason) {
    out_.messages.push_back(name_ + ":" + std::to_string(line) + ": skipped: " + reason);
    ++out_.skipped;
    ++skipped_;
  }

  const FortuneOptions& options_;
  const bool lines_;   // a tagline a line
  const bool signed_;  // an entry's last line may name its author
  FortuneImport& out_;
  std::size_t used_;  // of out_.source, which may be larger
  std::string name_;
  std::size_t file_messages_ = 0;  // the messages before the file's first
  text::Encoding encoding_ = text::Encoding::kUtf8OrWindows1252;
  std::size_t imported_ = 0, skipped_ = 0, overstrikes_ = 0, controls_ = 0;
  Place windows1252_;  // the first byte read as Windows-1252
  std::size_t past_limit_ = 0, past_limit_line_ = 0;
  std::size_t line_number_ = 0;
  std::size_t number_ = 0;  // of the last line taken
  std::function<void(std::size_t)> weigh_;
  std::string_view piece_;  // the piece being taken
  Stops stops_;             // in it
  std::string held_;
  bool held_cut_ = false;        // held_ is only the start of its line
  std::size_t entry_bytes_ = 0;  // of the entry's lines so far, as the file holds them
  std::vector<char32_t> cells_;
  std::string laid_out_;  // the line laid out last, in code page 437
  // The entry being made: open_ once its first line is in the source,
  // which then holds its separator and, from entry_start_ on, its lines.
  bool open_ = false;
  std::size_t entry_start_ = 0;
  std::vector<EntryLine> entry_;
  // The paragraph being read: the entry's lines from paragraph_first_ on.
  bool paragraph_ = false;
  std::size_t paragraph_first_ = 0;
  std::size_t paragraph_first_indent_ = 0, paragraph_indent_ = 0;
  bool paragraph_long_ = false;       // a line of it must wrap
  bool paragraph_separator_ = false;  // a line of it would read as a separator
  std::string set_aside_, joined_;
  std::vector<SetAside> set_aside_lines_;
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

Made<std::string> fortune_author(std::string_view name) {
  Import line = import_utf8(name);
  auto refused = [](std::string why) { return Failure{Fault::kTrouble, std::move(why)}; };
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
    : options_(options), reader_(std::make_unique<FortuneReader>(options_, out_)) {}

FortuneImporter::~FortuneImporter() = default;

FortuneImport& FortuneImporter::result() {
  reader_->trim();
  return out_;
}

void FortuneImporter::add(const FortuneFile& file) {
  if (!options_.lines && is_strfile_index(file.bytes)) {
    reader_->strfile_index(file.name);
    return;
  }
  reader_->begin(file.name, options_.from.value_or(text::guess_encoding(file.bytes)),
                 !options_.from);
  reader_->take(file.bytes, true);
  reader_->end();
}

int FortuneImporter::add_file(platform::FileSystem& files, const std::string& path) {
  platform::Result<std::unique_ptr<FileBytes>> opened = FileBytes::open(files, path);
  if (!opened.ok()) return opened.error;
  return add_file(*opened.value, path);
}

int FortuneImporter::add_file(FileBytes& file, const std::string& path) {
  const std::uint64_t size = file.size();
  // Large reads straight into a buffer of the importer's own: no window
  // between the file and the layout.
  const std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size));
  if (buffer_.size() < capacity) buffer_.resize(capacity);
  const auto read = [&](std::uint64_t offset, std::size_t count) {
    return file.read_aside(offset, std::span(buffer_).first(count));
  };
  // The first read is the first piece too: its first bytes tell a strfile
  // index.
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size));
  if (int error = read(0, first)) return error;
  const std::size_t head_size = std::min<std::size_t>(8, first);
  if (!options_.lines &&
      is_strfile_index(std::string_view(reinterpret_cast<const char*>(buffer_.data()), head_size),
                       size)) {
    reader_->strfile_index(path);
    return 0;
  }
  // The encoding, when not given, is weighed only once a byte that is not
  // ASCII comes: ASCII reads alike in every encoding, so the layout goes on
  // over the bytes before it as they come, and only what is left of the
  // file is read twice.
  reader_->begin(path, options_.from.value_or(text::Encoding::kUtf8OrWindows1252), false);
  std::string_view piece;      // the piece being taken
  std::optional<char> before;  // the last byte of the piece before it
  std::uint64_t offset = 0;    // where the piece ends
  int weigh_error = 0;
  if (!options_.from) {
    reader_->weigh_first([&](std::size_t at) {
      text::Encoding encoding = text::Encoding::kUtf8OrWindows1252;
      weigh_error = weigh_rest(file, at > 0 ? std::optional<char>(piece[at - 1]) : before,
                               piece.substr(at), offset, encoding);
      reader_->settle(encoding, true);
    });
  }
  struct Unhook {
    FortuneReader& reader;
    ~Unhook() { reader.weigh_first(nullptr); }
  } unhook{*reader_};
  for (bool read_already = true;; read_already = false) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size - offset));
    if (!read_already) {
      if (int error = read(offset, count)) return error;
    }
    offset += count;
    const bool last = offset == size;
    piece = std::string_view(reinterpret_cast<const char*>(buffer_.data()), count);
    reader_->take(piece, last);
    if (weigh_error != 0) return weigh_error;
    if (count != 0) before = piece.back();
    drain();
    if (last) break;
  }
  reader_->end();
  drain();
  return 0;
}

int FortuneImporter::weigh_rest(FileBytes& file, std::optional<char> before, std::string_view piece,
                                std::uint64_t offset, text::Encoding& encoding) {
  // The guess keeps no more of ASCII than its last byte.
  text::EncodingGuess guess;
  if (before) guess.take(std::string_view(&*before, 1), false);
  guess.take(piece, offset == file.size());
  std::vector<std::uint8_t> rest;
  while (offset < file.size()) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kRead, file.size() - offset));
    rest.resize(count);
    if (int error = file.read_aside(offset, rest)) return error;
    offset += count;
    guess.take(std::string_view(reinterpret_cast<const char*>(rest.data()), count),
               offset == file.size());
  }
  encoding = guess.encoding();
  return 0;
}

void FortuneImporter::drain() {
  const std::size_t whole = reader_->whole_entries();
  if (!sink_ || out_.taglines == 0 || whole < kRead) return;
  sink_(std::string_view(out_.source).substr(0, whole));
  reader_->handed_on(whole);
}

Made<std::string> tagline_record(std::string_view text, std::string_view from,
                                 std::optional<text::Encoding> encoding,
                                 const std::function<void(std::string_view)>& note) {
  FortuneOptions options;
  options.from = encoding;
  FortuneImport made =
      import_fortunes({FortuneFile{std::string(from), std::string(text)}}, options);
  for (const std::string& message : made.messages) {
    if (message.ends_with(kCp437Note)) note(message);
  }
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
    if (why.empty()) return Failure{Fault::kTrouble, std::string(from) + ": no tagline to add"};
    return Failure{Fault::kRefused, why};
  }
  if (made.taglines > 1) {
    return Failure{
        Fault::kTrouble,
        std::string(from) + ": more than one tagline (a line holding only \"%\" ends one)"};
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

Made<std::string> read_tagline_text(std::istream& in, std::string_view from) {
  std::string text;
  std::array<char, 64 * 1024> piece;
  while (in.read(piece.data(), piece.size()) || in.gcount() > 0) {
    text.append(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMostEntryText) {
      return Failure{Fault::kRefused, platform::printable_name(from) + ": not added: more than " +
                                          std::to_string(kMostEntryText) +
                                          " bytes of text, more than a tagline holds"};
    }
  }
  if (in.bad()) return Failure{Fault::kTrouble, "cannot read " + std::string(from)};
  return text;
}

FortuneImport import_fortunes(const std::vector<FortuneFile>& files,
                              const FortuneOptions& options) {
  FortuneImporter importer(options);
  for (const FortuneFile& file : files) importer.add(file);
  return std::move(importer.result());
}

}  // namespace quipset::fortune
