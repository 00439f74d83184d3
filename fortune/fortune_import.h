// Turns fortune files (entries separated by a line holding only "%") into
// one tagline source in code page 437 that the converter always accepts.
//
// Each file is read in the encoding given, else as import reads a file
// that names none: as UTF-8, a byte that is not UTF-8 as Windows-1252 (said
// once a file, at the first such byte; the five bytes it leaves out are
// control characters, as in Latin-1), unless its bytes read as code page
// 437 (said once a file). A byte-order mark at its start is dropped. It is
// then laid out a line at a time as a terminal shows it: a backspace steps back one column
// and the character written last in a column is the one that stays (as
// `col -b` resolves "_\bx" and "x\bx"), a blank and a tab only move on (to
// the next multiple of 8 for a tab), other control characters are left out.
// Characters go through import's table (cp437_form). A line over 70 columns
// is wrapped with its paragraph (the lines around it with the same leading
// blanks, up to a blank line): the paragraph's lines are joined and wrapped
// at the last blank that ends the first 70 columns or comes before, the
// rest carried with the leading blanks (at most 40 of them on every piece);
// a word of up to 70 columns that does not fit after its blanks gets a line
// with fewer, and a longer word is cut. Paragraphs whose lines all fit stay
// as they are. A line that would start with "-----" gets a leading blank,
// so that it cannot read as a separator.
//
// Entries are left out, each with a message, when they keep 9 or more
// lines (unless keep_long), hold a character code page 437 lacks, or would
// not fit a record, and as soon as their text passes kMostEntryText bytes,
// so that an entry of any size is read in bounded memory; past the 65535 taglines a Quipset file
// holds, one message a file says how many were left out. Empty entries (the one after a file's last
// "%") are dropped without a word. A strfile index (.dat) given by mistake is recognised by its
// header and skipped.
//
// With `lines`, the old tagline files: every line is a tagline of its own,
// laid out and wrapped as above, after the "... " or ".. " an offline
// reader wrote before it; blank lines make no tagline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collection/file_bytes.h"
#include "collection/source_rules.h"
#include "platform/files.h"
#include "text/code_pages.h"

namespace quipset::fortune {

// Why a tagline given as text was not made: kRefused when the text itself
// cannot be a tagline, kTrouble for anything else.
enum class Fault { kTrouble, kRefused };

struct Failure {
  Fault fault = Fault::kTrouble;
  std::string reason;  // for a message
};

// What a step of the layout gives: its value, or why it failed.
template <class T>
struct Made {
  Made(T v) : value(std::move(v)) {}          // NOLINT: a value is a success
  Made(Failure f) : failure(std::move(f)) {}  // NOLINT: so is a failure a failure

  bool ok() const { return !failure; }

  T value{};
  std::optional<Failure> failure;
};

// The most bytes of text one entry may take in its file: four for each
// byte of the largest record, more than any tagline's text takes (UTF-8
// takes at most three for a character code page 437 has).
inline constexpr std::size_t kMostEntryText = 4 * 65536;

struct FortuneOptions {
  std::string author{collection::kNoAuthor};  // the author line, already in code page 437
  bool keep_long = false;
  bool lines = false;                  // a tagline a line, not entries between "%" lines
  std::optional<text::Encoding> from;  // the files' encoding; none: guessed for each
};

struct FortuneFile {
  std::string name;  // as given; messages show it through printable_name()
  std::string bytes;
};

struct FortuneImport {
  std::string source;                 // author line and taglines, CR LF line ends
  std::vector<std::string> messages;  // for standard error, in order, each naming its file
  std::size_t taglines = 0;
  std::size_t skipped = 0;
};

FortuneImport import_fortunes(const std::vector<FortuneFile>& files, const FortuneOptions& options);

class FortuneReader;

// The same, a file at a time, each read from the file layer a piece at a
// time: what is held is the source made (or, with stream_to, a piece of
// it), not the files.
class FortuneImporter {
 public:
  explicit FortuneImporter(const FortuneOptions& options);
  ~FortuneImporter();
  FortuneImporter(const FortuneImporter&) = delete;
  FortuneImporter& operator=(const FortuneImporter&) = delete;

  void add(const FortuneFile& file);
  // Adds the fortune file at `path`; returns an errno value (EISDIR,
  // kNotRegularFile) when it cannot be read to its end.
  int add_file(platform::FileSystem& files, const std::string& path);
  // The same for a file opened already, named `path` in messages.
  int add_file(collection::FileBytes& file, const std::string& path);

  // From now on the source made goes to `sink` as it grows, in pieces of
  // whole entries, the author line with the first: what is held is a
  // piece of it, not the source. result().source keeps what is left.
  void stream_to(std::function<void(std::string_view)> sink) { sink_ = std::move(sink); }

  FortuneImport& result();

  // The size of a read of a file, and the least a piece handed to the
  // sink holds.
  static constexpr std::size_t kRead = 128 * 1024;

 private:
  // Hands the whole entries the source holds to the sink once they are a
  // piece's worth and one of them is a tagline.
  void drain();
  // The encoding a file is guessed to be in, from `piece`, which ends at
  // `offset` and holds its first byte that is not ASCII, on; `before` is
  // the byte before the piece.
  int weigh_rest(collection::FileBytes& file, std::optional<char> before, std::string_view piece,
                 std::uint64_t offset, text::Encoding& encoding);

  FortuneOptions options_;
  FortuneImport out_;
  std::unique_ptr<FortuneReader> reader_;
  std::function<void(std::string_view)> sink_;
  std::vector<std::uint8_t> buffer_;  // the piece of the file read last
};

// The record of one tagline given as text (add's words or standard input),
// laid out as an entry and checked as the converter and the boot screen
// would check it: its lines, each with a record's line prefix and end.
// `from` names the text in messages ("standard input"); `note` is told
// what is said of it that refuses nothing (that it was read as code page
// 437).
Made<std::string> tagline_record(std::string_view text, std::string_view from,
                                 std::optional<text::Encoding> encoding,
                                 const std::function<void(std::string_view)>& note);

// The text of one tagline from `in` to its end, refused as soon as it
// passes kMostEntryText bytes: what is held stays bounded, however much
// comes. `from` names it in messages.
Made<std::string> read_tagline_text(std::istream& in, std::string_view from);

// The author line for --author NAME (UTF-8): its code page 437 bytes, or
// why the converter would refuse it or it would not read as what was given.
Made<std::string> fortune_author(std::string_view name);

// True when `bytes` are a strfile index: its 24-byte header (version 1 or
// 2, big-endian) followed by exactly one offset per entry and one more.
bool is_strfile_index(std::string_view bytes);
// The same for a file of `size` bytes from its first bytes (8 are enough).
bool is_strfile_index(std::string_view head, std::uint64_t size);

}  // namespace quipset::fortune
