#include "companion/extract.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "collection/quipset_reader.h"
#include "collection/source_rules.h"
#include "companion/glyph_text.h"
#include "companion/import.h"
#include "console/cp437.h"
#include "format/layout.h"

namespace quipset::companion {
namespace {

using collection::kSeparator;
constexpr std::string_view kNoSignature = "NONE";
// The author's text fits the 40-byte signature after its 3-byte prefix.
constexpr std::size_t kAuthorTextLimit =
    format::kAuthorSignatureLimit - format::kAuthorPrefix.size();
constexpr std::size_t kLineLimit = collection::kMaxTaglineLineLength;

bool holds(std::string_view text, char c) {
  return std::memchr(text.data(), c, text.size()) != nullptr;
}

// The lines of a record in the converter's form: for each, two spaces, the
// text (no CR, no LF) and CR LF, back to back. False when it is not so.
bool stored_lines(std::string_view record, std::vector<std::string_view>& lines) {
  lines.clear();
  while (!record.empty()) {
    if (!record.starts_with(format::kLinePrefix)) return false;
    record.remove_prefix(format::kLinePrefix.size());
    // The line ends at the first LF, which must follow a CR, the text's
    // only one.
    const void* lf = std::memchr(record.data(), '\n', record.size());
    if (lf == nullptr) return false;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(lf) - record.data());
    if (end == 0 || record[end - 1] != '\r') return false;
    std::string_view text = record.substr(0, end - 1);
    if (holds(text, '\r')) return false;
    lines.push_back(text);
    record.remove_prefix(end + 1);
  }
  return true;
}

// What the walk over a file hands on: the author line, then for each
// tagline its separator and its lines.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void author(std::string_view text) = 0;
  virtual void tagline(std::uint32_t number) = 0;
  virtual void line(std::string_view text) = 0;
  virtual void end() {}
};

class Extractor {
 public:
  Extractor(collection::ByteSource& bytes, LineSink& sink) : reader_(bytes), sink_(sink) {}

  ExtractReport run() {
    if (collection::Fault fault = reader_.open()) return failed(fault);
    if (collection::Fault fault = reader_.read_index()) return failed(fault);
    // A record outside the file fails the whole file, before a line is
    // written.
    for (std::uint32_t n = 0; n < reader_.count(); ++n) {
      const format::IndexEntry entry = reader_.entry(n).value;
      if (std::uint64_t{entry.record_offset} + 1 + entry.record_length > reader_.size()) {
        return failed({collection::Trouble::kRecordPastEnd, 0, n});
      }
    }
    author_line();
    std::vector<std::string_view> lines;
    for (std::uint32_t n = 0; n < reader_.count(); ++n) {
      const collection::Read<std::string_view> record = reader_.record(n, reader_.entry(n).value);
      if (record.fault) return failed(record.fault);
      if (!stored_lines(record.value, lines)) {
        warn(n,
             "the record is not in the converter's line form (two spaces, the text, CR LF); "
             "its lines are given as the displayer shows them");
        lines.clear();
        for (std::string_view shown : collection::DisplayedLines(record.value)) {
          lines.push_back(collection::line_text(shown));
        }
      }
      if (lines.empty() && n + 1 == reader_.count()) {
        warn(n, "the last tagline has no line; converting the source gives it one empty line");
      }
      sink_.tagline(n);
      for (std::string_view text : lines) {
        check_line(n, text);
        sink_.line(text);
      }
    }
    sink_.end();
    return std::move(out_);
  }

 private:
  ExtractReport failed(const collection::Fault& fault) {
    const int code = fault.trouble == collection::Trouble::kUnreadable ? 2 : 1;
    out_.failure = ReadFailure{code, reader_.describe(fault)};
    return std::move(out_);
  }

  void warn(std::uint32_t n, const std::string& text) {
    out_.warnings.push_back("tagline " + std::to_string(n) + ": " + text);
  }

