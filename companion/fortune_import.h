// Turns fortune files (entries separated by a line holding only "%") into
// one tagline source in code page 437 that the converter always accepts.
//
// Each line is read as UTF-8, a byte that is not UTF-8 as Windows-1252
// (said once a file, at the first such byte; the five bytes it leaves out
// are control characters, as in Latin-1). It is
// then laid out as a terminal shows it: a backspace steps back one column
// and the character written last in a column is the one that stays (as
// `col -b` resolves "_\bx" and "x\bx"), a blank and a tab only move on (to
// the next multiple of 8 for a tab), other control characters are left out.
// Characters go through import's table (cp437_form). A line over 70 columns
// is wrapped at the last blank at or before column 70 and the rest carried
// with the line's leading blanks; a word of up to 70 columns that does not
// fit after its blanks gets a line with fewer, and a longer word is cut. A
// line that would start with "-----" gets a leading blank, so that it cannot
// read as a separator.
//
// Entries are left out, each with a message, when they keep 9 or more
// lines (unless keep_long), hold a character code page 437 lacks, or would
// not fit a record; past the 65535 taglines a Quipset file holds, one
// message a file says how many were left out. Empty entries (the one after
// a file's last "%") are dropped without a word. A strfile index (.dat)
// given by mistake is recognised by its header and skipped.
//
// With `lines`, the old tagline files: every line is a tagline of its own,
// laid out and wrapped as above, after the "... " or ".. " an offline
// reader wrote before it; blank lines make no tagline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "collection/source_rules.h"
#include "companion/outcome.h"
#include "console/files.h"

namespace quipset::companion {

struct FortuneOptions {
  std::string author{collection::kNoAuthor};  // the author line, already in code page 437
  bool keep_long = false;
  bool lines = false;  // a tagline a line, not entries between "%" lines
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
// time: what is held is the source made, not the files.
class FortuneImporter {
 public:
  explicit FortuneImporter(const FortuneOptions& options);
  ~FortuneImporter();
  FortuneImporter(const FortuneImporter&) = delete;
  FortuneImporter& operator=(const FortuneImporter&) = delete;

  void add(const FortuneFile& file);
  // Adds the fortune file at `path`; returns an errno value (EISDIR,
  // kNotRegularFile) when it cannot be read to its end.
  int add_file(console::FileSystem& files, const std::string& path);

  FortuneImport& result() { return out_; }

 private:
  FortuneOptions options_;
  FortuneImport out_;
  std::unique_ptr<FortuneReader> reader_;
};

// The author line for --author NAME (UTF-8): its code page 437 bytes, or
// why the converter would refuse it or it would not read as what was given.
Outcome<std::string> fortune_author(std::string_view name);

// True when `bytes` are a strfile index: its 24-byte header (version 1 or
// 2, big-endian) followed by exactly one offset per entry and one more.
bool is_strfile_index(std::string_view bytes);
// The same for a file of `size` bytes from its first bytes (8 are enough).
bool is_strfile_index(std::string_view head, std::uint64_t size);

}  // namespace quipset::companion
