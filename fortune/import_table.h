// Turns a tagline source written in UTF-8 (or another encoding it names)
// into the same source in code page 437, the character set the converter
// and the displayer work in.
//
// - ASCII passes through unchanged; every line end (CR LF, LF or CR) is
//   written as CR LF, the line end the converter reads.
// - Every other character code page 437 has is written as its byte (the
//   inverse of the glyph table: é, ü, ░, ╔, °, ±, ², ·, ■, ☺, ...).
// - The punctuation it lacks is written in a plain form (kPlainForms).
// - A byte-order mark at the very start of the text is dropped.
// - A text that does not name its encoding is read as UTF-8, and a byte
//   that is not UTF-8 as Windows-1252 (’ “ ” – — … as the characters they
//   are, then as above); the first place where one stands is given, for a
//   warning. The five bytes that code page leaves out are refused. A text
//   whose bytes that are not UTF-8 read as code page 437 (text::
//   EncodingGuess) is read as code page 437 throughout.
// - Anything else is refused, with its line, column and character.
//
// Ctrl-Z (0x1A) ends a source for the converter, so it is refused wherever
// it stands. Three glyphs are refused although code page 437 has them: ◙
// (0x0A) and ♪ (0x0D) are the bytes of a line end and → (0x1A) is Ctrl-Z,
// so none of them can stand in a tagline. • (0x07) is the bell,
// which the displayer rings instead of drawing, so it is written as ∙
// (0xF9). A line that only the plain forms would turn into a separator
// (such as "—————") is refused too, so that no replacement changes which
// lines start a tagline.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "text/code_pages.h"

namespace quipset::fortune {

struct PlainForm {
  char32_t character;
  std::string_view bytes;  // in code page 437
};

inline constexpr std::array<PlainForm, 20> kPlainForms = {{
    {U'\u2018', "'"},     // ‘ left single quotation mark
    {U'\u2019', "'"},     // ’ right single quotation mark, apostrophe
    {U'\u201A', "'"},     // ‚ single low-9 quotation mark
    {U'\u201B', "'"},     // ‛ single high-reversed-9 quotation mark
    {U'\u2032', "'"},     // ′ prime
    {U'\u201C', "\""},    // “ left double quotation mark
    {U'\u201D', "\""},    // ” right double quotation mark
    {U'\u201E', "\""},    // „ double low-9 quotation mark
    {U'\u201F', "\""},    // ‟ double high-reversed-9 quotation mark
    {U'\u2033', "\""},    // ″ double prime
    {U'\u2010', "-"},     // ‐ hyphen
    {U'\u2011', "-"},     // ‑ non-breaking hyphen
    {U'\u2012', "-"},     // ‒ figure dash
    {U'\u2013', "-"},     // – en dash
    {U'\u2212', "-"},     // − minus sign
    {U'\u2014', "--"},    // — em dash
    {U'\u2026', "..."},   // … horizontal ellipsis
    {U'\u00A0', " "},     // no-break space (0xFF draws as a blank; a space is what is meant)
    {U'\u202F', " "},     // narrow no-break space
    {U'\u2022', "\xF9"},  // • bullet, as ∙ (0x07 would ring the bell)
}};

struct Refusal {
  std::size_t line = 0;     // from 1
  std::size_t column = 0;   // from 1, in characters
  char32_t code_point = 0;  // the character refused; 0 for bytes that are not UTF-8
  std::string character;    // its UTF-8 text, or the offending byte
  std::string reason;
};

// A place in a text; line 0 for none.
struct Place {
  std::size_t line = 0;    // from 1
  std::size_t column = 0;  // from 1, in characters
};

// What the importers say, after the place, of a file holding bytes that are
// not UTF-8: once a file, at the first of them.
inline constexpr std::string_view kWindows1252Warning =
    "warning: bytes that are not UTF-8 read as Windows-1252";

// What the importers say of a text that does not name its encoding and is
// read as code page 437, once a file.
inline constexpr std::string_view kCp437Note =
    "read as code page 437: its bytes that are not UTF-8 read as that code page's letters and "
    "box drawing (--from names the encoding)";

struct Import {
  std::string bytes;  // the source in code page 437, when nothing was refused
  std::vector<Refusal> refusals;
  Place windows1252;  // the first byte read as Windows-1252
};

Import import_utf8(std::string_view text);
// The same for a text in `encoding`.
Import import_text(std::string_view text, text::Encoding encoding);

// The same for the source at `path`, read in blocks so that memory does
// not grow with the file, twice: a first pass checks it, read in `from`
// or, when that is not given, weighed for the guess and read in both
// encodings the guess may give (`read_as_cp437` is told when it is code
// page 437), and hands each refusal to `refused` and the first place read
// as Windows-1252 to `windows1252`, in the order of the text; then, when
// there was none, a second pass hands the source in code page 437 to
// `write`, a run of whole lines (each ended by CR LF) at a time and
// whatever follows the last line end last. A guessed text with a refusal
// is read a second time to say them, and not written.
struct FileImport {
  int error = 0;  // an errno value, EISDIR or kNotRegularFile
  std::size_t refusals = 0;
  bool changed = false;  // the passes found different refusals: the file changed under them
  text::Encoding encoding = text::Encoding::kUtf8OrWindows1252;  // the file was read in
};
FileImport import_utf8_file(platform::FileSystem& files, const std::string& path,
                            std::optional<text::Encoding> from,
                            const std::function<void()>& read_as_cp437,
                            const std::function<void(const Refusal&)>& refused,
                            const std::function<void(const Place&)>& windows1252,
                            const std::function<void(std::string_view)>& write);

// What import writes for one character: its code page 437 bytes, or why
// it cannot stand in a source (`refusal` set, `bytes` empty). `plain` says
// the bytes are a plain form. Line ends are not characters here.
struct Cp437Form {
  std::string_view bytes;
  std::string_view refusal;
  bool plain = false;
};
Cp437Form cp437_form(char32_t c);

// "U+2603 '☃'", or only "U+200B" for a character that would reorder or
// hide text on a terminal.
std::string describe_character(char32_t c);

// "line 3, column 7: U+2603 '☃' has no code page 437 form"
std::string describe(const Refusal& refusal);
// The same without the place: "U+2603 '☃' has no code page 437 form".
std::string what_is_refused(const Refusal& refusal);

}  // namespace quipset::fortune