  void author_line() {
    const collection::Author author = reader_.author();
    std::string_view text = author.text;
    if (!author.prefixed) {
      if (text.empty()) {
        text = kNoSignature;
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
    if (text == kSeparator || text.find_first_of("\r\n\x1A") != std::string_view::npos) {
      out_.warnings.push_back(
          "the author field holds a separator or a line or file end; "
          "the source will not convert as it stands");
    }
    sink_.author(text);
  }

  void check_line(std::uint32_t n, std::string_view text) {
    if (collection::is_separator(text)) {
      warn(n, "a line starts with \"-----\" and would read as a separator");
    }
    if (text.size() > kLineLimit) {
      warn(n, "a line is longer than 70 characters, which the converter refuses");
    }
    if (holds(text, '\r') || holds(text, '\x1A')) {
      warn(n, "a line holds a CR or a Ctrl-Z, which end a line or the source");
    }
  }

  collection::QuipsetReader reader_;
  LineSink& sink_;
  ExtractReport out_;
};

// For each byte, why import would not give it back from its glyph; empty
// for the bytes that do come back.
const std::array<std::string, 256>& lost_bytes() {
  static const auto table = [] {
    std::array<std::string, 256> why;
    for (int byte = 0; byte < 256; ++byte) {
      Import back = import_utf8(console::cp437_glyph_utf8(static_cast<std::uint8_t>(byte)));
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", byte);
      std::string head =
          std::string("byte ") + hex + " (" + describe_character(console::kCp437Glyphs[byte]) + ")";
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

// Text on its way out: one buffer, handed to the stream a block at a time
// (held whole when there is no stream).
class Output {
 public:
  explicit Output(std::ostream* stream) : stream_(stream) {
    if (stream_ != nullptr) text_.reserve(2 * kBlock);
  }
  std::string& text() { return text_; }
  void line_done() {
    if (stream_ != nullptr && text_.size() >= kBlock) flush();
  }
  void flush() {
    if (stream_ == nullptr) return;
    stream_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  std::ostream* stream_;
  std::string text_;
};

// The source: each line and CR LF, as bytes or as glyph lines.
class SourceWriter final : public LineSink {
 public:
  SourceWriter(Output& out, bool glyphs) : out_(out), glyphs_(glyphs) {}
  void author(std::string_view text) override { emit(text); }
  void tagline(std::uint32_t) override { emit(kSeparator); }
  void line(std::string_view text) override { emit(text); }

 private:
  void emit(std::string_view text) {
    if (glyphs_) {
      line_.assign(text).append(format::kLineEnd);
      append_glyph_lines(out_.text(), line_);
    } else {
      out_.text().append(text).append(format::kLineEnd);
    }
    out_.line_done();
  }

  Output& out_;
  bool glyphs_;
  std::string line_;
};

// The source as UTF-8, and every byte that would not come back.
class Utf8Writer final : public LineSink {
 public:
  Utf8Writer(Output& out, std::vector<std::string>& problems) : out_(out), problems_(problems) {}
  void author(std::string_view text) override { add(text, kAuthor); }
  void tagline(std::uint32_t number) override {
    tagline_ = number;
    line_in_tagline_ = 0;
    add(kSeparator, kSeparatorLine);
  }
  void line(std::string_view text) override {
    ++line_in_tagline_;
    add(text, kTaglineLine);
  }

 private:
  enum Place { kAuthor, kSeparatorLine, kTaglineLine };

  void add(std::string_view bytes, Place place) {
    ++number_;
    append_glyphs(out_.text(), bytes);
    out_.text() += '\n';
    // Printable ASCII always comes back; every byte is one character of the
    // text, so its column is its place.
    for (std::size_t i = plain_run_end(bytes, 0); i < bytes.size();
         i = plain_run_end(bytes, i + 1)) {
      const std::string& why = lost_bytes()[static_cast<unsigned char>(bytes[i])];
      if (why.empty()) continue;
      problems_.push_back("line " + std::to_string(number_) + ", column " + std::to_string(i + 1) +
                          " (" + where(place) + "): " + why);
    }
    out_.line_done();
  }

  std::string where(Place place) const {
    switch (place) {
      case kAuthor:
        return "the author line";
      case kSeparatorLine:
        return "";
      case kTaglineLine:
        break;
    }
    return "tagline " + std::to_string(tagline_) + ", line " + std::to_string(line_in_tagline_);
  }

  Output& out_;
  std::vector<std::string>& problems_;
  std::size_t number_ = 0;
  std::uint32_t tagline_ = 0;
  std::size_t line_in_tagline_ = 0;
};

// A fortune file: each tagline's lines, the author, and "%".
class FortuneWriter final : public LineSink {
 public:
  explicit FortuneWriter(Output& out) : out_(out) {}
  void author(std::string_view text) override {
    if (text != kNoSignature) append_glyphs(author_, text);
  }
  void tagline(std::uint32_t) override {
    close();
    open_ = true;
  }
  void line(std::string_view text) override {
    if (text == "%") out_.text() += ' ';
    append_glyphs(out_.text(), text);
    out_.text() += '\n';
    out_.line_done();
  }
  void end() override { close(); }

 private:
  void close() {
    if (!open_) return;
    if (!author_.empty()) out_.text().append("-- ").append(author_).append("\n");
    out_.text() += "%\n";
    out_.line_done();
  }

  Output& out_;
  std::string author_;
  bool open_ = false;
};

// Keeps the author line and every tagline's lines as well.
class Collector final : public LineSink {
 public:
  Collector(Extraction& out, LineSink& source) : out_(out), source_(source) {}
  void author(std::string_view text) override {
    out_.author = text;
    source_.author(text);
  }
  void tagline(std::uint32_t number) override {
    out_.taglines.emplace_back();
    source_.tagline(number);
  }
  void line(std::string_view text) override {
    out_.taglines.back().emplace_back(text);
    source_.line(text);
  }

 private:
  Extraction& out_;
  LineSink& source_;
};

// An extraction held in memory, handed over again.
void replay(const Extraction& extraction, LineSink& sink) {
  sink.author(extraction.author);
  for (std::size_t n = 0; n < extraction.taglines.size(); ++n) {
    sink.tagline(static_cast<std::uint32_t>(n));
    for (const std::string& text : extraction.taglines[n]) sink.line(text);
  }
  sink.end();
}

}  // namespace

ExtractReport extract_to(collection::ByteSource& bytes, ExtractForm form, std::ostream& out) {
  Output output(&out);
  std::vector<std::string> problems;
  SourceWriter source(output, form == ExtractForm::kSourceGlyphs);
  Utf8Writer utf8(output, problems);
  FortuneWriter fortune(output);
  LineSink& sink = form == ExtractForm::kUtf8      ? static_cast<LineSink&>(utf8)
                   : form == ExtractForm::kFortune ? static_cast<LineSink&>(fortune)
                                                   : static_cast<LineSink&>(source);
  ExtractReport report = Extractor(bytes, sink).run();
  output.flush();
  report.warnings.insert(report.warnings.end(), std::make_move_iterator(problems.begin()),
                         std::make_move_iterator(problems.end()));
  return report;
}

Extraction extract_source(collection::ByteSource& bytes) {
  Extraction extraction;
  Output output(nullptr);
  SourceWriter source(output, false);
  Collector collector(extraction, source);
  ExtractReport report = Extractor(bytes, collector).run();
  extraction.source = std::move(output.text());
  extraction.warnings = std::move(report.warnings);
  extraction.failure = std::move(report.failure);
  return extraction;
}

Utf8Source utf8_source(const Extraction& extraction) {
  Utf8Source out;
  Output output(nullptr);
  Utf8Writer writer(output, out.problems);
  replay(extraction, writer);
  out.text = std::move(output.text());
  return out;
}

std::string fortune_text(const Extraction& extraction) {
  Output output(nullptr);
  FortuneWriter writer(output);
  replay(extraction, writer);
  return std::move(output.text());
}

}  // namespace quipset::companion
