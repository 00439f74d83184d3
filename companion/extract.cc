#include "companion/extract.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "collection/glyph_text.h"
#include "collection/names.h"
#include "collection/quipset_reader.h"
#include "collection/source_rules.h"
#include "companion/command_output.h"
#include "companion/commands.h"
#include "companion/import.h"
#include "companion/open_collection.h"
#include "companion/verify.h"
#include "format/layout.h"
#include "platform/printable_name.h"
#include "text/cp437.h"

namespace quipset::companion {
namespace {

using collection::append_glyph_lines;
using collection::byte_masks;
using collection::ByteMasks;
using collection::kControlBlock;
using collection::kNoAuthor;
using collection::kSeparator;
// The author's text fits the 40-byte signature after its 3-byte prefix.
constexpr std::size_t kAuthorTextLimit =
    format::kAuthorSignatureLimit - format::kAuthorPrefix.size();

bool holds(std::string_view text, char c) {
  return std::memchr(text.data(), c, text.size()) != nullptr;
}

// The lines of a record in the converter's form: for each, two spaces, the
// text (no CR, no LF) and CR LF, back to back. False when it is not so.
// `controls` tells whether a text holds another control byte, `plain`
// whether every text is printable ASCII. One pass over the record finds its
// control bytes sixteen at a time; in the converter's form they are the CR
// LF of each line and nothing else.
bool stored_lines(std::string_view record, std::vector<std::string_view>& lines, bool& controls,
                  bool& plain) {
  lines.clear();
  controls = false;
  plain = true;
  const char* bytes = record.data();
  const std::size_t size = record.size();
  constexpr std::size_t kPrefix = format::kLinePrefix.size();
  static_assert(format::kLinePrefix == "  ");
  auto starts_line = [&](std::size_t at) {
    return size - at >= kPrefix && bytes[at] == ' ' && bytes[at + 1] == ' ';
  };
  std::size_t start = 0;  // of the line after the last CR LF
  if (size != 0 && !starts_line(0)) return false;
  std::size_t past = 0;  // control bytes before this are taken
  for (std::size_t block = 0; block < size; block += kControlBlock) {
    const ByteMasks masks = byte_masks(record, block);
    if (masks.high != 0) plain = false;
    for (std::uint32_t mask = masks.control; mask != 0; mask &= mask - 1) {
      const std::size_t at = block + static_cast<std::size_t>(std::countr_zero(mask));
      if (at < past) continue;
      if (bytes[at] != '\r') {
        if (bytes[at] == '\n') return false;
        controls = true;
        plain = false;
        continue;
      }
      if (at + 1 == size || bytes[at + 1] != '\n') return false;
      lines.emplace_back(bytes + start + kPrefix, at - start - kPrefix);
      start = past = at + format::kLineEnd.size();
      if (start != size && !starts_line(start)) return false;
    }
  }
  return start == size;
}

// The lines of a record as the text gives them: in the converter's form
// (true), else as the displayer shows them, each of which may then hold
// any byte.
bool record_lines(std::string_view record, std::vector<std::string_view>& lines, bool& controls,
                  bool& plain) {
  if (stored_lines(record, lines, controls, plain)) return true;
  lines.clear();
  controls = true;
  plain = false;
  for (std::string_view shown : collection::DisplayedLines(record)) {
    lines.push_back(collection::line_text(shown));
  }
  return false;
}

// The walk over a file hands a Sink the author line (author(text)), then
// for each tagline its separator (tagline(number)) and its lines
// (line(text, Line)), then end().
struct Line {
  bool stored = false;  // CR LF follows the text in memory, as in the converter's form
  bool plain = false;   // every byte is printable ASCII, its own glyph
};

template <typename Sink>
class Extractor {
 public:
  // `keep_warnings` false: only the text is wanted, and what would not
  // come back of each tagline is not kept.
  Extractor(collection::ByteSource& bytes, Sink& sink, bool keep_warnings = true)
      : reader_(bytes), sink_(sink), keep_warnings_(keep_warnings) {}

