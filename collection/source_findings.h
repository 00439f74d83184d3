// The source rules over a whole source, one line after another: what makes
// the converter refuse the source (an error) and what converts but shows
// badly or not at all (a warning), each as a finding with its line, column
// and the numbers a message needs. The converter ends at the first error;
// quipset check reports them all. The words of a message are the caller's.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "collection/source_reader.h"
#include "collection/source_rules.h"
#include "format/layout.h"

namespace quipset::collection {

enum class FindingKind : std::uint8_t {
  // Errors.
  kAuthorIsSeparator,
  kAuthorTooLong,    // number: the line's length in the file
  kLineTooLong,      // number: the line's length in the file
  kTooManyTaglines,  // on the separator that starts tagline 65535 (from 0); number: that
  kRecordTooLong,    // once a tagline, on the line that takes it over; number: the tagline
  kNoTagline,        // at the end, on the last line
  // Warnings.
  kBeforeFirstSeparator,  // once a source, on the first such line
  kTooManyLinesShown,     // on a tagline's ninth line; number: the tagline
  kControlByte,           // number: how many on the line; bytes: the first
  kBell,                  // a BEL in a tagline's line (rung, not drawn); number: how many
  kUtf8,                  // number: how many sequences on the line; bytes: the first
  kAuthorNotShownWhole,   // past the footer's width; number: the line's length
  kAuthorNotKeptWhole,    // past what the file keeps; number: the line's length
};

inline bool is_error(FindingKind kind) { return kind < FindingKind::kBeforeFirstSeparator; }

struct SourceFinding {
  FindingKind kind;
  std::uint64_t line;  // from 1
  std::size_t column;  // from 1, in bytes
  std::uint64_t number = 0;
  std::string_view bytes;  // valid while the finding is reported

  bool error() const { return is_error(kind); }
};

// Where findings go, in the order of the lines; those of one line come in
// no order of their columns (a report that lists them sorts them). A report
// that throws (the converter's first error ends its run) leaves the rules
// where they are.
class FindingReport {
 public:
  virtual void found(const SourceFinding& finding) = 0;

 protected:
  ~FindingReport() = default;
};

namespace source_findings_detail {

// Whether any byte of the line is other than printable ASCII. Most lines
// are all printable; they are looked at eight bytes at a time.
inline bool has_unusual_byte(std::string_view line) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = kOnes * 0x80;
  // The high bit of each byte at or above 0x80, below 0x20 or equal to
  // 0x7F, and maybe of bytes after such a byte: exact for "any byte".
  auto marks = [](std::uint64_t w) {
    const std::uint64_t below_blank = (w - kOnes * 0x20) & ~w;
    const std::uint64_t x = w ^ (kOnes * 0x7F);
    const std::uint64_t del = (x - kOnes) & ~x;
    return (w | below_blank | del) & kHighs;
  };
  const char* data = line.data();
  const std::size_t size = line.size();
  std::uint64_t found = 0, word;
  if (size < sizeof word) {
    for (std::size_t i = 0; i < size; ++i)
      found |= static_cast<unsigned char>(data[i] - 0x20) >= 0x5F;
    return found != 0;
  }
  for (std::size_t i = 0; i + sizeof word <= size; i += sizeof word) {
    std::memcpy(&word, data + i, sizeof word);
    found |= marks(word);
  }
  // The last eight bytes, some of them again.
  std::memcpy(&word, data + size - sizeof word, sizeof word);
  return (found | marks(word)) != 0;
}

// The bytes the converter's scan takes whole lines of at a time: 4 KB, so
// that a tagline that starts and ends among them (each line of n bytes
// stored as n + 4, in the file at least n + 1) fits its record.
inline constexpr std::size_t kSpanBytes = 4096;
static_assert(4 * kSpanBytes <= format::kMaxRecordLength);

// What the rules ask of a span of whole lines.
struct SpanLines {
  std::uint64_t lines = 0;
  std::uint64_t counted = 0;  // what they add to the bytes-read counter
  std::uint64_t separators = 0;
  // The lines before the first separator (all of them when there is none),
  // and what they add to a record: their length + 4 each.
  std::uint64_t head_lines = 0;
  std::uint64_t head_bytes = 0;
  // The same for the lines after the last separator.
  std::uint64_t tail_lines = 0;
  std::uint64_t tail_bytes = 0;
};

// Sums up the whole lines of `span` (SourceReader::whole_lines, at most
// kSpanBytes, its slack past it readable) 64 bytes at a time with vector
// compares. False, with nothing known, when a line is longer than a
// tagline's line may be (a separator too), or the machine lacks the
// instructions.
bool summarize_span(std::string_view span, SpanLines& lines);
#if defined(QUIPSET_SOURCE_READER_AVX2)
// The ways summarize_span() takes, for the tests: AVX2, AVX-512 (BW). Call
// only where the processor has them.
bool summarize_span_avx2(std::string_view span, SpanLines& lines);
bool summarize_span_avx512(std::string_view span, SpanLines& lines);
#endif

// One finding of line `line_number` for control bytes drawn as glyphs, one for
// BELs rung and one for UTF-8: at the first of each, with how many there
// are. (Not a member: the rules' state stays out of reach of calls, so that
// it may be kept in registers through the loop over the lines.)
[[gnu::noinline]] void look_at_unusual_bytes(std::string_view line, std::uint64_t line_number,
                                             bool bells_ring, FindingReport& report);

}  // namespace source_findings_detail

