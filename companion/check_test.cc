/*
 * Pins down the places, wording and exit codes of the source check by running it on real files in
 * a temporary directory. A table of small sources drives check_source and compares the findings
 * one by one in order, and a sweep moves unusual bytes through every offset of short lines. The
 * other tests fix what happens past the tagline limit, with a .tag name, with several sources in
 * one run and with sources that cannot be read. Each test makes its own directory, so none depends
 * on another.
 */
#include "companion/check.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

// One source and what the check must make of it. The source is written byte for byte, so each case
// chooses its own line ends; an empty `findings` means that nothing at all may be reported.
struct CheckCase {
  const char* name;
  std::string source;
  // Each finding as LINE:COLUMN: error|warning: and the start of its text.
  std::vector<std::string> findings;
  // 0 without findings, 1 for warnings alone, 2 as soon as there is an error.
  int code;
};

class CheckSourceTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckSourceTest, ReportsEveryProblemWithItsPlace) {
  const CheckCase& c = GetParam();
  testsupport::TempDir dir;
  // A name that does not end in .TAG, so that the findings come from the contents alone.
  const std::string path = dir.file("QUOTES.TXT");
  testsupport::write_file(path, c.source);
  std::vector<std::string> findings;
  SourceCheck check =
      check_source(platform::posix_file_system(), path, [&](const SourceFinding& f) {
        findings.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) +
                           (f.error ? ": error: " : ": warning: ") + f.text);
      });
  // An ASSERT, because the loop below uses one index for both lists and would run past the shorter
  // one if the sizes differed.
  ASSERT_EQ(findings.size(), c.findings.size()) << ::testing::PrintToString(findings);
  // Comparing the start alone lets a case leave out wording it is not about. Order matters, as the
  // lists are compared place by place.
  for (std::size_t i = 0; i < findings.size(); ++i)
    EXPECT_TRUE(findings[i].starts_with(c.findings[i])) << findings[i];
  EXPECT_EQ(check.exit_code(), c.code);
}

// One character past the limits, 70 for a line and 40 for the author, so the errors fall on
// columns 71 and 41, the first character over.
const std::string kLong71(71, 'x');
const std::string kAuthor41(41, 'a');

