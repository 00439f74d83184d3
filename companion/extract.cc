#include "companion/extract.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>

#include "collection/source_rules.h"
#include "companion/import.h"
#include "format/layout.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::kNoAuthor;
using collection::kSeparator;
// The author's text fits the 40-byte signature after its 3-byte prefix.
constexpr std::size_t kAuthorTextLimit =
    format::kAuthorSignatureLimit - format::kAuthorPrefix.size();

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// The lines of a record in the converter's form: for each, two spaces, the
// text (no CR, no LF) and CR LF, back to back. False when it is not so.
bool stored_lines(std::string_view record, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!record.empty()) {
    if (!record.starts_with(format::kLinePrefix)) return false;
    record.remove_prefix(format::kLinePrefix.size());
    std::size_t end = record.find(format::kLineEnd);
    if (end == std::string_view::npos) return false;
    std::string_view text = record.substr(0, end);
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    lines.push_back(text);
    record.remove_prefix(end + format::kLineEnd.size());
  }
  return true;
}

class Extractor {
 public:
  explicit Extractor(ByteSource& bytes) : reader_(bytes) {}

  Extraction run() {
    if (!reader_.open()) return failed();
    author_line();
    std::string record;
    std::vector<std::string_view> lines;
    for (std::uint32_t n = 0; n < reader_.count(); ++n) {
      if (!reader_.record(n, reader_.entry(n), record)) return failed();
      if (!stored_lines(record, lines)) {
        warn(n,
             "the record is not in the converter's line form (two spaces, the text, CR LF); "
             "its lines are given as the displayer shows them");
        lines = displayed_lines(record);
        std::transform(lines.begin(), lines.end(), lines.begin(), line_text);
      }
      if (lines.empty() && n + 1 == reader_.count()) {
        warn(n, "the last tagline has no line; converting the source gives it one empty line");
      }
      line(kSeparator);
      std::vector<std::string>& kept = out_.taglines.emplace_back();
      for (std::string_view text : lines) {
        check_line(n, text);
        line(text);
        kept.emplace_back(text);
      }
    }
    return std::move(out_);
  }

 private:
  Extraction failed() {
    out_.failure = reader_.failure();
    return std::move(out_);
  }

  void warn(std::uint32_t n, const std::string& text) {
    out_.warnings.push_back("tagline " + std::to_string(n) + ": " + text);
  }

  void line(std::string_view text) {
    out_.source += text;
    out_.source += format::kLineEnd;
  }

  void author_line() {
    const auto& field = reader_.author_field();
    std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
    if (text.starts_with(format::kAuthorPrefix)) {
      text = trim_blanks(text.substr(format::kAuthorPrefix.size()));
    } else {
      text = trim_blanks(text);
      if (text.empty()) {
        text = kNoAuthor;
        out_.warnings.push_back(
            "the author field holds no signature; converting the source "
            "writes the signature of \"NONE\"");
      } else {
        out_.warnings.push_back(
            "the author field does not start with the signature prefix; "
            "converting the source adds it");
      }
    }
    if (text.size() > kAuthorTextLimit) {
      out_.warnings.push_back(
          "the author's text is longer than 37 characters; converting the "
          "source keeps only the first 37");
    }
    if (collection::is_separator_as_author(text) ||
        text.find_first_of("\r\n\x1A") != std::string_view::npos) {
      out_.warnings.push_back(
          "the author field holds a separator or a line or file end; "
          "the source will not convert as it stands");
    }
    out_.author = text;
    line(text);
  }

  void check_line(std::uint32_t n, std::string_view text) {
    if (collection::is_separator(text)) {
      warn(n, "a line starts with \"-----\" and would read as a separator");
    }
    if (!collection::tagline_line_fits(text.size())) {
      warn(n, "a line is longer than 70 characters, which the converter refuses");
    }
    if (text.find_first_of("\r\x1A") != std::string_view::npos) {
      warn(n, "a line holds a CR or a Ctrl-Z, which end a line or the source");
    }
  }

  QuipsetReader reader_;
  Extraction out_;
};

// For each byte, why import would not give it back from its glyph; empty
// for the bytes that do come back.
const std::array<std::string, 256>& lost_bytes() {
  static const auto table = [] {
    std::array<std::string, 256> why;
    for (int byte = 0; byte < 256; ++byte) {
      Import back = import_utf8(text::cp437_glyph_utf8(static_cast<std::uint8_t>(byte)));
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", byte);
      std::string head =
          std::string("byte ") + hex + " (" + describe_character(text::kCp437Glyphs[byte]) + ")";
      if (!back.refusals.empty()) {
        why[byte] = head + " " + back.refusals.front().reason;
      } else if (back.bytes != std::string(1, static_cast<char>(byte))) {
        std::string as;
        for (unsigned char c : back.bytes) {
          std::snprintf(hex, sizeof hex, "0x%02X", c);
          if (!as.empty()) as += ' ';
          as += hex;
        }
        why[byte] = head + " comes back from import as " + as;
      }
    }
    return why;
  }();
  return table;
}

}  // namespace

Extraction extract_source(ByteSource& bytes) { return Extractor(bytes).run(); }

Utf8Source utf8_source(const Extraction& extraction) {
  Utf8Source out;
  std::size_t number = 0;
  auto add = [&](std::string_view bytes, const std::string& where) {
    ++number;
    text::append_cp437_to_utf8(out.text, bytes);
    out.text += '\n';
    // Every byte is one character of the text, so its column is its place.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::string& why = lost_bytes()[static_cast<unsigned char>(bytes[i])];
      if (why.empty()) continue;
      out.problems.push_back("line " + std::to_string(number) + ", column " +
                             std::to_string(i + 1) + " (" + where + "): " + why);
    }
  };
  add(extraction.author, "the author line");
  for (std::size_t n = 0; n < extraction.taglines.size(); ++n) {
    add(kSeparator, "");
    std::size_t line = 0;
    for (const std::string& text : extraction.taglines[n]) {
      add(text, "tagline " + std::to_string(n) + ", line " + std::to_string(++line));
    }
  }
  return out;
}

std::string fortune_text(const Extraction& extraction) {
  std::string out;
  std::string author;
  if (extraction.author != kNoAuthor) text::append_cp437_to_utf8(author, extraction.author);
  for (const std::vector<std::string>& lines : extraction.taglines) {
    for (const std::string& text : lines) {
      if (text == "%") out += ' ';
      text::append_cp437_to_utf8(out, text);
      out += '\n';
    }
    if (!author.empty()) out += "-- " + author + "\n";
    out += "%\n";
  }
  return out;
}

}  // namespace quipset::companion