// The rules through one source: line 1, every later line, then the end.
class SourceRules {
 public:
  enum class Findings { kErrors, kAll };
  explicit SourceRules(Findings findings) : all_(findings == Findings::kAll) {}

  // Line 1, then each later line; `length` is the line's length in the
  // file, of which `line` holds at most the first 255 bytes.
  void author(std::string_view line, std::uint64_t length, FindingReport& report);
  void next(std::string_view line, std::uint64_t length, FindingReport& report);
  // After the last line.
  void end(FindingReport& report);

  // Reads line 1 of the open source through the rules, then the lines
  // after it to the end of the file, calling `after_line()` after each.
  // Each returns the errno value of a read that failed, else 0; end() is
  // the caller's, once it has closed the source.
  int read_author(SourceReader& reader, FindingReport& report);
  template <typename AfterLine>
  int read_lines(SourceReader& reader, FindingReport& report, AfterLine&& after_line);

  // read_lines() with the bytes counted, for the converter: `after(bytes)`
  // after each line, or once after a run of lines taken at speed (errors
  // only: see take_span), with what they add to the bytes-read
  // counter (SourceReader::counted_bytes). A line the rules find an error
  // in comes after the run before it has been told.
  template <typename After>
  int read_lines_counting(SourceReader& reader, FindingReport& report, After&& after);

  // The last line given, from 1.
  std::uint64_t line() const { return line_; }
  // Every separator's, those past the 65535 a Quipset file holds too.
  std::uint64_t taglines() const { return taglines_; }

 private:
  void found(FindingReport& report, FindingKind kind, std::size_t column,
             std::uint64_t number = 0) {
    report.found({kind, line_, column, number, {}});
  }
  void separator(FindingReport& report);
  // next() over whole lines at once (SourceReader::whole_lines), errors
  // only, when the rules find nothing in them: returns what they add to the
  // bytes-read counter, else 0, the rules left as they were. With all
  // findings it takes none.
  std::uint64_t take_span(std::string_view span);

  bool all_;
  std::uint64_t line_ = 0;
  std::uint64_t taglines_ = 0;
  bool in_tagline_ = false;
  StoredTagline tagline_;
  bool record_too_long_noted_ = false;
  bool before_first_noted_ = false;
};

inline void SourceRules::next(std::string_view line, std::uint64_t length, FindingReport& report) {
  line_ += 1;
  if (is_separator(line)) {
    separator(report);
    return;
  }
  if (!tagline_line_fits(length)) [[unlikely]]
    found(report, FindingKind::kLineTooLong, kMaxTaglineLineLength + 1, length);
  if (!in_tagline_) {
    // Not stored, so never shown.
    if (all_ && !before_first_noted_) [[unlikely]] {
      before_first_noted_ = true;
      found(report, FindingKind::kBeforeFirstSeparator, 1);
    }
    return;
  }
  tagline_.add_line(length);
  if (!tagline_.fits()) [[unlikely]] {
    if (!record_too_long_noted_) found(report, FindingKind::kRecordTooLong, 1, taglines_ - 1);
    record_too_long_noted_ = true;
  }
  if (tagline_.lines() == kMostShownLines + 1 && all_) [[unlikely]]
    found(report, FindingKind::kTooManyLinesShown, 1, taglines_ - 1);
  // dawnlit writes a tagline's lines through its console, which rings a BEL.
  if (all_ && source_findings_detail::has_unusual_byte(line)) [[unlikely]]
    source_findings_detail::look_at_unusual_bytes(line, line_, true, report);
}

