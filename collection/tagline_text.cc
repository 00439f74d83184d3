/*
 * Splits a record into its lines and joins them, with the author, into one string. The iterator
 * finds each line by its LF; tagline_text walks the lines, strips their prefix and converts them
 * as the form asks. Lines and author names are views into the caller's bytes, which must outlive
 * them.
 */
#include "collection/tagline_text.h"

#include <algorithm>

#include "collection/source_rules.h"
#include "format/layout.h"
#include "text/cp437.h"

namespace quipset::collection {

void DisplayedLines::Iterator::find() {
  end_ = rest_.find('\n');
  // A rest without an LF ends the walk, as operator!= tests end_ for npos: of "a\r\nb" only "a"
  // comes out.
  if (end_ == std::string_view::npos) return;
  line_ = rest_.substr(0, end_);
  if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
}

std::size_t DisplayedLines::count() const {
  return static_cast<std::size_t>(std::count(record_.begin(), record_.end(), '\n'));
}

std::string_view DisplayedLines::front() const {
  Iterator first = begin();
  return first != end() ? *first : std::string_view();
}

std::string_view line_text(std::string_view displayed_line) {
  if (displayed_line.starts_with(format::kLinePrefix)) {
    displayed_line.remove_prefix(format::kLinePrefix.size());
  }
  return displayed_line;
}

Author decode_author(std::string_view author_field) {
  Author author{author_field, author_field.starts_with(format::kAuthorPrefix)};
  if (author.prefixed) author.text.remove_prefix(format::kAuthorPrefix.size());
  const std::size_t end = author.text.find_last_not_of(' ');
  // A field of blanks alone gives npos and so an empty name, which tagline_text leaves out.
  author.text = end == std::string_view::npos ? std::string_view() : author.text.substr(0, end + 1);
  return author;
}

std::string tagline_text(std::string_view record, std::string_view author_field, bool with_author,
                         TextForm form) {
  std::string text;
  auto append = [&](std::string_view cp437) {
    if (form == TextForm::kRaw) {
      text += cp437;
    } else {
      text::append_cp437_to_utf8(text, cp437);
    }
  };
  for (std::string_view line : DisplayedLines(record)) {
    append(line_text(line));
    // Added outside append, so it stays a line end in either form.
    text += '\n';
  }
  const std::string_view author = decode_author(author_field).text;
  if (with_author && !author.empty() && author != kNoAuthor) {
    text += "-- ";
    append(author);
    text += '\n';
  }
  return text;
}

std::string tagline_utf8(std::string_view record, std::string_view author_field, bool with_author) {
  return tagline_text(record, author_field, with_author, TextForm::kUtf8);
}

}  // namespace quipset::collection