  ExtractReport run() {
    if (collection::Fault fault = reader_.open()) return failed(fault);
    if (collection::Fault fault = reader_.read_index()) return failed(fault);
    // A record outside the file fails the whole file, before a line is
    // written.
    if (collection::Fault fault = reader_.check_records_inside()) return failed(fault);
    author_line();
    std::vector<std::string_view> lines;
    bool controls = false, plain = false;
    for (std::uint32_t n = 0; n < reader_.count(); ++n) {
      const collection::Read<std::string_view> record = reader_.record(n, reader_.entry(n).value);
      if (record.fault) return failed(record.fault);
      const bool stored = record_lines(record.value, lines, controls, plain);
      if (!stored) {
        warn(n,
             "the record is not in the converter's line form (two spaces, the text, CR LF); "
             "its lines are given as the displayer shows them");
      }
      if (lines.empty() && n + 1 == reader_.count()) {
        warn(n, "the last tagline has no line; converting the source gives it one empty line");
      }
      sink_.tagline(n);
      for (std::string_view text : lines) {
        check_line(n, text, controls);
        sink_.line(text, {stored, plain});
      }
    }
    sink_.end();
    return std::move(out_);
  }

 private:
  ExtractReport failed(const collection::Fault& fault) {
    out_.failure = read_failure(reader_, fault);
    return std::move(out_);
  }

  void warn(std::uint32_t n, const std::string& text) {
    if (!keep_warnings_) return;
    out_.warnings.push_back("tagline " + std::to_string(n) + ": " + text);
  }