inline void SourceRules::author(std::string_view line, std::uint64_t length,
                                FindingReport& report) {
  line_ = 1;
  if (is_separator_as_author(line)) [[unlikely]] {
    found(report, FindingKind::kAuthorIsSeparator, 1);
  } else if (!author_fits(length)) [[unlikely]] {
    found(report, FindingKind::kAuthorTooLong, kMaxAuthorLength + 1, length);
  } else if (all_ && length > kShownAuthorLength) [[unlikely]] {
    // It converts, but the footer shows its first 27 characters only, and
    // the file keeps 37 of them.
    found(report, FindingKind::kAuthorNotShownWhole, kShownAuthorLength + 1, length);
    if (length > kKeptAuthorLength)
      found(report, FindingKind::kAuthorNotKeptWhole, kKeptAuthorLength + 1, length);
  }
  // The footer writes the author's bytes straight into the text memory:
  // a BEL there is drawn, not rung.
  if (all_ && source_findings_detail::has_unusual_byte(line)) [[unlikely]]
    source_findings_detail::look_at_unusual_bytes(line, line_, false, report);
}

inline void SourceRules::end(FindingReport& report) {
  if (taglines_ == 0) found(report, FindingKind::kNoTagline, 1);
}

inline void SourceRules::separator(FindingReport& report) {
  if (taglines_ == format::kMaxTaglines) [[unlikely]]
    found(report, FindingKind::kTooManyTaglines, 1, taglines_);
  taglines_ += 1;
  in_tagline_ = true;
  tagline_ = {};
  record_too_long_noted_ = false;
}

inline int SourceRules::read_author(SourceReader& reader, FindingReport& report) {
  if (int error = reader.read_line()) return error;
  author(reader.line(), reader.length_in_file(), report);
  return 0;
}

template <typename AfterLine>
int SourceRules::read_lines(SourceReader& reader, FindingReport& report, AfterLine&& after_line) {
  while (!reader.at_end()) {
    if (int error = reader.read_line()) return error;
    next(reader.line(), reader.length_in_file(), report);
    after_line();
  }
  return 0;
}

template <typename After>
int SourceRules::read_lines_counting(SourceReader& reader, FindingReport& report, After&& after) {
  // Lines the rules take whole spans of until this offset are read one at a
  // time: the rules would say something of one of them.
  std::uint64_t one_at_a_time_to = 0;
  while (!reader.at_end()) {
    if (!all_ && reader.offset() >= one_at_a_time_to) {
      const std::string_view span = reader.whole_lines(source_findings_detail::kSpanBytes);
      if (!span.empty()) {
        if (std::uint64_t bytes = take_span(span)) {
          reader.skip_whole_lines(span);
          after(bytes);
          continue;
        }
        one_at_a_time_to = reader.offset() + span.size();
      }
    }
    // A line the rules refused a span for, or one across a refill or near
    // a Ctrl-Z.
    if (int error = reader.read_line()) return error;
    next(reader.line(), reader.length_in_file(), report);
    after(reader.counted_bytes());
  }
  return 0;
}

inline std::uint64_t SourceRules::take_span(std::string_view span) {
  source_findings_detail::SpanLines lines;
  if (all_ || !source_findings_detail::summarize_span(span, lines)) return 0;
  // A separator past the most taglines is an error.
  if (taglines_ + lines.separators > format::kMaxTaglines) return 0;
  std::uint64_t shown = tagline_.lines(), record = tagline_.record_length();
  if (in_tagline_) {
    shown += lines.head_lines;
    record += lines.head_bytes;
    if (record > format::kMaxRecordLength) return 0;
  }
  // A tagline that starts and ends among them fits: see kSpanBytes.
  if (lines.separators != 0) {
    shown = lines.tail_lines;
    record = lines.tail_bytes;
    in_tagline_ = true;
    record_too_long_noted_ = false;
  }
  line_ += lines.lines;
  taglines_ += lines.separators;
  tagline_ = StoredTagline(shown, record);
  return lines.counted;
}

}  // namespace quipset::collection
