#include "fortune/import_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "collection/file_bytes.h"
#include "collection/source_rules.h"
#include "platform/printable_name.h"
#include "text/code_pages.h"
#include "text/cp437.h"
#include "text/utf8.h"

namespace quipset::fortune {

using collection::FileBytes;

namespace {

using collection::kSeparator;

// Every byte value once, so that a form of one byte can point into it.
const std::array<char, 256>& single_bytes() {
  static const auto bytes = [] {
    std::array<char, 256> all{};
    for (int byte = 0; byte < 256; ++byte) all[byte] = static_cast<char>(byte);
    return all;
  }();
  return bytes;
}

// The bytes of a block of at most 64 that the importer stops at, a bit
// each: every other byte below 0x80 is printable ASCII or a control
// character, the same character in every encoding read and its own code
// page 437 byte.
struct Marks {
  std::uint64_t other = 0;  // 0x80 and above, and Ctrl-Z
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
};

constexpr std::size_t kBlock = 64;

// std::popcount is a call into the run-time library where the compiler
// may not assume the instruction.
int count_bits(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

Marks mark(const char* bytes, std::size_t n) {
  Marks m;
#if defined(__SSE2__)
  if (n == kBlock) {
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), ctrl_z = _mm_set1_epi8(0x1A);
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
      const auto bits = [k](__m128i x) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x)) & 0xFFFFu)
               << (16 * k);
      };
      m.other |= bits(_mm_or_si128(v, _mm_cmpeq_epi8(v, ctrl_z)));
      m.cr |= bits(_mm_cmpeq_epi8(v, cr));
      m.lf |= bits(_mm_cmpeq_epi8(v, lf));
    }
    return m;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (byte >= 0x80 || byte == 0x1A) m.other |= bit;
    if (byte == '\r') m.cr |= bit;
    if (byte == '\n') m.lf |= bit;
  }
  return m;
}

// Where a reading of a file sends its refusals as it meets them: each to
// `refused` and the first place read as Windows-1252 to `windows1252`
// where it stands among them, when they are given; counted in any case.
struct Reporting {
  const std::function<void(const Refusal&)>* refused = nullptr;
  const std::function<void(const Place&)>* windows1252 = nullptr;
  bool told = false;
  std::size_t refusals = 0;

  // `place` is the first read as Windows-1252 so far.
  void refusal(const Refusal& refusal, const Place& place) {
    if (refusal.line > place.line || (refusal.line == place.line && refusal.column >= place.column))
      tell(place);
    if (refused != nullptr) (*refused)(refusal);
    ++refusals;
  }
  void tell(const Place& place) {
    if (windows1252 == nullptr || told || place.line == 0) return;
    (*windows1252)(place);
    told = true;
  }
};

// Takes the text a block at a time: a run of ASCII goes over as it stands
// and a block of such lines at once, its lines counted, not walked; only
// the bytes of other characters and the line ends that are not CR LF are
// written otherwise. Writing, it gives what it wrote of each text as one
// run: the text itself where nothing in it was written otherwise.
class Importer {
 public:
  Importer(text::Encoding encoding, bool writes) : encoding_(encoding), writes_(writes) {}

  // Reads the characters of `text` that start before `limit`, looking at
  // the bytes after it where one needs them to be decided (a CR before an
  // LF, a UTF-8 sequence), and gives where it stopped: past `limit` only by
  // the rest of a character, before it only when stop_at_high() stopped it.
  // `last` says the text ends with `text`.
  std::size_t take(std::string_view text, std::size_t limit, bool last) {
    text_ = text;
    copy_from_ = 0;
    std::size_t at = 0;
    if (at_start_) {
      // The start of the text is read once there is a place to cut at
      // after it, so that a text taken again never has its start read twice.
      if (limit == 0 && !last) return 0;
      if (stop_at_high_ && !text.empty() && static_cast<std::uint8_t>(text[0]) >= 0x80) {
        stopped_ = true;
        return 0;
      }
      if (text::reads_byte_order_mark(encoding_) && text.starts_with(text::kByteOrderMark)) {
        write_instead(0, text::kByteOrderMark.size(), {});
        at = text::kByteOrderMark.size();
      }
      at_start_ = false;
    }
    run_ = at;
    while (at < limit) {
      const std::size_t n = std::min(kBlock, limit - at);
      const Marks m = mark(text.data() + at, n);
      // A CR last in the block is decided by the byte after it.
      if (m.other == 0 && (m.cr >> (n - 1)) == 0) {
        ascii_block(at, m);
        at += n;
        continue;
      }
      ascii(run_, at - run_);
      at = mixed_block(at, n, m);
      run_ = at;
      if (stopped_) break;
    }
    if (run_ < at) ascii(run_, at - run_);
    if (last && !stopped_) end_line();
    if (writes_) {
      if (out_.bytes.empty()) {
        written_ = text.substr(copy_from_, at - copy_from_);
      } else {
        out_.bytes.append(text.substr(copy_from_, at - copy_from_));
        written_ = out_.bytes;
      }
    }
    return at;
  }

