/*
 * Checks the UTF-8 text of whole taglines and, apart from it, the splitting into lines. Both tests
 * run tables of cases, and each case is traced so that a failure names it.
 */
#include "collection/tagline_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quipset::collection {
namespace {

// Pads to 43 bytes with blanks, so the cases also test that decode_author drops them. A longer
// signature would be cut.
std::string field(std::string_view signature) {
  std::string bytes(signature);
  bytes.resize(43, ' ');
  return bytes;
}

TEST(TaglineText, LinesAreTheScreensGlyphsInUtf8AndTheAuthorFollows) {
  struct Case {
    const char* what;
    std::string record;
    std::string author_field;
    bool with_author;
    std::string text;
  };
  // In the glyph case 0x82 is one byte of code page 437 but becomes two in UTF-8, C3 A9, in the
  // line and in the author alike.
  const Case cases[] = {
      {"two lines", "  A journey\r\n  begins.\r\n", field(" \xFE Lao Tzu"), true,
       "A journey\nbegins.\n-- Lao Tzu\n"},
      {"a lone LF ends a line too", "  one\n  two\r\n", field(" \xFE Joe"), true,
       "one\ntwo\n-- Joe\n"},
      // Control bytes and the upper half are glyphs: ESC, BEL, 0x82.
      {"glyphs, never control bytes", "  \x1b[2J\a Caf\x82\r\n", field(" \xFE Jos\x82"), true,
       "\xE2\x86\x90[2J\xE2\x80\xA2 Caf\xC3\xA9\n-- Jos\xC3\xA9\n"},
      {"no author", "  x\r\n", field(" \xFE NONE"), true, "x\n"},
      {"an empty author", "  x\r\n", field(" \xFE "), true, "x\n"},
      {"author left out", "  x\r\n", field(" \xFE Joe"), false, "x\n"},
      {"bytes after the last line end are never shown", "  x\r\n  half", field(" \xFE Joe"), true,
       "x\n-- Joe\n"},
      {"an empty record", "", field(" \xFE Joe"), true, "-- Joe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tagline_utf8(c.record, c.author_field, c.with_author), c.text);
  }
}

TEST(DisplayedLines, SplitsAtEachLfAsTheDisplayerDraws) {
  struct Case {
    std::string record;
    std::vector<std::string> lines;
  };
  // "b\r\r\n" loses only the CR next to its LF, and the LF after it makes an empty line that still
  // counts.
  const Case cases[] = {
      {"", {}},
      {"  abc\r\n", {"  abc"}},
      {"  a\r\n  b\r\n", {"  a", "  b"}},
      {"a\nb\r\r\n\n", {"a", "b\r", ""}},
      {"  shown\r\n  never shown", {"  shown"}},
      {"no line end", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::vector<std::string> got;
    for (std::string_view line : DisplayedLines(c.record)) got.emplace_back(line);
    EXPECT_EQ(got, c.lines);
    // count() looks only for LFs and front() only at the first line, so both are held against the
    // full walk.
    EXPECT_EQ(DisplayedLines(c.record).count(), c.lines.size());
    EXPECT_EQ(DisplayedLines(c.record).front(), c.lines.empty() ? "" : c.lines.front());
  }
  EXPECT_EQ(line_text("  abc"), "abc");
  EXPECT_EQ(line_text(" abc"), " abc");
}

}  // namespace
}  // namespace quipset::collection
