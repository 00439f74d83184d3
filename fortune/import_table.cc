#include "fortune/import_table.h"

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
using collection::read_pieces;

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

// Takes the text a piece at a time: a character or a CR LF is decided only
// with four bytes ahead of it (or the end of the text), so pieces may end
// anywhere.
class Importer {
 public:
  static constexpr std::size_t kLookAhead = 4;

  explicit Importer(text::Encoding encoding) : encoding_(encoding) {}

  // Reads what it can of `text` and gives how much it read; the rest is to
  // come again, at the front of the next piece. `last` says the text ends
  // with this piece.
  std::size_t take(std::string_view text, bool last) {
    text_ = text;
    if (at_start_) {
      if (!last && text_.size() < kLookAhead) return 0;
      if (text::reads_byte_order_mark(encoding_) && text_.starts_with(text::kByteOrderMark))
        text_.remove_prefix(text::kByteOrderMark.size());
      at_start_ = false;
    }
    while (!text_.empty() && (last || text_.size() >= kLookAhead)) {
      // Printable ASCII is the same character in every encoding read and
      // its own code page 437 byte: a run of it goes over as it stands.
      const std::size_t run =
          printable_run(text_.substr(0, last ? text_.size() : text_.size() - (kLookAhead - 1)));
      if (run != 0) {
        printable(text_.substr(0, run));
        text_.remove_prefix(run);
        continue;
      }
      step();
    }
    if (last) end_line();
    return text.size() - text_.size();
  }

  Import& out() { return out_; }
  // The bytes of the lines done, each ended by CR LF; once they are
  // handed on, drop_done_lines() lets them go.
  std::string_view done_lines() const {
    return std::string_view(out_.bytes).substr(0, line_start_);
  }
  void drop_done_lines() {
    out_.bytes.erase(0, line_start_);
    line_start_ = 0;
  }

 private:
  // How many bytes `text` starts with that are printable ASCII (0x20 to
  // 0x7E), looked at eight at a time.
  static std::size_t printable_run(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::size_t n = 0;
    for (; n + 8 <= text.size(); n += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + n, 8);
      // A byte with its top bit set, below 0x20, or 0x7F.
      const std::uint64_t below = (word - 0x20 * kOnes) & ~word;
      const std::uint64_t del = ((word ^ (0x7F * kOnes)) - kOnes) & ~(word ^ (0x7F * kOnes));
      if (((word | below | del) & kHigh) != 0) break;
    }
    while (n < text.size() && text[n] >= 0x20 && text[n] <= 0x7E) ++n;
    return n;
  }

  // A run of printable ASCII, a character a byte, none refused or replaced.
  void printable(std::string_view run) {
    for (std::size_t i = 0; column_ + i <= kSeparator.size() && i < run.size(); ++i) {
      if (run[i] != '-') dashes_ = false;
    }
    out_.bytes += run;
    column_ += run.size();
  }

  // One character or line end.
  void step() {
    const text::Decoded front = text::decode_front(text_, encoding_);
    const char32_t c = front.code_point;
    std::size_t length = front.length;
    if (c == '\r' || c == '\n') {
      end_line();
      if (c == '\r' && text_.size() > 1 && text_[1] == '\n') length = 2;
      out_.bytes += "\r\n";
      text_.remove_prefix(length);
      start_line();
      return;
    }
    if (front.kind == text::Decoded::Kind::kNone) {
      no_character(static_cast<std::uint8_t>(c));
    } else if (front.kind == text::Decoded::Kind::kCharacter && length > 1) {
      character(c, text_.substr(0, length));
    } else {
      if (front.kind == text::Decoded::Kind::kFallback && out_.windows1252.line == 0)
        out_.windows1252 = {line_, column_};
      std::string utf8;
      text::append_utf8(utf8, c);
      character(c, utf8);
    }
    text_.remove_prefix(length);
    ++column_;
  }

  // A byte that stands for no character in the encoding read.
  void no_character(std::uint8_t byte) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    std::string why = std::string("byte ") + hex;
    switch (encoding_) {
      case text::Encoding::kUtf8:
        why += " is not UTF-8";
        break;
      case text::Encoding::kUtf8OrWindows1252:
        if (out_.windows1252.line == 0) out_.windows1252 = {line_, column_};
        why += " is neither UTF-8 nor a Windows-1252 character";
        break;
      default:
        why += " is not a Windows-1252 character";
        break;
    }
    refuse(0, std::string(1, static_cast<char>(byte)), std::move(why));
  }

  void character(char32_t c, std::string_view utf8) {
    if (column_ <= kSeparator.size() && c != '-') dashes_ = false;
    Cp437Form form = cp437_form(c);
    if (!form.refusal.empty()) {
      refuse(c, utf8, std::string(form.refusal));
      return;
    }
    if (form.plain && replaced_column_ == 0) {
      replaced_column_ = column_;
      replaced_ = {c, std::string(utf8)};
    }
    out_.bytes += form.bytes;
  }

  void refuse(char32_t c, std::string_view utf8, std::string reason) {
    out_.refusals.push_back({line_, column_, c, std::string(utf8), std::move(reason)});
  }

  void start_line() {
    ++line_;
    column_ = 1;
    line_start_ = out_.bytes.size();
    dashes_ = true;
    replaced_column_ = 0;
  }

  // A line that starts with "-----" only because of the plain forms.
  void end_line() {
    if (replaced_column_ == 0 || dashes_) return;
    if (collection::is_separator(std::string_view(out_.bytes).substr(line_start_))) {
      out_.refusals.push_back({line_, replaced_column_, replaced_.first, replaced_.second,
                               "would make this line a separator (\"-----\") in its plain form"});
    }
  }

  text::Encoding encoding_;
  std::string_view text_;
  bool at_start_ = true;
  Import out_;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::size_t line_start_ = 0;
  bool dashes_ = true;  // the line's first five characters are all '-' so far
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
  Importer importer(encoding);
  importer.take(text, true);
  Import& out = importer.out();
  if (!out.refusals.empty()) out.bytes.clear();
  return std::move(out);
}