  // Whether take() stops at the first byte above ASCII, before reading it,
  // so that the text from there may be read in another encoding too: every
  // encoding reads what comes before it alike.
  void stop_at_high(bool stop) {
    stop_at_high_ = stop;
    stopped_ = false;
  }
  bool stopped() const { return stopped_; }
  void read_as(text::Encoding encoding) { encoding_ = encoding; }
  // Sends each refusal there as it is met, rather than keeping it in
  // out().refusals.
  void report_to(Reporting* reporting) { reporting_ = reporting; }

  Import& out() { return out_; }
  // What the last take() wrote, when writing: whole lines, but for the
  // last text. Valid until the next take() or forget_written().
  std::string_view written() const { return written_; }
  void forget_written() {
    out_.bytes.clear();
    written_ = {};
  }

 private:
  // A block of ASCII other than Ctrl-Z, with no CR last: its line ends
  // are counted, not walked. The line it ends is read with the run of
  // ASCII before it; the one it starts, once that run ends.
  void ascii_block(std::size_t at, const Marks& m) {
    const std::uint64_t bare_cr = m.cr & ~(m.lf >> 1);
    const std::uint64_t ends = m.lf | bare_cr;  // the last byte of each line end
    // A block within a line goes on with the run before it.
    if (ends == 0) return;
    const std::size_t first = at + static_cast<std::size_t>(std::countr_zero(m.cr | m.lf));
    ascii(run_, first - run_);
    if (writes_) {
      for (std::uint64_t bare = bare_cr | (m.lf & ~(m.cr << 1)); bare != 0; bare &= bare - 1)
        write_instead(at + static_cast<std::size_t>(std::countr_zero(bare)), 1, "\r\n");
    }
    end_line();
    line_ += static_cast<std::size_t>(count_bits(ends)) - 1;
    start_line();
    run_ = at + static_cast<std::size_t>(64 - std::countl_zero(ends));
  }