// Columns count bytes from 1. In ALinesFindingsByColumn the author line is J, 30 letters and 0x01,
// 32 bytes: over the 27 the footer shows, hence 1:28, but within the 37 the file keeps. Its next
// line is a BEL, x, a tab, 70 letters and C3 A9, 75 bytes, hence the error at 2:71. With no
// separator before it, its BEL, tab and UTF-8 draw no warning; under a separator, in
// ATaglineLinesFindingsByColumn, the same bytes draw all three.
INSTANTIATE_TEST_SUITE_P(
    Sources, CheckSourceTest,
    ::testing::Values(
        CheckCase{
            "Clean", "Joe\r\n-----\r\nabc\r\n-----\r\n" + std::string(70, 'x') + "\r\n", {}, 0},
        CheckCase{
            "EveryErrorOfOneSourceAtOnce",
            kAuthor41 + "\r\n-----\r\nok\r\n" + kLong71 + "\r\nok\r\n" + kLong71 + "\r\n",
            {"1:41: error: the author line has 41 characters",
             "4:71: error: the line has 71 characters", "6:71: error: the line has 71 characters"},
            2},
        CheckCase{"AuthorSeparator",
                  "-----\r\n-----\r\nabc\r\n",
                  {"1:1: error: the author line is a separator"},
                  2},
        CheckCase{"SixHyphenAuthorIsAnAuthor", "------\r\n-----\r\nabc\r\n", {}, 0},
        CheckCase{
            "NoSeparator",
            "Joe\r\nabc\r\ndef\r\n",
            {"2:1: warning: lines before the first separator", "3:1: error: no tagline separator"},
            2},
        CheckCase{"OnlyAnAuthorLine", "Joe", {"1:1: error: no tagline separator"}, 2},
        CheckCase{"Empty", "", {"1:1: error: the file is empty"}, 2},
        CheckCase{"LongLineBeforeTheFirstSeparator",
                  "Joe\r\n" + kLong71 + "\r\n-----\r\n",
                  {"2:1: warning: lines before the first", "2:71: error: the line has 71"},
                  2},
        // The reader keeps 255 bytes of a line; the length is the whole line's.
        CheckCase{"LineOver255BytesCountedWhole",
                  "Joe\r\n-----\r\n" + std::string(300, 'y') + "\r\n",
                  {"3:71: error: the line has 300 characters;"},
                  2},
        CheckCase{"LineOf255BytesCountedWhole",
                  "Joe\r\n-----\r\n" + std::string(255, 'y') + "\r\nok\r\n",
                  {"3:71: error: the line has 255 characters;"},
                  2},
        CheckCase{"AuthorOver255BytesCountedWhole",
                  std::string(70000, 'a') + "\n-----\nok\n",
                  {"1:41: error: the author line has 70000 characters;"},
                  2},
        CheckCase{"NineLinesCountedAsDawnlitCounts",
                  "Joe\r\n-----\r\none\r\n-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"
                  "10\r\n",
                  {"13:1: warning: tagline 1 reaches 9 lines"},
                  1},
        CheckCase{"TabsAndControlBytes",
                  "Joe\r\n-----\r\nab\tc\x1B[2J\x7F\r\n",
                  {"3:3: warning: a tab shows as the glyph \xE2\x97\x8B (and 2 control bytes"},
                  1},
        // dawnlit writes a tagline's lines through its console, which
        // rings a BEL and draws nothing for it; the author's bytes go
        // straight into the text memory, where a BEL is the glyph â¢.
        CheckCase{"BelInATaglineRingsAndIsNotDrawn",
                  "Joe\r\n-----\r\nab\a\ac\r\n",
                  {"3:3: warning: a BEL (0x07) rings the bell when dawnlit shows the tagline, and "
                   "draws nothing (and 1 BEL more on this line)"},
                  1},
        CheckCase{"BelAndOtherControlBytesApart",
                  "Joe\r\n-----\r\n\aab\tc\a\x1B\r\n",
                  {"3:1: warning: a BEL (0x07) rings the bell when dawnlit shows the tagline, and "
                   "draws nothing (and 1 BEL more on this line)",
                   "3:4: warning: a tab shows as the glyph \xE2\x97\x8B (and 1 control byte more"},
                  1},
        // The findings of one line in the order of their columns, whatever
        // their kinds, the one of the source's end among them.
        CheckCase{"ALinesFindingsByColumn",
                  "J" + std::string(30, 'o') + "\x01\r\n\ax\t" + std::string(70, 'x') + "\xC3\xA9",
                  {"1:28: warning: the author line has 32 characters",
                   "1:32: warning: the control byte 0x01",
                   "2:1: warning: lines before the first separator",
                   "2:1: error: no tagline separator", "2:71: error: the line has 75 characters"},
                  2},
        CheckCase{"ATaglineLinesFindingsByColumn",
                  "Joe\r\n-----\r\n\ax\t" + std::string(70, 'x') + "\xC3\xA9\r\n",
                  {"3:1: warning: a BEL", "3:3: warning: a tab", "3:71: error: the line has 75",
                   "3:74: warning: the bytes C3 A9 are UTF-8"},
                  2},
        // An author line the footer or the file cuts.
        CheckCase{"AuthorCutInTheFooterAndTheFile",
                  "The Tagline Keeper of Old Stonebridge\r\n-----\r\nabc\r\n",
                  {"1:28: warning: the author line has 37 characters; the boot screen's footer "
                   "shows the first 27"},
                  1},
        CheckCase{"AuthorCutInTheFile",
                  "The Tagline Keeper of Old Stonebridge!!\r\n-----\r\nabc\r\n",
                  {"1:28: warning: the author line has 39 characters; the boot screen's footer",
                   "1:38: warning: the author line has 39 characters; the Quipset file keeps the "
                   "first 37"},
                  1},
        CheckCase{"ControlByteInTheAuthorLine",
                  "J\x07oe\r\n-----\r\nabc\r\n",
                  {"1:2: warning: the control byte 0x07 shows as the glyph \xE2\x80\xA2"},
                  1},
        CheckCase{"Utf8PointsToImport",
                  "Joe\r\n-----\r\nCaf\xC3\xA9 \xE2\x82\xAC\r\n",
                  {"3:4: warning: the bytes C3 A9 are UTF-8 for \"\xC3\xA9\" but show as 2 glyphs "
                   "(\xE2\x94\x9C\xE2\x8C\x90) (and 1 such sequence more on this line); if the "
                   "source is meant as UTF-8, turn it into code page 437 with quipset import"},
                  1},
        // Code page 437 letters that are no UTF-8 are what a source holds.
        CheckCase{"Cp437IsNoUtf8", "Joe\r\n-----\r\nCaf\x82 \xC0\xAF \xED\xA0\x80\r\n", {}, 0},
        CheckCase{"C1ControlInUtf8IsEscaped",
                  "Joe\r\n-----\r\nx\xC2\x9B"
                  "1m\r\n",
                  {"3:2: warning: the bytes C2 9B are UTF-8 for \"\\xC2\\x9B\""},
                  1},
        CheckCase{"TextAfterCtrlZIsNotRead", "Joe\r\n-----\r\nabc\r\n\x1A" + kLong71, {}, 0},
        CheckCase{"LoneLineFeedsEndLines",
                  "Joe\n-----\n" + kLong71 + "\n",
                  {"3:71: error: the line has 71"},
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// Putting the bytes at every offset of lines of 1 to 20 bytes covers the first place, the last and
// all between, so a scan that skips a position fails here.
TEST(CheckSourceTest, FindsAnUnusualByteAnywhereInALine) {
  testsupport::TempDir dir;
  const std::string path = dir.file("QUOTES.TXT");
  // Control bytes and UTF-8 are warned of; a byte of 0x80 or more that
  // starts no UTF-8 is a letter of code page 437, which needs no warning.
  const std::pair<std::string, bool> bytes[] = {{"\x01", true},  {"\x1F", true},
                                                {"\x7F", true},  {"\xC3\xA9", true},
                                                {"\x80", false}, {"\xFF", false}};
  for (const auto& [unusual, warned] : bytes) {
    for (std::size_t length = 1; length <= 20; ++length) {
      // The bound keeps C3 A9 whole: at length 1 the pair has no place and the body does not run.
      for (std::size_t at = 0; at + unusual.size() <= length; ++at) {
        std::string line(length, ' ');
        // i * 5 % 94 stays within 0 to 93, so each byte lies from '!' (0x21) to '~' (0x7E), plain
        // ASCII that draws no warning. Neighbours differ, since each step adds 5, so the line can
        // never start with five hyphens and become a separator.
        for (std::size_t i = 0; i < length; ++i) line[i] = static_cast<char>('!' + i * 5 % 94);
        // As many bytes go out as come in, so the line keeps its length.
        line.replace(at, unusual.size(), unusual);
        // The line stands under a separator, since a line before the first one would add a warning
        // of its own at column 1.
        testsupport::write_file(path, "Joe\r\n-----\r\n" + line + "\r\n");
        std::vector<std::size_t> columns;
        check_source(platform::posix_file_system(), path,
                     [&](const SourceFinding& f) { columns.push_back(f.column); });
        // `at` counts from 0 and columns from 1. Comparing the whole list also catches a second
        // finding on the line, and a warning for 0x80 or 0xFF, which must give none.
        EXPECT_EQ(columns, warned ? std::vector<std::size_t>{at + 1} : std::vector<std::size_t>{})
            << ::testing::PrintToString(line);
      }
    }
  }
}

// Past the 65535 taglines a Quipset file holds, every message and the
// summary still count the taglines as they stand, from 0 as dawnlit does.
TEST(RunCheckTest, TaglinesPastTheMostAreNumberedAndCountedAsTheyStand) {
  testsupport::TempDir dir;
  const std::string path = dir.file("MANY.TXT");
  std::string source = "Joe\n";
  // Each round adds two lines, a separator and its text, and the rounds make taglines 0 to 65535,
  // one more than a Quipset file holds.
  for (int i = 0; i < 65536; ++i) source += "-----\nx\n";
  source += "-----\n1\n2\n3\n4\n5\n6\n7\n8\n9\n";  // tagline 65536, the 65537th
  testsupport::write_file(path, source);
  std::ostringstream out, err;
  EXPECT_EQ(run_check({path}, out, err, platform::posix_file_system()), 2);
  const std::uint64_t separator = 2 + 2 * 65535;  // the line of the 65536th separator
  const std::uint64_t ninth = separator + 2 + 9;  // past its "x" and the next separator
  // The whole output is compared, so this also fixes that the limit is reported once: the last
  // separator is past it too, yet adds no second error. All 65537 taglines are counted in the
  // summary.
  EXPECT_EQ(out.str(),
            path + ":" + std::to_string(separator) +
                ":1: error: more than 65535 taglines: this separator starts tagline 65535\n" +
                path + ":" + std::to_string(ninth) +
                ":1: warning: tagline 65536 reaches 9 lines; dawnlit shows at most 8 and refuses "
                "it at boot\n" +
                path + ": 1 error, 1 warning, 65537 taglines; quillex refuses it\n");
  EXPECT_EQ(err.str(), "");
}

// The extension is in lower case, so the test of the name must ignore case. The contents break no
// rule, which leaves the name as the one source of a finding.
TEST(CheckSourceTest, AQuipsetFileNameIsAnError) {
  testsupport::TempDir dir;
  const std::string path = dir.file("quotes.tag");
  testsupport::write_file(path, "Joe\r\n-----\r\nabc\r\n");
  std::vector<std::string> texts;
  SourceCheck check = check_source(platform::posix_file_system(), path,
                                   [&](const SourceFinding& f) { texts.push_back(f.text); });
  // It has to stop here on another size, since texts[0] is read next.
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].starts_with("the name ends in .TAG")) << texts[0];
  EXPECT_EQ(check.exit_code(), 2);
}

// What one run leaves behind, with the two streams kept apart so that a test can tell findings
// from failures to read.
struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// The streams are new in each call, so a second run in one test does not see the text of the
// first.
CommandRun run_check_on(const std::vector<std::string>& paths) {
  std::ostringstream out, err;
  int code = run_check(paths, out, err, platform::posix_file_system());
  return {code, out.str(), err.str()};
}

TEST(RunCheckTest, FindingsInTheFormEditorsReadThenASummaryPerFile) {
  testsupport::TempDir dir;
  // The second name holds a real ESC byte, which must not reach the output as it stands.
  const std::string good = dir.file("good.txt"), bad = dir.file("bad\x1B.txt");
  testsupport::write_file(good, "Joe\r\n-----\r\nabc\r\n");
  testsupport::write_file(bad, "Joe\r\n-----\r\na\tb\r\n" + std::string(71, 'x') + "\r\n");
  CommandRun r = run_check_on({good, bad});
  // The name as it must be printed: the doubled backslash makes \x1B four plain characters,
  // expected in the findings and in the summary alike.
  const std::string shown = dir.file("bad\\x1B.txt");
  EXPECT_EQ(r.out, good + ": clean, 1 tagline\n" + shown +
                       ":3:2: warning: a tab shows as the glyph \xE2\x97\x8B\n" + shown +
                       ":4:71: error: the line has 71 characters; at most 70 are allowed\n" +
                       shown + ": 1 error, 1 warning, 1 tagline; quillex refuses it\n");
  EXPECT_EQ(r.err, "");
  // The worse of 0 for the first source and 2 for the second.
  EXPECT_EQ(r.code, 2);
}

TEST(RunCheckTest, WarningsOnlyGiveOneAndAnUnreadableSourceTwo) {
  testsupport::TempDir dir;
  const std::string warned = dir.file("warned.txt");
  testsupport::write_file(warned, "Joe\r\nbefore\r\n-----\r\nabc\r\n");
  CommandRun r = run_check_on({warned});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.ends_with(": 0 errors, 1 warning, 1 tagline; quillex converts it\n")) << r.out;

  // The first source alone gave 1, and the two that cannot be read raise it to 2. Both are named,
  // so a failed source does not stop the ones after it.
  r = run_check_on({warned, dir.file("missing.txt"), dir.path().string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quipset: " + dir.file("missing.txt") +
                       ": cannot read: No such file or directory\nquipset: " + dir.path().string() +
                       ": cannot read: Is a directory\n");
}

}  // namespace
}  // namespace quipset::companion