namespace {

// One pass over the file; `write`, when given, gets the code page 437
// bytes a run of whole lines at a time, and `windows1252`, when given, the
// first place read as Windows-1252, among the refusals where it stands.
int import_pass(FileBytes& file, text::Encoding encoding,
                const std::function<void(const Refusal&)>& refused,
                const std::function<void(const Place&)>* windows1252,
                const std::function<void(std::string_view)>* write, std::size_t& refusals) {
  Importer importer(encoding);
  std::string held;  // the bytes of the last piece that are to be taken again
  bool told = windows1252 == nullptr;
  return read_pieces(file, [&](std::string_view piece, bool last) {
    if (!held.empty()) {
      held += piece;
      piece = held;
    }
    const std::size_t taken = importer.take(piece, last);
    std::string rest(piece.substr(taken));
    held = std::move(rest);
    Import& out = importer.out();
    const Place& place = out.windows1252;
    for (const Refusal& refusal : out.refusals) {
      if (!told && place.line != 0 &&
          (refusal.line > place.line ||
           (refusal.line == place.line && refusal.column >= place.column))) {
        (*windows1252)(place);
        told = true;
      }
      refused(refusal);
    }
    if (!told && place.line != 0) {
      (*windows1252)(place);
      told = true;
    }
    refusals += out.refusals.size();
    out.refusals.clear();
    if (last) {
      if (write != nullptr) (*write)(out.bytes);
    } else {
      if (write != nullptr && !importer.done_lines().empty()) (*write)(importer.done_lines());
      importer.drop_done_lines();
    }
  });
}

int guess_pass(FileBytes& file, text::Encoding& encoding) {
  text::EncodingGuess guess;
  const int error =
      read_pieces(file, [&](std::string_view piece, bool last) { guess.take(piece, last); });
  encoding = guess.encoding();
  return error;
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
  if (from) {
    result.encoding = *from;
  } else {
    result.error = guess_pass(*file.value, result.encoding);
    if (result.error != 0) return result;
    if (result.encoding == text::Encoding::kCp437) read_as_cp437();
  }
  result.error =
      import_pass(*file.value, result.encoding, refused, &windows1252, nullptr, result.refusals);
  if (result.error != 0 || result.refusals != 0) return result;
  // Nothing refused: the second pass writes. A refusal now means the file
  // changed between the passes.
  result.error =
      import_pass(*file.value, result.encoding, refused, nullptr, &write, result.refusals);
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