  // A block with other characters: each is read on its own, the ASCII
  // between them as it stands. Gives where the block's last character
  // ends.
  std::size_t mixed_block(std::size_t at, std::size_t n, const Marks& m) {
    const std::size_t end = at + n;
    std::size_t next = at;  // where the character to read next starts
    for (std::uint64_t marked = m.other | m.cr | m.lf; marked != 0; marked &= marked - 1) {
      const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(marked));
      if (i < next) continue;  // inside a character or line end read already
      ascii(next, i - next);
      const auto byte = static_cast<std::uint8_t>(text_[i]);
      if (byte == '\r' || byte == '\n') {
        next = i + line_end(i);
        continue;
      }
      if (stop_at_high_ && byte >= 0x80) {
        stopped_ = true;
        return i;
      }
      next = i + step(i);
    }
    if (next < end) {
      ascii(next, end - next);
      next = end;
    }
    return next;
  }

  // A run of ASCII other than line ends and Ctrl-Z, a character a byte,
  // none refused or replaced.
  void ascii(std::size_t at, std::size_t n) {
    // Only a line's first five characters are looked at.
    const std::string_view run = text_.substr(at, n);
    if (column_ <= kSeparator.size() &&
        run.substr(0, kSeparator.size() + 1 - column_).find_first_not_of('-') != run.npos)
      dashes_ = false;
    if (start_dashes_ < kSeparator.size()) written_start(run.data(), n);
    column_ += n;
  }

  // The line end at `at`: CR LF, LF or CR, written as CR LF. Gives its
  // length.
  std::size_t line_end(std::size_t at) {
    std::size_t length = 1;
    if (text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n') {
      length = 2;
    } else {
      write_instead(at, 1, "\r\n");
    }
    end_line();
    start_line();
    return length;
  }

  // The character at `at`, other than a line end. Gives its length.
  std::size_t step(std::size_t at) {
    const text::Decoded front = text::decode_front(text_.substr(at), encoding_);
    const char32_t c = front.code_point;
    const std::size_t length = front.length;
    if (front.kind == text::Decoded::Kind::kNone) {
      no_character(static_cast<std::uint8_t>(c));
      write_instead(at, length, {});
    } else if (front.kind == text::Decoded::Kind::kCharacter && length > 1) {
      character(c, text_.substr(at, length), at, length);
    } else {
      if (front.kind == text::Decoded::Kind::kFallback && out_.windows1252.line == 0)
        out_.windows1252 = {line_, column_};
      std::string utf8;
      text::append_utf8(utf8, c);
      character(c, utf8, at, length);
    }
    ++column_;
    return length;
  }

  // A byte that stands for no character in the encoding read.
  void no_character(std::uint8_t byte) {
    if (encoding_ == text::Encoding::kUtf8OrWindows1252 && out_.windows1252.line == 0)
      out_.windows1252 = {line_, column_};
    refuse([&] {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", byte);
      std::string why = std::string("byte ") + hex;
      switch (encoding_) {
        case text::Encoding::kUtf8:
          why += " is not UTF-8";
          break;
        case text::Encoding::kUtf8OrWindows1252:
          why += " is neither UTF-8 nor a Windows-1252 character";
          break;
        default:
          why += " is not a Windows-1252 character";
          break;
      }
      return Refusal{line_, column_, 0, std::string(1, static_cast<char>(byte)), std::move(why)};
    });
  }

  // The character `c` read from the `length` bytes at `at`.
  void character(char32_t c, std::string_view utf8, std::size_t at, std::size_t length) {
    if (column_ <= kSeparator.size() && c != '-') dashes_ = false;
    Cp437Form form = cp437_form(c);
    if (!form.refusal.empty()) {
      refuse([&] {
        return Refusal{line_, column_, c, std::string(utf8), std::string(form.refusal)};
      });
      write_instead(at, length, {});
      return;
    }
    if (form.plain && replaced_column_ == 0) {
      replaced_column_ = column_;
      replaced_ = {c, std::string(utf8)};
    }
    written_start(form.bytes.data(), form.bytes.size());
    write_instead(at, length, form.bytes);
  }

  // The refusal `make` makes: only counted where nothing says it.
  template <class Make>
  void refuse(const Make& make) {
    if (reporting_ == nullptr) {
      out_.refusals.push_back(make());
    } else if (reporting_->refused == nullptr) {
      ++reporting_->refusals;
    } else {
      reporting_->refusal(make(), out_.windows1252);
    }
  }

  // Writes `bytes` in place of the `length` bytes of the text at `at`;
  // the bytes before them since the last such place go over as they are.
  void write_instead(std::size_t at, std::size_t length, std::string_view bytes) {
    if (!writes_ || text_.substr(at, length) == bytes) return;
    out_.bytes.append(text_.substr(copy_from_, at - copy_from_));
    out_.bytes.append(bytes);
    copy_from_ = at + length;
  }

  // Keeps count of the line's first bytes written while they are dashes,
  // to tell whether it is written as a separator.
  void written_start(const char* bytes, std::size_t n) {
    for (std::size_t i = 0; start_dashes_ < kSeparator.size() && i < n; ++i) {
      if (bytes[i] != '-') {
        start_dashes_ = kNotSeparator;
        return;
      }
      ++start_dashes_;
    }
  }

  void start_line() {
    ++line_;
    column_ = 1;
    dashes_ = true;
    start_dashes_ = 0;
    replaced_column_ = 0;
  }

  // A line that starts with "-----" only because of the plain forms.
  void end_line() {
    if (replaced_column_ != 0 && !dashes_ && start_dashes_ == kSeparator.size()) plain_separator();
  }

  void plain_separator() {
    refuse([&] {
      return Refusal{line_, replaced_column_, replaced_.first, replaced_.second,
                     "would make this line a separator (\"-----\") in its plain form"};
    });
  }

  // start_dashes_ once the line is written with a byte other than a dash
  // among its first five.
  static constexpr std::size_t kNotSeparator = kSeparator.size() + 1;

  text::Encoding encoding_;
  bool writes_;
  bool stop_at_high_ = false;
  bool stopped_ = false;
  Reporting* reporting_ = nullptr;
  std::string_view text_;
  std::size_t copy_from_ = 0;  // the first byte of the text not yet written, when writing
  // Where the run of ASCII the blocks read last end with starts: its
  // characters are counted once a line end or another character ends it.
  std::size_t run_ = 0;
  std::string_view written_;
  bool at_start_ = true;
  Import out_;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  bool dashes_ = true;  // the line's first five characters are all '-' so far
  // How many of the line's first bytes written are dashes, up to five; or
  // kNotSeparator.
  std::size_t start_dashes_ = 0;
  std::size_t replaced_column_ = 0;
  std::pair<char32_t, std::string> replaced_;
};