  void author_line() {
    const collection::Author author = reader_.author();
    std::string_view text = author.text;
    if (!author.prefixed) {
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
    sink_.author(text);
  }

  // `controls`: whether the text may hold a control byte. Most lines pass
  // the first test.
  void check_line(std::uint32_t n, std::string_view text, bool controls) {
    if (!controls && collection::tagline_line_fits(text.size()) && !text.starts_with('-')) return;
    check_line_closely(n, text, controls);
  }

  void check_line_closely(std::uint32_t n, std::string_view text, bool controls) {
    if (collection::is_separator(text)) {
      warn(n, "a line starts with \"-----\" and would read as a separator");
    }
    if (!collection::tagline_line_fits(text.size())) {
      warn(n, "a line is longer than 70 characters, which the converter refuses");
    }
    if (controls && (holds(text, '\r') || holds(text, '\x1A'))) {
      warn(n, "a line holds a CR or a Ctrl-Z, which end a line or the source");
    }
  }

  collection::QuipsetReader reader_;
  Sink& sink_;
  bool keep_warnings_ = true;
  ExtractReport out_;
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

// Text on its way out: one buffer, handed to the stream a block at a time
// (held whole when there is no stream).
class Output {
 public:
  explicit Output(std::ostream* stream) : stream_(stream) {}

  void append(const char* data, std::size_t size) {
    if (size == 0) return;  // memcpy takes no null pointer, even for no bytes
    if (size > capacity_ - size_) make_room(size);
    std::memcpy(buffer_.get() + size_, data, size);
    size_ += size;
  }
  void append(std::string_view text) { append(text.data(), text.size()); }
  void push_back(char c) {
    if (size_ == capacity_) make_room(1);
    buffer_[size_++] = c;
  }
  // Code page 437 text as its glyphs.
  void append_glyphs(std::string_view cp437) {
    glyphs_.clear();
    text::append_cp437_to_utf8(glyphs_, cp437);
    append(glyphs_);
  }
  // After each line: a full block goes out.
  void line_done() {
    if (stream_ != nullptr && size_ >= kBlock) flush();
  }
  void flush() {
    if (stream_ == nullptr) return;
    stream_->write(buffer_.get(), static_cast<std::streamsize>(size_));
    size_ = 0;
  }
  std::string text() const {
    return size_ == 0 ? std::string() : std::string(buffer_.get(), size_);
  }

 private:
  static constexpr std::size_t kBlock = 128 * 1024;

  void make_room(std::size_t more) {
    std::size_t capacity = std::max(capacity_ * 2, 2 * kBlock);
    while (capacity - size_ < more) capacity *= 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ != 0) std::memcpy(bigger.get(), buffer_.get(), size_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::ostream* stream_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::string glyphs_;  // a line's glyphs on their way into the buffer
};

// The source: each line and CR LF, as bytes or as glyph lines.
class SourceWriter {
 public:
  SourceWriter(Output& out, bool glyphs) : out_(out), glyphs_(glyphs) {}
  void author(std::string_view text) { emit(text); }
  void tagline(std::uint32_t) {
    static constexpr std::string_view kSeparatorLine = "-----\r\n";
    static_assert(kSeparatorLine.starts_with(kSeparator) &&
                  kSeparatorLine.size() == kSeparator.size() + format::kLineEnd.size());
    if (glyphs_) return emit(kSeparator);
    out_.append(kSeparatorLine);
    out_.line_done();
  }
  void line(std::string_view text, Line form) {
    if (form.stored && !glyphs_) {
      // The text and the CR LF after it, in one move.
      out_.append(text.data(), text.size() + format::kLineEnd.size());
      out_.line_done();
      return;
    }
    emit(text);
  }
  void end() {}

 private:
  void emit(std::string_view text) {
    if (glyphs_) {
      line_.assign(text).append(format::kLineEnd);
      shown_.clear();
      append_glyph_lines(shown_, line_);
      out_.append(shown_);
    } else {
      out_.append(text);
      out_.append(format::kLineEnd);
    }
    out_.line_done();
  }

  Output& out_;
  bool glyphs_;
  std::string line_, shown_;
};

// The source as UTF-8, and every byte that would not come back.
class Utf8Writer {
 public:
  // `problems` null: none are kept.
  Utf8Writer(Output& out, std::vector<std::string>* problems) : out_(out), problems_(problems) {}
  void author(std::string_view text) { add(text, kAuthor); }
  void tagline(std::uint32_t number) {
    tagline_ = number;
    line_in_tagline_ = 0;
    add(kSeparator, kSeparatorLine);
  }
  void line(std::string_view text, Line form) {
    ++line_in_tagline_;
    if (form.plain) {
      ++number_;
      out_.append(text);
      out_.push_back('\n');
      out_.line_done();
      return;
    }
    add(text, kTaglineLine);
  }
  void end() {}

 private:
  enum Place { kAuthor, kSeparatorLine, kTaglineLine };

  void add(std::string_view bytes, Place place) {
    ++number_;
    out_.append_glyphs(bytes);
    out_.push_back('\n');
    // Every byte is one character of the text, so its column is its place.
    for (std::size_t i = 0; problems_ != nullptr && i < bytes.size(); ++i) {
      const std::string& why = lost_bytes()[static_cast<unsigned char>(bytes[i])];
      if (why.empty()) continue;
      problems_->push_back("line " + std::to_string(number_) + ", column " + std::to_string(i + 1) +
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
  std::vector<std::string>* problems_;
  std::size_t number_ = 0;
  std::uint32_t tagline_ = 0;
  std::size_t line_in_tagline_ = 0;
};

// A fortune file: each tagline's lines, the author, and "%".
class FortuneWriter {
 public:
  explicit FortuneWriter(Output& out) : out_(out) {}
  void author(std::string_view text) {
    if (text != kNoAuthor) text::append_cp437_to_utf8(author_, text);
  }
  void tagline(std::uint32_t) {
    close();
    open_ = true;
  }
  void line(std::string_view text, Line form) {
    if (text == "%") out_.push_back(' ');
    if (form.plain) {
      out_.append(text);
    } else {
      out_.append_glyphs(text);
    }
    out_.push_back('\n');
    out_.line_done();
  }
  void end() { close(); }

 private:
  void close() {
    if (!open_) return;
    if (!author_.empty()) {
      out_.append("-- ");
      out_.append(author_);
      out_.push_back('\n');
    }
    out_.append("%\n");
    out_.line_done();
  }

  Output& out_;
  std::string author_;
  bool open_ = false;
};

// Keeps the author line and every tagline's lines as well.
class Collector {
 public:
  Collector(Extraction& out, SourceWriter& source) : out_(out), source_(source) {}
  void author(std::string_view text) {
    out_.author = text;
    source_.author(text);
  }
  void tagline(std::uint32_t number) {
    out_.taglines.emplace_back();
    source_.tagline(number);
  }
  void line(std::string_view text, Line form) {
    out_.taglines.back().emplace_back(text);
    source_.line(text, form);
  }
  void end() {}

 private:
  Extraction& out_;
  SourceWriter& source_;
};

// The UTF-8 text alone, its author line kept.
class AuthorAndUtf8 {
 public:
  AuthorAndUtf8(Output& out, std::string& author) : writer_(out, nullptr), author_(author) {}
  void author(std::string_view text) {
    author_ = text;
    writer_.author(text);
  }
  void tagline(std::uint32_t number) { writer_.tagline(number); }
  void line(std::string_view text, Line form) { writer_.line(text, form); }
  void end() { writer_.end(); }

 private:
  Utf8Writer writer_;
  std::string& author_;
};

// An extraction held in memory, handed over again.
template <typename Sink>
void replay(const Extraction& extraction, Sink& sink) {
  sink.author(extraction.author);
  for (std::size_t n = 0; n < extraction.taglines.size(); ++n) {
    sink.tagline(static_cast<std::uint32_t>(n));
    for (const std::string& text : extraction.taglines[n]) sink.line(text, Line{});
  }
  sink.end();
}

}  // namespace

ExtractReport extract_to(collection::ByteSource& bytes, ExtractForm form, std::ostream& out) {
  Output output(&out);
  std::vector<std::string> problems;
  ExtractReport report;
  if (form == ExtractForm::kUtf8) {
    Utf8Writer utf8(output, &problems);
    report = Extractor(bytes, utf8).run();
  } else if (form == ExtractForm::kFortune) {
    FortuneWriter fortune(output);
    report = Extractor(bytes, fortune).run();
  } else {
    SourceWriter source(output, form == ExtractForm::kSourceGlyphs);
    report = Extractor(bytes, source).run();
  }
  output.flush();
  report.warnings.insert(report.warnings.end(), std::make_move_iterator(problems.begin()),
                         std::make_move_iterator(problems.end()));
  return report;
}

Utf8Text extract_utf8_text(collection::ByteSource& bytes, std::ostream& out) {
  Output output(&out);
  Utf8Text text;
  AuthorAndUtf8 sink(output, text.author);
  text.failure = Extractor(bytes, sink, false).run().failure;
  output.flush();
  return text;
}

bool text_lines(std::string_view record, std::vector<std::string_view>& lines) {
  bool controls = false, plain = false;
  if (!record_lines(record, lines, controls, plain)) return false;
  if (plain) return true;
  const std::array<std::string, 256>& lost = lost_bytes();
  for (std::string_view line : lines) {
    for (const char c : line) {
      if (!lost[static_cast<unsigned char>(c)].empty()) return false;
    }
  }
  return true;
}

Extraction extract_source(collection::ByteSource& bytes) {
  Extraction extraction;
  Output output(nullptr);
  SourceWriter source(output, false);
  Collector collector(extraction, source);
  ExtractReport report = Extractor(bytes, collector).run();
  extraction.source = output.text();
  extraction.warnings = std::move(report.warnings);
  extraction.failure = std::move(report.failure);
  return extraction;
}

Utf8Source utf8_source(const Extraction& extraction) {
  Utf8Source out;
  Output output(nullptr);
  Utf8Writer writer(output, &out.problems);
  replay(extraction, writer);
  out.text = output.text();
  return out;
}

std::string fortune_text(const Extraction& extraction) {
  Output output(nullptr);
  FortuneWriter writer(output);
  replay(extraction, writer);
  return output.text();
}

ExitCode extract_command(CommandContext& cx, const Command&, const Arguments& args) {
  const bool fortune = args.has("--fortune"), utf8 = args.has("--utf8");
  if (fortune && utf8) return cx.usage_error("takes --fortune or --utf8, not both");
  if (args.operands.size() != 1) return cx.usage_error("needs exactly one file");
  const std::string path = collection::derive_names(args.operands[0]).quipset;
  CommandOutput output(cx, args.text("-o"));
  if (output.refused({path})) return kTrouble;
  Outcome<std::unique_ptr<OpenedCollection>> opened = open_collection(cx, path, Reading::kWhole);
  if (!opened.ok()) return opened.failure->code;
  collection::FileBytes* bytes = opened.value->bytes.get();
  // A file written from a damaged collection would pass for all of it;
  // standard output still gives what can be read, to save what is left.
  if (!args.text("-o").empty()) {
    if (std::optional<Failure> damaged = damage(*bytes)) {
      return cx.report.fail(path, damaged->reason, damaged->code);
    }
  }
  const ExtractForm form = fortune             ? ExtractForm::kFortune
                           : utf8              ? ExtractForm::kUtf8
                           : output.as_bytes() ? ExtractForm::kSource
                                               : ExtractForm::kSourceGlyphs;
  const ExtractReport extraction = extract_to(*bytes, form, output.stream());
  if (extraction.failure) {
    return cx.report.fail(path, extraction.failure->reason, extraction.failure->code);
  }
  if (fortune) return output.commit(kSuccess);
  const std::vector<std::string>& warnings = extraction.warnings;
  for (const std::string& warning : warnings) cx.report.about(path, warning);
  // What would not come back is said; the output is whole all the same.
  return output.commit(warnings.empty() ? kSuccess : kNegative);
}

}  // namespace quipset::companion
