#include "companion/extract.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Most records go the quick way: each line's text and line end copied in
// one step, with no loop inside a line. The kQuickSpan bytes after a line's
// prefix are looked at at once, so its CR is the first control byte among
// them, and are copied whole, the next line's copy writing over what lies
// past this one's end. A line may go so when it is in the converter's form
// ("  ", the text, CR LF) and needs no closer look: a text of at most 70
// bytes, no control byte in it, not starting with '-'. Every other record
// goes the careful way, line by line, with the warnings it earns.
constexpr std::size_t kQuickSpan = 80;
static_assert(kQuickSpan >= collection::kMaxTaglineLineLength + format::kLineEnd.size());

struct QuickForm {
  bool crlf = true;         // each line ends as stored, CR LF; else LF
  bool plain = false;       // a line with a byte from 0x7F on goes the careful way
  bool no_percent = false;  // so does a line of "%" alone
};

// Appends to `out` each line of `record`, its text and line end, when
// every line may go the quick way, and counts them in `lines`. `readable`
// bytes from the record's start may be read (the record and what follows
// it in memory); `out` has room for the record and kQuickSpan bytes more.
// Returns the bytes appended, or nothing when a line may not go so (what
// was written past the end of `out` then counts for nothing).
template <QuickForm kForm>
std::optional<std::size_t> quick_lines(std::string_view record, std::size_t readable, char* out,
                                       std::size_t& lines) {
  const char* p = record.data();
  const char* const end = p + record.size();
  // The lines whose span lies inside what may be read are looked at at
  // once; those after, at the end of a view, a byte at a time.
  const char* const spans_end = readable >= kQuickSpan ? p + readable - kQuickSpan : p;
  char* o = out;
  std::size_t count = 0;
  while (p != end) {
    if (end - p < 4 || p[0] != ' ' || p[1] != ' ') return std::nullopt;
    const char* text = p + 2;
    std::size_t at = 0;  // of the first byte the line stops at
#if defined(__SSE2__)
    if (text <= spans_end) {
      static_assert(kQuickSpan == 5 * 16);
      // The bytes a line stops at, one bit each: control bytes, and with
      // kForm.plain those from 0x7F on too, so that the first of them is
      // its CR only when the line is plain.
      const auto stops = [](__m128i v) {
        if constexpr (kForm.plain) {
          // Moved by 0x60, the printable bytes 0x20 to 0x7E are the signed
          // bytes -128 to -34, and every other byte is above them.
          const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(0x60));
          return unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(moved, _mm_set1_epi8(-34))));
        } else {
          return unsigned(
              _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v)));
        }
      };
      __m128i v[5];
      std::uint64_t first_four = 0;
      for (int i = 0; i < 4; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
        first_four |= std::uint64_t{stops(v[i])} << (16 * i);
      }
      v[4] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 64));
      const std::size_t in_four = static_cast<std::size_t>(std::countr_zero(first_four));
      const std::size_t in_fifth =
          static_cast<std::size_t>(std::countr_zero(stops(v[4]) | 0x10000u));
      // Without a branch: a line's length decides where its CR is, and
      // lengths come in no order.
      at = in_four + (in_fifth & (std::size_t{0} - std::size_t{first_four == 0}));
      for (int i = 0; i < 5; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), v[i]);
    } else