// Characters that would reorder or hide text on the user's terminal: the
// controls, the line and paragraph separators, and the format controls.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 ||
         platform::is_format_control(c);
}

}  // namespace

Cp437Form cp437_form(char32_t c) {
  if (c == 0x1A) return {{}, "is Ctrl-Z, which ends a tagline source"};
  if (c < 0x80) return {std::string_view(&single_bytes()[c], 1), {}};
  // The plain forms first: the bullet and the no-break space are glyphs too,
  // of a byte that rings the bell and of one that draws a blank.
  for (const PlainForm& form : kPlainForms) {
    if (form.character == c) return {form.bytes, {}, true};
  }
  const std::optional<std::uint8_t> byte = text::cp437_byte(c);
  if (!byte) return {{}, "has no code page 437 form"};
  if (*byte == 0x0A || *byte == 0x0D) {
    return {{}, "is the code page 437 byte of a line end, which no tagline line can hold"};
  }
  if (*byte == 0x1A) return {{}, "is the code page 437 byte Ctrl-Z, which ends a tagline source"};
  return {std::string_view(&single_bytes()[*byte], 1), {}};
}

std::string describe_character(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string out = code;
  if (!invisible(c)) {
    out += " '";
    text::append_utf8(out, c);
    out += "'";
  }
  return out;
}

Import import_utf8(std::string_view text) {
  return import_text(text, text::Encoding::kUtf8OrWindows1252);
}

Import import_text(std::string_view text, text::Encoding encoding) {
  Importer importer(encoding, true);
  importer.take(text, text.size(), true);
  std::string bytes(importer.out().refusals.empty() ? importer.written() : std::string_view());
  Import& out = importer.out();
  out.bytes = std::move(bytes);
  return std::move(out);
}

namespace {

// Reads the file a block at a time into one buffer, the bytes `take` left
// of a text in front of the next block: `take` gives how many bytes of
// the text it read, and a text it read none of comes again with the next
// block after it. Returns an errno value, 0 on success.
int read_blocks(FileBytes& file, const std::function<std::size_t(std::string_view, bool)>& take) {
  constexpr std::size_t kRead = 128 * 1024;
  const std::uint64_t size = file.size();
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0, kept = 0;
  std::uint64_t offset = 0;
  for (;;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kRead, size - offset));
    if (kept + n > capacity) {
      // Reads stay whole blocks at the file's block boundaries: the buffer
      // grows to hold the bytes kept and a block.
      std::size_t grown = std::max(kept + n, capacity * 2);
      auto larger = std::make_unique_for_overwrite<std::uint8_t[]>(grown);
      if (kept != 0) std::memcpy(larger.get(), buffer.get(), kept);
      buffer = std::move(larger);
      capacity = grown;
    }
    if (int error = file.read_aside(offset, std::span(buffer.get() + kept, n))) return error;
    offset += n;
    const bool last = offset == size;
    const std::string_view text(reinterpret_cast<const char*>(buffer.get()), kept + n);
    const std::size_t taken = take(text, last);
    if (last) return 0;
    kept = text.size() - taken;
    if (taken != 0) std::memmove(buffer.get(), buffer.get() + taken, kept);
  }
}

// Where a text is cut to be read in checking: before its last byte of
// ASCII other than LF (0 for none), a place where a character starts in
// every encoding, so that the characters before it are decided by the
// bytes up to it alike in each.
std::size_t check_limit(std::string_view text) {
  for (std::size_t at = text.size(); at-- > 1;) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (byte < 0x80 && byte != '\n') return at;
  }
  return 0;
}

