// Gives a Quipset file's taglines back as a tagline source: the author line,
// then each tagline after a separator line, CR LF line ends, in code page
// 437. For every file the converter writes, converting the source again
// gives the same file byte for byte. What the file does not hold cannot come
// back: the lines before the first separator, blanks at the end of the
// author line, the banner texts (those are the converter's own).
//
// The text is written as the file is read, through one buffer, so a
// collection of any size takes the same memory; a file with a record
// outside it is refused before a line is written.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "collection/file_bytes.h"
#include "companion/commands.h"
#include "companion/outcome.h"

namespace quipset::companion {

enum class ExtractForm {
  kSource,        // the source's bytes as they are
  kSourceGlyphs,  // the source's lines as glyphs, for a terminal
  kUtf8,          // the source as UTF-8, for an editor (see utf8_source)
  kFortune,       // a fortune file (see fortune_text)
};

struct ExtractReport {
  // Why converting the source would not give this file back (a file the
  // converter did not write, or a damaged one), then for kUtf8 each byte
  // that would not come back; empty for the converter's.
  std::vector<std::string> warnings;
  std::optional<Failure> failure;  // before any text was written
};

// Writes the file's taglines to `out` in `form`.
ExtractReport extract_to(collection::ByteSource& bytes, ExtractForm form, std::ostream& out);

// The text of kUtf8 alone, for an editor, written to `out` as the file is
// read: nothing is kept of what would not come back, so that a file of any
// size and any bytes takes the same memory. Gives the author line written,
// or the failure before any text was written.
struct Utf8Text {
  std::string author;
  std::optional<Failure> failure;
};
Utf8Text extract_utf8_text(collection::ByteSource& bytes, std::ostream& out);

// The lines the text gives of `record` (a record's bytes after its mark),
// as views into it: its lines in the converter's form, else as the
// displayer shows them. True when they are in that form and import gives
// each of their bytes back from its glyph: the text then gives the record
// back as it is.
bool text_lines(std::string_view record, std::vector<std::string_view>& lines);

// The same, held in memory.
struct Extraction {
  std::string source;
  std::string author;                              // the author line
  std::vector<std::vector<std::string>> taglines;  // the lines of each
  std::vector<std::string> warnings;
  std::optional<Failure> failure;
};
Extraction extract_source(collection::ByteSource& bytes);

// The source as UTF-8 text, each byte its glyph, LF line ends, for an
// editor; import turns it back into the same source. `problems` names each
// byte that would not come back so (a blank for 0x00, a refused line end,
// ...), by its line and column in the text and its tagline.
struct Utf8Source {
  std::string text;
  std::vector<std::string> problems;
};
Utf8Source utf8_source(const Extraction& extraction);

// The collection as a fortune file: each tagline's lines as UTF-8 glyphs,
// the author as a last "-- NAME" line unless it is NONE, and a line
// holding only "%" after each. A line that is only "%" gets a leading
// blank, so that it does not end its entry.
std::string fortune_text(const Extraction& extraction);

// `quipset extract`, from its row of the command table.
ExitCode extract_command(CommandContext& cx, const Command& command, const Arguments& args);

}  // namespace quipset::companion
