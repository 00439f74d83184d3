// A tagline as the displayer shows it: a record's lines as the boot screen
// draws them, the author a header's field names, and the whole tagline in
// UTF-8 with its author, for a mail signature, a greeting or a screen that
// cannot be drawn. Every byte becomes its glyph, so no control byte of the
// file ever reaches a terminal.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace quipset::collection {

// A record's lines as the displayer draws them: split at LF, each line with
// its two leading spaces and its text, the CR before the LF dropped. Bytes
// after the last LF are never shown. A range, for a walk without a copy.
class DisplayedLines {
 public:
  explicit DisplayedLines(std::string_view record) : record_(record) {}

  class Iterator {
   public:
    explicit Iterator(std::string_view rest) : rest_(rest) { find(); }
    std::string_view operator*() const { return line_; }
    Iterator& operator++() {
      rest_.remove_prefix(end_ + 1);
      find();
      return *this;
    }
    bool operator!=(std::default_sentinel_t) const { return end_ != std::string_view::npos; }

   private:
    void find();
    std::string_view rest_;
    std::string_view line_;
    std::size_t end_ = 0;  // of the line in rest_, at its LF
  };
  Iterator begin() const { return Iterator(record_); }
  std::default_sentinel_t end() const { return {}; }
  // How many there are: one a LF.
  std::size_t count() const;
  // The first, or an empty line when there is none.
  std::string_view front() const;

 private:
  std::string_view record_;
};

// The text of a displayed line without the two spaces every stored line
// starts with.
std::string_view line_text(std::string_view displayed_line);

// The author a header's author field names: the field without the " \xFE "
// mark in front (`prefixed` when it has one) and the blanks after the name.
struct Author {
  std::string_view text;
  bool prefixed = false;
};
Author decode_author(std::string_view author_field);

// How a tagline's code page 437 text is given: each byte as its glyph in
// UTF-8, or the bytes as they are (for a reader who asked for them).
enum class TextForm { kUtf8, kRaw };

// The tagline's lines, one a line, then "-- AUTHOR" unless `with_author`
// is false or the author is NONE or empty.
std::string tagline_text(std::string_view record, std::string_view author_field, bool with_author,
                         TextForm form);
// The same in UTF-8.
std::string tagline_utf8(std::string_view record, std::string_view author_field, bool with_author);

}  // namespace quipset::collection