// Where a text is cut to be written: after its last line end (0 for
// none), so that whole lines are written. A CR last in the text may be
// the start of a CR LF.
std::size_t write_limit(std::string_view text) {
  const std::size_t end = text.ends_with('\r') ? text.size() - 1 : text.size();
  const std::size_t at = end == 0 ? std::string_view::npos : text.find_last_of("\r\n", end - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

int check_pass(FileBytes& file, text::Encoding encoding, Reporting& reporting) {
  Importer importer(encoding, false);
  importer.report_to(&reporting);
  return read_blocks(file, [&](std::string_view text, bool last) {
    const std::size_t taken = importer.take(text, last ? text.size() : check_limit(text), last);
    reporting.tell(importer.out().windows1252);
    return taken;
  });
}

// The first pass over a text that does not name its encoding: weighs it
// for the guess and reads it in both encodings the guess may give, as one
// until the first byte above ASCII, which is where they start to differ.
// Says nothing: what the pass found is said once the encoding is known.
struct Guessed {
  text::Encoding encoding = text::Encoding::kUtf8OrWindows1252;
  std::size_t refusals = 0;
  Place windows1252;
};

int guess_pass(FileBytes& file, Guessed& guessed) {
  text::EncodingGuess guess;
  Importer utf8(text::Encoding::kUtf8OrWindows1252, false);
  std::optional<Importer> cp437;
  Reporting as_utf8, as_cp437;  // counted only
  utf8.report_to(&as_utf8);
  utf8.stop_at_high(true);
  const int error = read_blocks(file, [&](std::string_view text, bool last) {
    const std::size_t limit = last ? text.size() : check_limit(text);
    std::size_t from = 0;
    if (!cp437) {
      from = utf8.take(text, limit, last);
      if (utf8.stopped()) {
        utf8.stop_at_high(false);
        cp437.emplace(utf8);
        cp437->read_as(text::Encoding::kCp437);
        // What was refused before is refused in both.
        as_cp437 = as_utf8;
        cp437->report_to(&as_cp437);
      }
    }
    if (cp437) {
      utf8.take(text.substr(from), limit - from, last);
      cp437->take(text.substr(from), limit - from, last);
    }
    guess.take(text.substr(0, limit), last);
    return limit;
  });
  guessed.encoding = guess.encoding();
  if (guessed.encoding == text::Encoding::kCp437 && cp437) {
    guessed.refusals = as_cp437.refusals;
  } else {
    guessed.encoding = text::Encoding::kUtf8OrWindows1252;
    guessed.refusals = as_utf8.refusals;
    guessed.windows1252 = utf8.out().windows1252;
  }
  return error;
}

int write_pass(FileBytes& file, text::Encoding encoding, Reporting& reporting,
               const std::function<void(std::string_view)>& write) {
  Importer importer(encoding, true);
  importer.report_to(&reporting);
  return read_blocks(file, [&](std::string_view text, bool last) -> std::size_t {
    const std::size_t limit = last ? text.size() : write_limit(text);
    if (limit == 0) return 0;
    const std::size_t taken = importer.take(text, limit, last);
    if (last || !importer.written().empty()) write(importer.written());
    importer.forget_written();
    return taken;
  });
}

}  // namespace

FileImport import_utf8_file(platform::FileSystem& files, const std::string& path,
                            std::optional<text::Encoding> from,
                            const std::function<void()>& read_as_cp437,
                            const std::function<void(const Refusal&)>& refused,
                            const std::function<void(const Place&)>& windows1252,
                            const std::function<void(std::string_view)>& write) {
  FileImport result;
  platform::Result<std::unique_ptr<FileBytes>> file = FileBytes::open(files, path);
  if (!file.ok()) {
    result.error = file.error;
    return result;
  }
  Reporting said{&refused, &windows1252};
  if (from) {
    result.encoding = *from;
    result.error = check_pass(*file.value, result.encoding, said);
    result.refusals = said.refusals;
  } else {
    Guessed guessed;
    result.error = guess_pass(*file.value, guessed);
    if (result.error != 0) return result;
    result.encoding = guessed.encoding;
    if (result.encoding == text::Encoding::kCp437) read_as_cp437();
    if (guessed.refusals != 0) {
      // Said as they stand, in a pass of their own: a text refused is not
      // written, so only a refused one is read a third time.
      result.error = check_pass(*file.value, result.encoding, said);
      result.refusals = said.refusals;
      result.changed = result.error == 0 && result.refusals == 0;
      return result;
    }
    if (guessed.windows1252.line != 0) windows1252(guessed.windows1252);
  }
  if (result.error != 0 || result.refusals != 0) return result;
  // Nothing refused: the next pass writes. A refusal now means the file
  // changed between the passes.
  Reporting written{&refused};
  result.error = write_pass(*file.value, result.encoding, written, write);
  result.refusals = written.refusals;
  result.changed = result.refusals != 0;
  return result;
}

std::string describe(const Refusal& refusal) {
  return "line " + std::to_string(refusal.line) + ", column " + std::to_string(refusal.column) +
         ": " + what_is_refused(refusal);
}

std::string what_is_refused(const Refusal& refusal) {
  if (refusal.code_point == 0) return refusal.reason;
  return describe_character(refusal.code_point) + " " + refusal.reason;
}

}  // namespace quipset::fortune
