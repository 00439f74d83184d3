/*
 * Checks what the fortune importer makes of given bytes by comparing the complete source text, and
 * in many tests the complete message list, with expected values, so an extra separator or a stray
 * message fails as surely as a wrong word. Two tables drive the layout cases, one for entries
 * between "%" lines and one for a tagline a line; both go through import_fortunes() and build
 * their expected source with source_of(). Separate tests cover limits, encodings, the author line,
 * strfile indexes and the single-tagline functions. The FortuneImporter tests at the end write
 * real files and take the result of import_fortunes() for the same bytes as the reference, so they
 * rest on the earlier tests for what that result ought to be.
 */
#include "fortune/fortune_import.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "fortune/import_table.h"
#include "platform/files.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::fortune {
namespace {

// The file is named "f", which is why the messages expected from it begin with "f:". The author
// stays at its default, matching the "NONE" line source_of() writes.
FortuneImport import_one(const std::string& bytes, bool keep_long = false) {
  FortuneOptions options;
  options.keep_long = keep_long;
  return import_fortunes({{"f", bytes}}, options);
}

// Builds the expected source: the default author line, then a separator before each tagline and
// none after the last. With no taglines it gives the author line alone; {{"a"}, {"b"}} gives NONE,
// -----, a, -----, b, each ended by CR LF.
std::string source_of(const std::vector<std::vector<std::string>>& taglines) {
  std::string source = "NONE\r\n";
  for (const auto& lines : taglines) {
    source += "-----\r\n";
    for (const std::string& line : lines) source += line + "\r\n";
  }
  return source;
}

// One row of the layout table. `name` becomes part of the gtest name, so it must be unique in the
// table and hold nothing but letters, digits and underscores.
struct LaidOut {
  const char* name;
  std::string fortune;
  // An empty string here is a blank line kept inside the tagline, as in {"body", "", "end"}.
  std::vector<std::string> lines;  // of the one tagline it gives
};

// gtest finds this by argument-dependent lookup when it describes a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const LaidOut& laid_out, std::ostream* out) { *out << laid_out.name; }

class FortuneLines : public ::testing::TestWithParam<LaidOut> {};

// Comparing the whole source also proves that the entry was not split in two or given a line too
// many; the count is checked apart because the importer keeps it in its own field.
TEST_P(FortuneLines, BecomeTheTaglineLines) {
  FortuneImport result = import_one(GetParam().fortune);
  EXPECT_EQ(result.source, source_of({GetParam().lines}));
  EXPECT_EQ(result.taglines, 1u);
}

// Exactly 60 columns, stopping inside "twelve" so that a case chooses where the word ends. With
// "ve" it is 62 columns, and " thirteen" would then end at column 71, one too many; after an
// indent of 2 the plain 60 columns reach the same 71. Changing its length shifts the break in the
// cases built on it.
const std::string kWords60 = "one two three four five six seven eight nine ten eleven twel";

// The widths are picked to fall right at the 70-column limit. For 30 blanks and a 50-letter word,
// 80 columns are too many, so the word keeps 70 - 50 = 20 blanks, while "tail" after it gets all
// 30 again. An indented "-----" word of 69 columns keeps one blank, which fills the line and also
// stops it reading as a separator. In "x\b_ a\b\b\bz" the z lands on column 0 over the underscore,
// giving "z a". When adding bytes as \x escapes, split the literal if a hex digit follows, since
// the escape would swallow it.
INSTANTIATE_TEST_SUITE_P(
    Entries, FortuneLines,
    ::testing::Values(
        LaidOut{"UnderlinedWord", "_\bb_\bo_\bl_\bd text\n", {"bold text"}},
        LaidOut{"BoldByOverstrike", "x\bxy\by\n", {"xy"}},
        LaidOut{"UnderscoresThenWord", "___\b\b\band\n", {"and"}},
        LaidOut{"LastWrittenStays", "x\b_ a\b\b\bz\n", {"z a"}},
        LaidOut{"BackspaceAtTheStart", "\b\bab\n", {"ab"}},
        // As `col -b`: a blank moves on over what is there.
        LaidOut{"BlankAfterBackspacesKeepsTheText", "Warning\b\b\b\b\b\b\b       \n", {"Warning"}},
        LaidOut{"BlankOverOneLetter", "ab\b c\n", {"abc"}},
        LaidOut{"TabsToEightColumns",
                "\t\t-- Author\nab\tc\n",
                {"                -- Author", "ab      c"}},
        // A tab at a stop moves on to the next; a backspace after tabs steps
        // back into the blanks they crossed.
        LaidOut{"TabAtAStopAndBackspaceAfterTabs",
                "12345678\tx\nab\t\bc\n",
                {"12345678        x", "ab     c"}},
        LaidOut{"OtherControlsLeftOut", "Ring\a\a the\x1b bell\x7f\n", {"Ring the bell"}},
        LaidOut{"TrailingBlanksAndCrLf", "text  \t \r\nnext\r\n", {"text", "next"}},
        LaidOut{"BlankLinesAroundTheEntryDropped", "\n\n  \nbody\n\nend\n\n", {"body", "", "end"}},
        LaidOut{"Utf8ThroughImportsTable",
                "Caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9Cq\xE2\x80\x9D\n",
                {"Caf\x82 -- \"q\""}},
        LaidOut{"Latin1WhereNotUtf8", "Caf\xE9 na\xEFve\n", {"Caf\x82 na\x8Bve"}},
        // Not the C1 controls Latin-1 has there, which would be left out.
        LaidOut{"Windows1252WhereNotUtf8",
                "Don\x92t \x93go\x94 \x96 now\x85 \x97 \x95\n",
                {"Don't \"go\" - now... -- \xF9"}},
        LaidOut{
            "BytesWindows1252LeavesOutAreControls", "a \x81 \x8D \x8F \x90 \x9D b\n", {"a      b"}},
        LaidOut{"SeparatorGetsABlank", "-----\n------ x\n----\n", {" -----", " ------ x", "----"}},
        LaidOut{"SeventyColumnsStay", std::string(70, 'a') + "\n", {std::string(70, 'a')}},
        LaidOut{"WrappedAtTheLastBlank",
                kWords60 + "ve thirteen fourteen\n",
                {kWords60 + "ve", "thirteen fourteen"}},
        LaidOut{"BlankAtColumnSeventyIsTheCut",
                std::string(69, 'a') + " bc\n",
                {std::string(69, 'a'), "bc"}},
        LaidOut{"BlankAtColumnSeventyOneIsNot",
                std::string(70, 'a') + " bc\n",
                {std::string(70, 'a'), "bc"}},
        LaidOut{"RestCarriesTheLeadingBlanks",
                "    " + kWords60 + " thirteen\n",
                {"    " + kWords60, "    thirteen"}},
        LaidOut{"LongWordCut",
                std::string(150, 'w') + "\n",
                {std::string(70, 'w'), std::string(70, 'w'), std::string(10, 'w')}},
        LaidOut{"LongWordCutAfterIndent",
                "   " + std::string(100, 'w') + " x\n",
                {"   " + std::string(67, 'w'), "   " + std::string(33, 'w') + " x"}},
        LaidOut{"IndentedWordGetsFewerBlanks",
                std::string(30, ' ') + std::string(50, 'w') + " tail\n",
                {std::string(20, ' ') + std::string(50, 'w'), std::string(30, ' ') + "tail"}},
        LaidOut{"CarriedWordGetsFewerBlanks",
                std::string(20, ' ') + "aaa " + std::string(60, 'w') + "\n",
                {std::string(20, ' ') + "aaa", std::string(10, ' ') + std::string(60, 'w')}},
        LaidOut{"IndentedWordOfSeventyColumnsGetsNone",
                "     " + std::string(70, 'w') + "\n",
                {std::string(70, 'w')}},
        LaidOut{"IndentedSeparatorWordKeepsOneBlank",
                "     -----" + std::string(64, 'x') + "\n",
                {" -----" + std::string(64, 'x')}},
        LaidOut{
            "DeepIndentStillEnds", std::string(90, ' ') + "x y\n", {std::string(40, ' ') + "x y"}},
        // A word that ends at column 70 stays on the line.
        LaidOut{"WordEndingAtColumnSeventyStays",
                "aaa " + std::string(66, 'b') + " c\n",
                {"aaa " + std::string(66, 'b'), "c"}},
        LaidOut{"WordEndingAtColumnSeventyStaysAfterBlanks",
                "   aaa " + std::string(63, 'b') + "  c\n",
                {"   aaa " + std::string(63, 'b'), "   c"}},
        // A line that must wrap takes its paragraph with it, so no word is
        // left alone on a line; lines that fit stay where they break.
        LaidOut{"ParagraphReflowed",
                "About the use of language: it is impossible to sharpen a pencil with a blunt\n"
                "ax.  It is equally vain to try to do it with ten blunt axes instead.\n"
                "\t\t-- Edsger Dijkstra\n",
                {"About the use of language: it is impossible to sharpen a pencil with a",
                 "blunt ax.  It is equally vain to try to do it with ten blunt axes", "instead.",
                 "                -- Edsger Dijkstra"}},
        LaidOut{"FirstLineIndentOfAParagraphKept",
                "\tAfter sifting through the overwritten remaining blocks of Luke's home\n"
                "directory, Luke sped away.\n",
                {"        After sifting through the overwritten remaining blocks of",
                 "Luke's home directory, Luke sped away."}},
        LaidOut{"IndentedParagraphKeepsItsIndent",
                "  " + kWords60 + " thirteen\n  fourteen\n",
                {"  " + kWords60, "  thirteen fourteen"}},
        LaidOut{"ParagraphsWhoseLinesFitStay",
                "Roses are red,\n  violets are blue;\nshort\nlines\n",
                {"Roses are red,", "  violets are blue;", "short", "lines"}},
        LaidOut{"BlankLineEndsTheParagraph",
                kWords60 + "ve thirteen\n\nfourteen\n",
                {kWords60 + "ve", "thirteen", "", "fourteen"}},
        LaidOut{"IndentedLineEndsTheParagraph",
                kWords60 + "ve thirteen\nfourteen\n    indented\nnext\n",
                {kWords60 + "ve", "thirteen fourteen", "    indented", "next"}},
        LaidOut{"ByteOrderMarkAtTheStartDropped", "\xEF\xBB\xBFhello\n", {"hello"}},
        LaidOut{"WrappedRestThatWouldBeASeparator",
                std::string(65, 'a') + " ----- x\n",
                {std::string(65, 'a'), " ----- x"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An entry is left out as soon as its text passes what a tagline holds,
// however long its lines: the next entry is read as ever.
TEST(FortuneImport, EntryPastWhatATaglineHoldsLeftOutThere) {
  // Both modes must recover at the next entry. The long line is 262145 bytes, one past the limit,
  // and keep_long is on so that the nine-line rule cannot be what refuses it.
  for (const bool lines : {false, true}) {
    SCOPED_TRACE(lines);
    FortuneOptions options;
    options.lines = lines;
    options.keep_long = true;
    const std::string file = "ok\n" + std::string(lines ? "" : "%\n") +
                             std::string(kMostEntryText + 1, 'w') + "\n" +
                             std::string(lines ? "" : "%\n") + "next\n";
    FortuneImport result = import_fortunes({{"f", file}}, options);
    EXPECT_EQ(result.source, source_of({{"ok"}, {"next"}}));
    // The refusal and the closing count for the file, nothing else: the long line must not be
    // reported again as the rest of it is read.
    ASSERT_EQ(result.messages.size(), 2u);
    EXPECT_EQ(result.messages[0], "f:" + std::string(lines ? "2" : "3") +
                                      ": skipped: more than 262144 bytes of text, more than a "
                                      "tagline holds");
  }
  // Many short lines count as much as one long one.
  std::string many;
  while (many.size() <= kMostEntryText) many += "y\n";
  // `many` grows two bytes at a time, so it stops at 262146 bytes, the first even size past
  // 262144.
  FortuneImport result = import_fortunes({{"f", many + "%\nlast\n"}}, {});
  EXPECT_EQ(result.source, source_of({{"last"}}));
}

// The same kind of byte is treated in three ways: refused under a named UTF-8, guessed with a note
// when no encoding is named, and read silently when code page 437 is named.
TEST(FortuneImport, FromNamesTheEncodingElseItIsGuessedAndSaid) {
  FortuneOptions utf8;
  utf8.from = text::Encoding::kUtf8;
  // A named encoding turns the guessing off: the lone 0xE9 costs its entry instead of being read
  // as Windows-1252, and the entry after it is still imported.
  FortuneImport strict = import_fortunes({{"f", "caf\xE9\n%\nok\n"}}, utf8);
  EXPECT_EQ(strict.source, source_of({{"ok"}}));
  EXPECT_EQ(strict.messages[0], "f:1: skipped: byte 0xE9 is not UTF-8");

  // 0x82, 0x81 and 0x94 are é, ü and ö in code page 437, so the text reads as words there and its
  // bytes come out unchanged. The note appears once for the three bytes, ahead of the file's
  // count.
  FortuneImport guessed = import_fortunes({{"f", "Caf\x82 f\x81r K\x94ln\n"}}, {});
  EXPECT_EQ(guessed.source, source_of({{"Caf\x82 f\x81r K\x94ln"}}));
  EXPECT_EQ(guessed.messages, (std::vector<std::string>{"f: " + std::string(kCp437Note),
                                                        "f: 1 imported, 0 skipped"}));

  FortuneOptions cp437;
  cp437.from = text::Encoding::kCp437;
  EXPECT_EQ(import_fortunes({{"f", "Caf\x82\n"}}, cp437).messages,
            (std::vector<std::string>{"f: 1 imported, 0 skipped"}));
}

// add's text: laid out as an entry, a byte-order mark dropped as import
// drops it, and read from a stream no further than a tagline can take.
TEST(TaglineRecord, MadeAsAnEntryIsLaidOut) {
  // Collects what is said through the callback, which is for remarks that refuse nothing; refusals
  // come back in the result instead.
  std::vector<std::string> notes;
  auto note = [&](std::string_view said) { notes.emplace_back(said); };
  // The two leading blanks are a record's line prefix, which the source made by import_fortunes()
  // does not have.
  EXPECT_EQ(tagline_record("\xEF\xBB\xBFhello\n", "standard input", std::nullopt, note).value,
            "  hello\r\n");
  EXPECT_EQ(tagline_record("Caf\x82", "standard input", std::nullopt, note).value, "  Caf\x82\r\n");
  // One note after two calls shows that dropping the byte-order mark is not reported. The check
  // stands before the third call, so it covers just the first two.
  EXPECT_EQ(notes, (std::vector<std::string>{"standard input: " + std::string(kCp437Note)}));
  // A refusal here says "not added" where import says "skipped", and still gives the line, 1,
  // inside the text.
  EXPECT_EQ(tagline_record("Caf\x82", "x", text::Encoding::kUtf8, note).failure->reason,
            "x:1: not added: byte 0x82 is not UTF-8");

  // The text comes back with its line end; laying it out is left to tagline_record().
  std::istringstream small("a few words\n");
  EXPECT_EQ(read_tagline_text(small, "standard input").value, "a few words\n");
  std::istringstream large(std::string(kMostEntryText + 1, 'a'));
  Made<std::string> refused = read_tagline_text(large, "standard input");
  // Ends the test on an unexpected success, because the next check dereferences `failure`, which
  // is empty then.
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.failure->reason,
            "standard input: not added: more than 262144 bytes of text, more than a tagline "
            "holds");
}

TEST(FortuneImport, EntriesInOrderAcrossFiles) {
  // File b begins with "%" and ends with two of them, so it has empty entries on both sides of
  // "three". They count neither as imported nor as skipped, and the taglines follow the order of
  // the files.
  FortuneImport result =
      import_fortunes({{"a", "one\n%\ntwo\n%\n"}, {"b", "%\nthree\n%\n%\n"}}, FortuneOptions{});
  EXPECT_EQ(result.source, source_of({{"one"}, {"two"}, {"three"}}));
  EXPECT_EQ(result.messages,
            (std::vector<std::string>{"a: 2 imported, 0 skipped", "b: 1 imported, 0 skipped"}));
}

TEST(FortuneImport, LongEntriesSkippedUnlessKept) {
  // The third entry is eight lines in the file but nine once laid out: its first line is 77
  // columns and wraps into two, and seven more follow. Their leading blank keeps them out of the
  // paragraph that wraps; without it they would be joined to its rest and the entry would be short
  // enough to keep.
  std::string nine = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  std::string fortune =
      "short\n%\n" + nine + "%\n" + std::string(75, 'x') + " y\n 2\n 3\n 4\n 5\n 6\n 7\n 8\n";
  FortuneImport dropped = import_one(fortune);
  EXPECT_EQ(dropped.source, source_of({{"short"}}));
  EXPECT_EQ(dropped.skipped, 2u);
  EXPECT_EQ(dropped.messages, (std::vector<std::string>{
                                  "f:3: skipped: 9 lines, more than the 8 the boot screen shows",
                                  "f:13: skipped: 9 lines, more than the 8 the boot screen shows",
                                  "f: 1 imported, 2 skipped"}));
  // The same bytes with keep_long give all three taglines, so length was the sole reason for
  // leaving two out.
  FortuneImport kept = import_one(fortune, true);
  EXPECT_EQ(kept.taglines, 3u);
  EXPECT_EQ(kept.skipped, 0u);
}

TEST(FortuneImport, EntryTooBigForARecordSkippedEvenWhenKept) {
  // A record line costs its 70 characters, a two-byte prefix and CR LF, 74 bytes, hence 74000 for
  // 1000 lines. The text itself is 71000 bytes, well below kMostEntryText, so it is the record's
  // limit that refuses it; keep_long does not lift that.
  std::string huge;
  for (int i = 0; i < 1000; ++i) huge += std::string(70, 'x') + "\n";
  FortuneImport result = import_one("ok\n%\n" + huge, true);
  EXPECT_EQ(result.taglines, 1u);
  ASSERT_FALSE(result.messages.empty());
  EXPECT_EQ(result.messages[0], "f:3: skipped: its record would hold 74000 bytes, more than 65535");
}

// Past the limit every entry is left out, and each file says once how many.
TEST(FortuneImport, EntriesPastTheMostTaglinesCountedInOneMessageAFile) {
  std::string many;
  for (int i = 0; i < 65535 + 3; ++i) many += "x\n%\n";
  const std::string nine = "1\n2\n3\n4\n5\n6\n7\n8\n9\n";
  FortuneImport result = import_fortunes(
      {{"a", many}, {"b", "\n\xE2\x98\x83\n%\n" + nine + "%\n%\n"}}, FortuneOptions{});
  EXPECT_EQ(result.taglines, 65535u);
  EXPECT_EQ(result.skipped, 5u);
  EXPECT_EQ(
      result.messages,
      (std::vector<std::string>{
          "a:131071: skipped: 3 entries from here on, past the 65535 taglines a Quipset file "
          "holds",
          "a: 65535 imported, 3 skipped",
          "b:2: skipped: 2 entries from here on, past the 65535 taglines a Quipset file holds",
          "b: 0 imported, 2 skipped"}));
}

TEST(FortuneImport, CharacterWithoutCodePage437FormSkipsItsEntry) {
  FortuneImport result = import_one("fine\n%\nfirst\nA snowman \xE2\x98\x83\nlast\n%\nok\n");
  EXPECT_EQ(result.source, source_of({{"fine"}, {"ok"}}));
  EXPECT_EQ(result.messages, (std::vector<std::string>{
                                 "f:4: skipped: U+2603 '\xE2\x98\x83' has no code page 437 form",
                                 "f: 2 imported, 1 skipped"}));
}

// An entry left out while a paragraph of it must wrap takes that with it:
// the next entry's lines that fit stay as they are.
TEST(FortuneImport, EntryLeftOutInAParagraphThatWrapsLeavesTheNextAsItIs) {
  // 80 columns, so the paragraph has to wrap before the refusing line is reached.
  const std::string wrapping = kWords60 + "ve thirteen fourteen\n";
  // Two different ways out of an entry: a character without a form, and the size limit. The run of
  // w's is exactly kMostEntryText bytes and passes the limit only together with the line before
  // it.
  for (const std::string& refused :
       {std::string("A snowman \xE2\x98\x83\n"), std::string(kMostEntryText, 'w') + "\n"}) {
    FortuneImport result = import_one(wrapping + refused + "%\nshort one\nshort two\n");
    // If the need to wrap outlived the refused entry, these two lines would be joined into "short
    // one short two".
    EXPECT_EQ(result.source, source_of({{"short one", "short two"}}));
    EXPECT_EQ(result.skipped, 1u);
  }
}

TEST(FortuneImport, GlyphOfALineEndSkipsItsEntry) {
  // Unlike the snowman, this character does have a code page 437 byte, but lines in the source end
  // with CR LF, so writing that byte would break the line. The message therefore gives another
  // reason.
  FortuneImport result = import_one("a \xE2\x99\xAA b\n");  // ♪ is the byte CR
  EXPECT_EQ(result.taglines, 0u);
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_EQ(result.messages[0],
            "f:1: skipped: U+266A '\xE2\x99\xAA' is the code page 437 byte of a line end, which "
            "no tagline line can hold");
}

TEST(FortuneImport, CountsAndWindows1252SaidOncePerFile) {
  // The warning's 3:3 is line and column of the first byte that is not UTF-8, the 0xEF in
  // "na\xEFve"; the 0xE9 further on adds no second warning. The two \a are counted over the whole
  // file, though they stand in different entries.
  FortuneImport result = import_one("x\bx\a\n%\nna\xEFve\n%\ncaf\xE9\a\n");
  EXPECT_EQ(result.messages,
            (std::vector<std::string>{"f:3:3: warning: bytes that are not UTF-8 read as "
                                      "Windows-1252",
                                      "f: 3 imported, 0 skipped; 1 backspace overstrike resolved, "
                                      "2 control characters left out"}));
}

// The old tagline files: a tagline a line, each through the same layout
// and wrapping as a fortune entry.
struct LineForm {
  const char* name;
  std::string file;
  // The outer list holds the taglines, each inner list the lines of one, so a wrapped line shows
  // as one inner list with two strings.
  std::vector<std::vector<std::string>> taglines;
};

void PrintTo(const LineForm& form, std::ostream* out) { *out << form.name; }

class TaglineLines : public ::testing::TestWithParam<LineForm> {};

// Uses the same source_of() as the entry table, because the source has one form whichever way the
// file was split.
TEST_P(TaglineLines, EachLineIsATagline) {
  FortuneOptions options;
  options.lines = true;
  FortuneImport result = import_fortunes({{"t", GetParam().file}}, options);
  EXPECT_EQ(result.source, source_of(GetParam().taglines));
  EXPECT_EQ(result.taglines, GetParam().taglines.size());
}

// The leader comes off before the other rules apply. "... -----" therefore becomes "-----" and
// then gets its protecting blank, and "... " with nothing after it is a blank line, which makes no
// tagline. A last line without a line end still counts, as "third" shows.
INSTANTIATE_TEST_SUITE_P(
    Lines, TaglineLines,
    ::testing::Values(
        LineForm{"OneALine", "first\nsecond\r\nthird", {{"first"}, {"second"}, {"third"}}},
        LineForm{"ThreeDotsAndABlankTakenOff", "... Taglines!\n", {{"Taglines!"}}},
        LineForm{"TwoDotsAndABlankTakenOff", ".. Short lead\n", {{"Short lead"}}},
        LineForm{"OnlyTheFirstLeader", "... ... twice\n", {{"... twice"}}},
        LineForm{"DotsWithoutABlankStay",
                 "...and so on\n..x\n. one dot\n.... four\n",
                 {{"...and so on"}, {"..x"}, {". one dot"}, {".... four"}}},
        LineForm{"LeaderNotAtTheStartStays", " ... indented\n", {{" ... indented"}}},
        LineForm{"BlankLinesSkipped", "\n  \t \na\r\n\r\n... \n.. \nb\n", {{"a"}, {"b"}}},
        LineForm{"PercentIsText", "100%\n%\n", {{"100%"}, {"%"}}},
        LineForm{"SeparatorGetsABlank", "... -----\n", {{" -----"}}},
        LineForm{"LongLineWrappedAsAFortuneLine",
                 "... " + kWords60 + "ve thirteen fourteen\n",
                 {{kWords60 + "ve", "thirteen fourteen"}}},
        LineForm{"OverstrikesTabsAndControls", "x\bx\ty\a\n", {{"x       y"}}},
        LineForm{"Windows1252", "... Don\x92t panic\n", {{"Don't panic"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TaglineLines, LongOnesLeftOutAndWarningsPlacedInTheFile) {
  FortuneOptions options;
  options.lines = true;
  // 630 letters make exactly nine lines of 70 once the leader is off, one more than the boot
  // screen shows.
  const std::string long_line = "... " + std::string(9 * 70, 'w') + "\n";
  FortuneImport result = import_fortunes(
      {{"t", "fine\n" + long_line + "\xE2\x98\x83\n... caf\xE9\n"}, {"u", "\n"}}, options);
  EXPECT_EQ(result.source, source_of({{"fine"}, {"caf\x82"}}));
  // Column 8 in "t:4:8" counts the four characters of the leader, then c, a, f: positions refer to
  // the file as it stands, not to the text after the leader is removed.
  EXPECT_EQ(result.messages,
            (std::vector<std::string>{
                "t:2: skipped: 9 lines, more than the 8 the boot screen shows",
                "t:3: skipped: U+2603 '\xE2\x98\x83' has no code page 437 form",
                "t:4:8: warning: bytes that are not UTF-8 read as Windows-1252",
                "t: 2 imported, 2 skipped", "u: 0 imported, 0 skipped (no entries)"}));
  // The line refused above is now kept, and as one tagline of nine lines, not nine taglines.
  options.keep_long = true;
  EXPECT_EQ(import_fortunes({{"t", long_line}}, options).taglines, 1u);
  // A strfile index is a fortune file's; as lines it is only bytes.
  EXPECT_EQ(import_fortunes({{"t.dat", std::string("\0\0\0\2\0\0\0\0", 8) + std::string(24, 'x')}},
                            options)
                .messages.back(),
            "t.dat: 1 imported, 0 skipped; 0 backspace overstrikes resolved, 8 control characters "
            "left out");
}

TEST(FortuneImport, FileWithNoEntries) {
  // No bytes at all, separators alone, and blanks alone. The author line is still written, and
  // nothing counts as skipped.
  for (std::string bytes : {"", "%\n%\n", "\n \t\n"}) {
    FortuneImport result = import_one(bytes);
    EXPECT_EQ(result.taglines, 0u);
    EXPECT_EQ(result.source, "NONE\r\n");
    ASSERT_FALSE(result.messages.empty());
    EXPECT_EQ(result.messages.back(), "f: 0 imported, 0 skipped (no entries)")
        << ::testing::PrintToString(bytes);
  }
}

// Builds an index in memory: six four-byte fields make the 24-byte header, then come the offsets.
// For 3 entries that is 24 + 4 * 4 = 40 bytes.
std::string strfile_index(std::uint32_t version, std::uint32_t entries) {
  std::string bytes;
  auto put = [&](std::uint32_t v) {
    // Highest byte first, so 431 is written as 00 00 01 AF on a host of either byte order. `shift`
    // has to be signed: it ends the loop by going below zero.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(v >> shift);
  };
  put(version);
  put(entries);
  put(80);
  put(3);
  put(0);
  // The length is given so that the three NULs are kept; without them the header would be short
  // and the offsets misplaced.
  bytes += std::string("%\0\0\0", 4);
  // Runs up to and including `entries`, since an index holds one offset more than it has entries.
  for (std::uint32_t i = 0; i <= entries; ++i) put(i * 10);
  return bytes;
}

TEST(FortuneImport, StrfileIndexRecognisedAndSkipped) {
  EXPECT_TRUE(is_strfile_index(strfile_index(2, 431)));
  EXPECT_TRUE(is_strfile_index(strfile_index(1, 0)));
  EXPECT_FALSE(is_strfile_index(strfile_index(3, 5)));
  // Losing the first byte moves the fields along, so the version reads as 0x200, and the size no
  // longer fits the entry count either.
  EXPECT_FALSE(is_strfile_index(strfile_index(2, 5).substr(1)));
  EXPECT_FALSE(is_strfile_index("\0\0\0\2 some text that is not an index at all"));

  // The index comes first to show that skipping it does not stop the import: the text file after
  // it is read as usual.
  FortuneImport result =
      import_fortunes({{"art.dat", strfile_index(2, 3)}, {"art", "a\n%\n"}}, FortuneOptions{});
  EXPECT_EQ(result.source, source_of({{"a"}}));
  EXPECT_EQ(result.messages[0],
            "art.dat: skipped: a strfile index (.dat), not a fortune file; give the text file "
            "beside it");
}

TEST(FortuneImport, FileNamesPrintable) {
  // The name holds an escape sequence and a bell. Messages go to a terminal, so such bytes are
  // spelled out as \x1B and \x07 instead of being sent.
  FortuneImport result = import_fortunes({{"evil\x1b]0;x\a", "a\n"}}, FortuneOptions{});
  EXPECT_EQ(result.messages.back(), "evil\\x1B]0;x\\x07: 1 imported, 0 skipped");
}

TEST(FortuneImport, AuthorLine) {
  struct Case {
    std::string name;
    std::string bytes;  // empty when refused
  };
  // The limit of 40 counts characters. The refused names are the one past it, an empty one, two
  // that start with "-----" and would read as a separator, two with control characters, and one
  // with a character code page 437 lacks.
  const Case cases[] = {
      {"Jos\xC3\xA9", "Jos\x82"}, {"NONE", "NONE"}, {std::string(40, 'a'), std::string(40, 'a')},
      {std::string(41, 'a'), ""}, {"", ""},         {"-----", ""},
      {"------ x", ""},           {"a\nb", ""},     {"tab\there", ""},
      {"\xE2\x98\x83", ""},
  };
  for (const Case& c : cases) {
    Made<std::string> author = fortune_author(c.name);
    // `value` is a default, empty string after a failure, so an empty `bytes` matches a refused
    // name and the next check makes sure it really was refused.
    EXPECT_EQ(author.value, c.bytes) << c.name;
    EXPECT_EQ(author.ok(), !c.bytes.empty())
        << c.name << ": " << (author.ok() ? "" : author.failure->reason);
  }
  EXPECT_EQ(fortune_author(std::string(41, 'a')).failure->reason,
            "the author is 41 characters long; the converter takes at most 40");

  FortuneOptions options;
  // Already in code page 437, as FortuneOptions wants it, so it is written as it stands;
  // converting from UTF-8 is the task of fortune_author().
  options.author = "Jos\x82";
  EXPECT_EQ(import_fortunes({{"f", "a\n"}}, options).source, "Jos\x82\r\n-----\r\na\r\n");
}

// An entry's last line "-- " and the author, as extract --fortune signs
// each entry, is the author's: left out of the tagline. Another name, or
// the line anywhere else, is the tagline's.
TEST(FortuneImport, LastLineNamingTheAuthorIsLeftOut) {
  // `author` is in code page 437 while `entry` is UTF-8, so the two match only after the entry has
  // been converted. `tagline` is everything expected after the first separator; in the `lines` row
  // it therefore contains a second one.
  struct Case {
    const char* author;
    bool lines;
    std::string entry;
    std::string tagline;
  };
  // clang-format off
  const Case cases[] = {
      {"Jos\x82", false, "a\n-- Jos\xC3\xA9\n",        "a\r\n"},
      {"Jos\x82", false, "a\n\n\t-- Jos\xC3\xA9  \n\n",  "a\r\n"},
      {"Jos\x82", false, "a\n      -- Jos\xC3\xA9\n",  "a\r\n"},
      {"Jos\x82", false, "a\n-- Bob\n",               "a\r\n-- Bob\r\n"},
      {"Jos\x82", false, "-- Jos\xC3\xA9\n",           ""},
      {"Jos\x82", false, "-- Jos\xC3\xA9\nb\n",        "-- Jos\x82\r\nb\r\n"},
      {"Jos\x82", false, "a\n--Jos\xC3\xA9\n",         "a\r\n--Jos\x82\r\n"},
      {"NONE",    false, "a\n-- NONE\n",              "a\r\n-- NONE\r\n"},
      {"Jos\x82", true,  "a\n-- Jos\xC3\xA9\n",        "a\r\n-----\r\n-- Jos\x82\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    FortuneOptions options;
    options.author = c.author;
    options.lines = c.lines;
    // In entry mode the entry is closed with "%"; in line mode that would be a tagline of its own.
    EXPECT_EQ(import_fortunes({{"f", c.lines ? c.entry : c.entry + "%\n"}}, options).source,
              std::string(c.author) + "\r\n-----\r\n" + c.tagline);
  }
}

// Read from the file layer a piece at a time, files give what their bytes
// give at once: lines, CR LF pairs and characters across the pieces, a
// line longer than a piece, a strfile index known by its head and size.
TEST(FortuneImporter, FilesReadInPiecesGiveWhatTheirBytesGive) {
  testsupport::TempDir dir;
  std::string text;
  const char* lines[] = {"caf\xC3\xA9 au lait", "x\bx_\bu", "%",
                         "\t-- Someone",        "%",        "\xE2\x80\x94"};
  // Grows to just over 200 KiB, more than one read of kRead (128 KiB), so the text has to be
  // carried across a piece boundary. A round of the six lines is 43 bytes and gives two entries.
  for (std::size_t i = 0; text.size() < 200 * 1024; ++i) {
    text += lines[i % std::size(lines)];
    text += i % 3 == 0 ? "\r\n" : "\n";
    if (i == 5000) text += std::string(70 * 1024, 'w') + "\n";
  }
  text += "last line, no line end";
  const std::string path = dir.file("many"), index = dir.file("many.dat");
  testsupport::write_file(path, text);
  // A version 2 index with one entry: 8 + 16 bytes of header and two four-byte offsets, 32 in all.
  // Recognition needs the head and the size, so the offsets may hold anything.
  std::string dat =
      std::string("\0\0\0\2\0\0\0\1", 8) + std::string(16, '\0') + std::string(8, 'x');
  testsupport::write_file(index, dat);

  // One importer takes all the files, because import_fortunes() below gets them in one call and
  // the two results must add up alike.
  FortuneImporter importer(FortuneOptions{});
  EXPECT_EQ(importer.add_file(platform::posix_file_system(), path), 0);
  EXPECT_EQ(importer.add_file(platform::posix_file_system(), index), 0);
  // A file that cannot be opened is reported through the return value alone; the comparison of
  // messages below would fail if it left one.
  EXPECT_EQ(importer.add_file(platform::posix_file_system(), dir.file("missing")), ENOENT);
  // The files are named by their paths here, since add_file() puts the path in its messages.
  FortuneImport whole = import_fortunes({{path, text}, {index, dat}}, FortuneOptions{});
  EXPECT_EQ(importer.result().source, whole.source);
  EXPECT_EQ(importer.result().messages, whole.messages);
  EXPECT_EQ(importer.result().taglines, whole.taglines);
  // Guards against the comparisons passing because both sides are nearly empty.
  EXPECT_GT(whole.taglines, 1000u);
  EXPECT_EQ(whole.messages.back().find(index + ": skipped: a strfile index"), 0u);
}

// A file read from the file layer is weighed for its encoding from its
// first byte that is not ASCII on, wherever that stands, and gives what
// its bytes give at once: here the one such byte is code page 437's é
// after a letter, at the start of a piece in a line begun in the piece
// before, inside a later line, or in the last line, which has no line end.
TEST(FortuneImporter, EncodingWeighedFromTheFirstByteThatIsNotAscii) {
  testsupport::TempDir dir;
  // The nine-line entry at the top is refused, which gives a message from before the telling byte
  // is reached; the checks at the end use it to fix the order. The filler then brings the size to
  // between 100 and 92 bytes short of a piece.
  std::string start = "1\n2\n3\n4\n5\n6\n7\n8\n9\n%\n";
  while (start.size() < FortuneImporter::kRead - 100) start += "filler\n%\n";
  // The x's fill up to three bytes before the end of the piece and "Caf" takes those, so 0x82 is
  // the first byte of the second piece while its line began in the first. The subtraction cannot
  // wrap, as `start` is at least 92 bytes short of kRead.
  const std::string across =
      start + std::string(FortuneImporter::kRead - 3 - start.size(), 'x') + "Caf\x82 au lait\n%\n";
  // The second and third texts end within the first piece: one has the byte after a tab in a later
  // line, the other in a last line with no line end.
  for (const std::string& text :
       {across + "last\n", start + "%\nin\tCaf\x82\n%\n", start + "%\nCaf\x82"}) {
    const std::string path = dir.file("late");
    testsupport::write_file(path, text);
    // A new importer for each text, as the same path is written anew and counts from an earlier
    // round would spoil the comparison.
    FortuneImporter importer(FortuneOptions{});
    EXPECT_EQ(importer.add_file(platform::posix_file_system(), path), 0);
    const FortuneImport whole = import_fortunes({{path, text}}, FortuneOptions{});
    EXPECT_EQ(importer.result().source, whole.source);
    EXPECT_EQ(importer.result().messages, whole.messages);
    ASSERT_GE(whole.messages.size(), 2u);
    EXPECT_EQ(whole.messages[0], path + ": " + std::string(kCp437Note));
    EXPECT_EQ(whole.messages[1],
              path + ":1: skipped: 9 lines, more than the 8 the boot screen shows");
  }
}

}  // namespace
}  // namespace quipset::fortune