#endif
    {
      while (text + at != end && static_cast<unsigned char>(text[at]) >= 0x20 &&
             at <= collection::kMaxTaglineLineLength) {
        if (kForm.plain && static_cast<unsigned char>(text[at]) >= 0x7F) return std::nullopt;
        ++at;
      }
      if (end - text >= static_cast<std::ptrdiff_t>(at + 2)) std::memcpy(o, text, at + 2);
    }
    if (at > collection::kMaxTaglineLineLength ||
        end - text < static_cast<std::ptrdiff_t>(at + 2) || text[at] != '\r' ||
        text[at + 1] != '\n' || text[0] == '-') {
      return std::nullopt;
    }
    if (kForm.no_percent && at == 1 && text[0] == '%') return std::nullopt;
    if constexpr (kForm.crlf) {
      o += at + 2;
    } else {
      o[at] = '\n';
      o += at + 1;
    }
    p = text + at + 2;
    ++count;
  }
  lines = count;
  return static_cast<std::size_t>(o - out);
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
      if (!record.value.empty() && sink_.quick(n, record.value, reader_.readable(record.value))) {
        continue;
      }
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
  // Room for `size` bytes at the end, written there before grew() takes them.
  char* room(std::size_t size) {
    if (size > capacity_ - size_) make_room(size);
    return buffer_.get() + size_;
  }
  void grew(std::size_t size) { size_ += size; }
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
  static constexpr std::string_view kSeparatorLine = "-----\r\n";
  static_assert(kSeparatorLine.starts_with(kSeparator) &&
                kSeparatorLine.size() == kSeparator.size() + format::kLineEnd.size());

 public:
  SourceWriter(Output& out, bool glyphs) : out_(out), glyphs_(glyphs) {}
  void author(std::string_view text) { emit(text); }
  void tagline(std::uint32_t) {
    if (glyphs_) return emit(kSeparator);
    out_.append(kSeparatorLine);
    out_.line_done();
  }
  // The tagline of `record`, the quick way, or nothing written.
  bool quick(std::uint32_t, std::string_view record, std::size_t readable) {
    if (glyphs_) return false;
    char* at = out_.room(kSeparatorLine.size() + record.size() + kQuickSpan);
    std::memcpy(at, kSeparatorLine.data(), kSeparatorLine.size());
    std::size_t lines = 0;
    const std::optional<std::size_t> written =
        quick_lines<QuickForm{}>(record, readable, at + kSeparatorLine.size(), lines);
    if (!written) return false;
    out_.grew(kSeparatorLine.size() + *written);
    out_.line_done();
    return true;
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
  // The tagline of `record`, the quick way (every byte its own glyph, so
  // none that would not come back), or nothing written.
  bool quick(std::uint32_t number, std::string_view record, std::size_t readable) {
    static constexpr std::string_view kSeparatorText = "-----\n";
    static_assert(kSeparatorText.starts_with(kSeparator));
    char* at = out_.room(kSeparatorText.size() + record.size() + kQuickSpan);
    std::memcpy(at, kSeparatorText.data(), kSeparatorText.size());
    std::size_t lines = 0;
    const std::optional<std::size_t> written = quick_lines<QuickForm{.crlf = false, .plain = true}>(
        record, readable, at + kSeparatorText.size(), lines);
    if (!written) return false;
    out_.grew(kSeparatorText.size() + *written);
    tagline_ = number;
    line_in_tagline_ = lines;
    number_ += 1 + lines;
    out_.line_done();
    return true;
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
  explicit FortuneWriter(Output& out) : out_(out) { closing_.assign(kEntryEnd); }
  void author(std::string_view text) {
    if (text != kNoAuthor) text::append_cp437_to_utf8(author_, text);
    // The end of each entry: "-- AUTHOR" unless there is none, and "%".
    closing_.clear();
    if (!author_.empty()) closing_.append(kAuthorDash).append(author_).push_back('\n');
    closing_.append(kEntryEnd);
    short_closing_.fill(0);
    if (closing_.size() <= short_closing_.size()) {
      std::copy(closing_.begin(), closing_.end(), short_closing_.begin());
    }
  }
  void tagline(std::uint32_t) {
    close();
    open_ = true;
  }
  // The tagline of `record`, the quick way, after the end of the one
  // before, or nothing written.
  bool quick(std::uint32_t, std::string_view record, std::size_t readable) {
    static_assert(kQuickSpan >= std::tuple_size_v<decltype(short_closing_)>);
    const std::size_t closing = open_ ? closing_.size() : 0;
    char* at = out_.room(closing + record.size() + kQuickSpan);
    if (open_) write_closing(at);
    std::size_t lines = 0;
    const std::optional<std::size_t> written =
        quick_lines<QuickForm{.crlf = false, .plain = true, .no_percent = true}>(
            record, readable, at + closing, lines);
    if (!written) return false;
    out_.grew(closing + *written);
    open_ = true;
    out_.line_done();
    return true;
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
  static constexpr std::string_view kAuthorDash = "-- ", kEntryEnd = "%\n";

  void close() {
    if (!open_) return;
    out_.append(closing_);
    out_.line_done();
  }
  // The end of an entry at `at`, which has room for it and kQuickSpan bytes
  // more: a short one in one fixed-size move, what lies past it to be
  // written over.
  void write_closing(char* at) const {
    if (closing_.size() <= short_closing_.size()) {
      std::memcpy(at, short_closing_.data(), short_closing_.size());
    } else {
      std::memcpy(at, closing_.data(), closing_.size());
    }
  }

  Output& out_;
  std::string author_;
  std::string closing_;
  std::array<char, 32> short_closing_{};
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
  // Every line is kept, so every tagline goes line by line.
  bool quick(std::uint32_t, std::string_view, std::size_t) { return false; }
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
  bool quick(std::uint32_t number, std::string_view record, std::size_t readable) {
    return writer_.quick(number, record, readable);
  }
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
