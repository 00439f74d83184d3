#include "collection/tagline_text.h"

#include "collection/source_rules.h"
#include "format/layout.h"
#include "text/cp437.h"

namespace quipset::collection {

std::vector<std::string_view> displayed_lines(std::string_view record) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t lf = record.find('\n'); lf != std::string_view::npos;
       lf = record.find('\n', start)) {
    std::string_view line = record.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

std::string_view line_text(std::string_view displayed_line) {
  if (displayed_line.starts_with(format::kLinePrefix)) {
    displayed_line.remove_prefix(format::kLinePrefix.size());
  }
  return displayed_line;
}

std::string_view author_name(std::string_view author_field) {
  std::string_view author = author_field;
  if (author.starts_with(format::kAuthorPrefix)) author.remove_prefix(format::kAuthorPrefix.size());
  const std::size_t end = author.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : author.substr(0, end + 1);
}

std::string tagline_utf8(std::string_view record, std::string_view author_field, bool with_author) {
  std::string text;
  for (std::string_view line : displayed_lines(record)) {
    text::append_cp437_to_utf8(text, line_text(line));
    text += '\n';
  }
  const std::string_view author = author_name(author_field);
  if (with_author && !author.empty() && author != kNoAuthor) {
    text += "-- ";
    text::append_cp437_to_utf8(text, author);
    text += "\n";
  }
  return text;
}

}  // namespace quipset::collection
