/*
 * Runs the quipset tool inside the test process through run_quipset, catching standard output and
 * standard error in strings and comparing them, with the exit code and the files left on disk,
 * against exact expectations. The fixture writes one small collection into a temporary directory,
 * and its helper drives the real POSIX file system over it. Command lines that need no collection
 * call run_quipset directly. The signal cases put a forwarding file system in between, which
 * raises a signal in the middle of a write, and then look at what stayed in the directory.
 */
#include "companion/run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/replacement_file.h"
#include "platform/signals.h"
#include "platform/version.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using testsupport::record_text;

// What one run gave back. The two streams are kept apart, since many cases turn on which of them a
// message went to, or on one of them staying empty.
struct Outcome {
  // The exit code: 0 for success, 1 for such results as a damaged file under verify, a refused
  // import or a grep without a match, 2 for a usage error or a file that cannot be opened.
  int code;
  std::string out;
  std::string err;
};

// Gives each test a fresh directory holding JOE.TAG, so a test may change or replace the
// collection without touching another's. Expected texts below depend on the four taglines written
// here; a change to them moves lengths, numbers and match counts in many cases.
class QuipsetRun : public ::testing::Test {
 protected:
  // Both members are initialised by the time this body runs, so tag_ already names a path in an
  // existing directory. The taglines are numbered from 0: one line, two lines, no lines, one line.
  QuipsetRun() {
    // Tagline 1 holds code page 437 letters, an ESC and a '%'; tagline 2 is empty.
    testsupport::write_file(
        tag_, testsupport::quipset_file(
                  " \xFE Joe", {record_text({"abc"}), record_text({"Caf\x82 \x1B[2J", "100%"}), "",
                                record_text({"last"})}));
  }

  // Uses the overload that takes the process's environment and the system's random source. A pick
  // among several taglines therefore has no fixed answer, and a case that compares its text must
  // first narrow the choice to one tagline.
  Outcome run(std::vector<std::string> args, bool terminal = false) {
    // New streams for each run, so nothing written by an earlier command in the same test leaks
    // into the comparison.
    std::ostringstream out, err;
    int code = run_quipset(args, out, err, platform::posix_file_system(), terminal);
    return {code, out.str(), err.str()};
  }

  // Must stay declared before tag_: members are initialised in the order of declaration, and tag_
  // asks this directory for its path.
  testsupport::TempDir dir_;
  std::string tag_ = dir_.file("JOE.TAG");
};

TEST_F(QuipsetRun, ListGivesNumberLengthLinesAndFirstLine) {
  Outcome r = run({"list", tag_});
  EXPECT_EQ(r.code, 0);
  // The length is that of the stored record, not of the text shown. "abc" is 3 bytes, two leading
  // blanks and two for the line end, so 7; tagline 1 is 9 + 4 and 4 + 4, so 21, although its first
  // line grows when turned into UTF-8. The empty tagline has length 0, 0 lines and no text.
  EXPECT_EQ(r.out,
            "    0     7   1  abc\n"
            "    1    21   2  Caf\xC3\xA9 \xE2\x86\x90[2J\n"
            "    2     0   0  \n"
            "    3     8   1  last\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(QuipsetRun, ShowGivesTheLinesAsTheDisplayerDrawsThem) {
  // Each line with its two leading spaces; the ESC shown as its glyph, so
  // a tagline cannot drive the terminal.
  Outcome r = run({"show", tag_, "1"}, true);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "  Caf\xC3\xA9 \xE2\x86\x90[2J\n  100%\n");
  // An empty tagline prints nothing at all, not an empty line.
  EXPECT_EQ(run({"show", tag_, "2"}).out, "");
  // --raw changes the bytes of the text and not its layout: 0x82 and the ESC come out as stored,
  // while the two leading blanks and the LF line ends stay as in the glyph form.
  EXPECT_EQ(run({"--raw", "show", tag_, "1"}).out, "  Caf\x82 \x1B[2J\n  100%\n");
}

TEST_F(QuipsetRun, ShowRefusesANumberTheFileDoesNotHold) {
  // With four taglines numbered 0 to 3, 4 is the first number past the end, which an off-by-one in
  // the range check would let through.
  Outcome r = run({"show", tag_, "4"});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "quipset: " + tag_ + ": there is no tagline 4; the file holds 4 (0 to 3)\n");
  // These two fail before the file matters: "-1" starts with a dash and is read as an option, and
  // "1x" is not a whole number. Both end in the same code as a number out of range.
  EXPECT_EQ(run({"show", tag_, "-1"}).code, 2);
  EXPECT_EQ(run({"show", tag_, "1x"}).code, 2);
}

TEST_F(QuipsetRun, ExtractWritesBytesToAFileAndGlyphsToATerminal) {
  // The author line comes first, then a separator before each tagline. Tagline 2 is empty, which
  // is why two separators stand in a row. The author field's leading blank and 0xFE are not part
  // of the source.
  const std::string source =
      "Joe\r\n-----\r\nabc\r\n-----\r\nCaf\x82 \x1B[2J\r\n100%\r\n-----\r\n-----\r\nlast\r\n";
  Outcome piped = run({"extract", tag_});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.out, source);
  // --raw wins over the terminal: the output is the same as when piped, CR LF line ends and the
  // ESC included.
  EXPECT_EQ(run({"extract", "--raw", tag_}, true).out, source);
  // For reading on a terminal the glyphs are UTF-8 and the line ends a bare LF, so this form is
  // not the source byte for byte.
  EXPECT_EQ(run({"extract", tag_}, true).out,
            "Joe\n-----\nabc\n-----\nCaf\xC3\xA9 \xE2\x86\x90[2J\n100%\n-----\n-----\nlast\n");
}

TEST_F(QuipsetRun, ExtractSaysWhenTheSourceWouldNotConvertBack) {
  std::string odd = dir_.file("ODD.TAG");
  // An empty author field lacks the signature bytes that the fixture's field starts with, so no
  // author can be read from it.
  testsupport::write_file(odd, testsupport::quipset_file("", {record_text({"a"})}));
  Outcome r = run({"extract", odd});
  // Code 1 goes with a complete output: the source is still written, with NONE for the author, and
  // the warning says that converting it would not give this file back.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "NONE\r\n-----\r\na\r\n");
  // Looks for the start of the message, as the text after it is not part of what this case pins
  // down.
  EXPECT_NE(r.err.find("quipset: " + odd + ": the author field holds no signature"),
            std::string::npos);
}

TEST_F(QuipsetRun, ImportWritesCodePage437) {
  std::string text = dir_.file("quotes.txt");
  // Two kinds of change in one line: é and the degree sign have bytes of their own, 0x82 and 0xF8,
  // while the curly quotes and the en dash fall back to plain ASCII forms.
  testsupport::write_file(text, "Joe\r\n-----\r\n“Café” – 20°\r\n");
  Outcome piped = run({"import", text});
  EXPECT_EQ(piped.code, 0);
  EXPECT_EQ(piped.out, "Joe\r\n-----\r\n\"Caf\x82\" - 20\xF8\r\n");
  // On a terminal the result of the import is shown as glyphs again. The quotes and the dash stay
  // plain, which shows that the text went through code page 437 first.
  EXPECT_EQ(run({"import", text}, true).out, "Joe\n-----\n\"Caf\xC3\xA9\" - 20\xC2\xB0\n");

  // The euro sign has neither a byte nor a plain form, and it opens the third line, hence 3:1 in
  // the message.
  testsupport::write_file(text, "Joe\n-----\n€5\n");
  Outcome refused = run({"import", text});
  EXPECT_EQ(refused.code, 1);
  // One character that cannot be converted holds back the whole source, the good lines before it
  // included.
  EXPECT_EQ(refused.out, "");
  // In the form compilers use, so an editor can jump to it.
  EXPECT_EQ(refused.err, text + ":3:1: U+20AC '€' has no code page 437 form\n");
}

TEST_F(QuipsetRun, ImportFortuneWritesOneSourceAndNamesWhatItLeftOut) {
  std::string first = dir_.file("first"), second = dir_.file("second");
  testsupport::write_file(first, "Caf\xC3\xA9\n\t-- Someone\n%\n1\n2\n3\n4\n5\n6\n7\n8\n9\n%\n");
  // An x struck over itself and a BEL: the overstrike leaves a single x and the BEL vanishes, and
  // each is counted in the summary of this file alone.
  testsupport::write_file(second, "x\bx marks\a\n%\n");
  Outcome r = run({"import", "--fortune", "--author", "Jos\xC3\xA9", first, second});
  // A skipped entry does not make the run fail as long as something was imported.
  EXPECT_EQ(r.code, 0);
  // The tab before the attribution has become eight blanks, and both files' entries follow one
  // author line, that given with --author in code page 437.
  EXPECT_EQ(r.out, "Jos\x82\r\n-----\r\nCaf\x82\r\n        -- Someone\r\n-----\r\nx marks\r\n");
  EXPECT_EQ(r.err, first + ":4: skipped: 9 lines, more than the 8 the boot screen shows\n" + first +
                       ": 1 imported, 1 skipped\n" + second +
                       ": 1 imported, 0 skipped; 1 backspace overstrike resolved, 1 control "
                       "character left out\n");
  // The same file with --keep-long keeps the entry of nine lines. Without --author the source
  // starts with NONE.
  Outcome kept = run({"import", "--keep-long", "--fortune", first});
  EXPECT_EQ(kept.code, 0);
  EXPECT_EQ(kept.out.rfind("NONE\r\n-----\r\nCaf\x82\r\n", 0), 0u);
  EXPECT_NE(kept.out.find("-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"),
            std::string::npos);
}

TEST_F(QuipsetRun, ImportFortuneWritesNothingWithoutAnEntryOrAReadableFile) {
  std::string empty = dir_.file("empty"), good = dir_.file("good");
  // Separators with nothing between them hold no entry, so this file is readable and still gives
  // nothing to import.
  testsupport::write_file(empty, "%\n%\n");
  testsupport::write_file(good, "a\n");
  Outcome none = run({"import", "--fortune", empty});
  // Code 1 here against 2 for the missing file below: the input could be read, but there was
  // nothing in it to write.
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, empty +
                          ": 0 imported, 0 skipped (no entries)\n"
                          "quipset: no entry to import; no source written\n");
  // The readable file stands first on purpose. Its entry must not reach the output when a later
  // file cannot be read, for a source missing some of its files would look complete.
  Outcome missing = run({"import", "--fortune", good, dir_.file("missing")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "quipset: " + dir_.file("missing") +
                             ": No such file or directory\n"
                             "quipset: nothing imported: every file must be readable\n");
}

// More files than the import keeps open between looking at them and
// reading them: each read in its turn, the first ones from the handle
// opened to look at them, the rest opened again.
TEST_F(QuipsetRun, ImportFortuneReadsEveryFileOfManyInTheirOrder) {
  std::vector<std::string> args = {"import", "--fortune"};
  // The two expected texts grow along with the files: source is what standard output must hold,
  // said the line for each file on standard error.
  std::string source = "NONE\r\n", said;
  // Each entry carries its file's number, so a file read twice, left out or taken out of turn
  // changes the expected texts.
  for (int i = 0; i < 100; ++i) {
    const std::string number = std::to_string(i), name = dir_.file("f" + number);
    testsupport::write_file(name, "entry " + number + "\n%\n");
    args.push_back(name);
    source += "-----\r\nentry ";
    source += number;
    source += "\r\n";
    said += name;
    said += ": 1 imported, 0 skipped\n";
  }
  Outcome r = run(args);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, source);
  EXPECT_EQ(r.err, said);
}

// A file written on Windows: ’ “ ” as the bytes 0x92 to 0x94, in each form
// of import, said once a file at the first of them.
TEST_F(QuipsetRun, EveryImportReadsBytesNotUtf8AsWindows1252) {
  const std::string warning = ": warning: bytes that are not UTF-8 read as Windows-1252\n";
  const std::string source = dir_.file("source.txt");
  testsupport::write_file(source, "Joe\r\n-----\r\nDon\x92t \x93panic\x94\r\n");
  Outcome imported = run({"import", source});
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "Joe\r\n-----\r\nDon't \"panic\"\r\n");
  EXPECT_EQ(imported.err, source + ":3:4" + warning);
  // Among the refusals, where it stands.
  testsupport::write_file(source, "Joe\r\n-----\r\n\xE2\x82\xAC Don\x92t\r\n\x80\r\n");
  Outcome refused = run({"import", source});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  // Columns count characters, not bytes: the euro sign takes three bytes but one column, so 0x92
  // stands in column 6 and not 8. The warning is sorted in by position between the two refusals
  // and is not repeated for 0x80.
  EXPECT_EQ(refused.err, source + ":3:1: U+20AC '\xE2\x82\xAC' has no code page 437 form\n" +
                             source + ":3:6" + warning + source +
                             ":4:1: U+20AC '\xE2\x82\xAC' has no code page 437 form\n");

  // The same two taglines are expected from the fortune form and from the line form, so both must
  // read the quotes and the dash, 0x97, alike.
  const std::string taglines = "NONE\r\n-----\r\nDon't panic\r\n-----\r\n\"Quoted\" -- so\r\n";
  const std::string fortune = dir_.file("fortune"), plain = dir_.file("plain");
  testsupport::write_file(fortune, "Don\x92t panic\n%\n\x93Quoted\x94 \x97 so\n%\n");
  testsupport::write_file(plain, "Don't panic\n%\n");
  Outcome fortunes = run({"import", "--fortune", fortune, plain});
  EXPECT_EQ(fortunes.code, 0) << fortunes.err;
  EXPECT_EQ(fortunes.out, taglines + "-----\r\nDon't panic\r\n");
  // The warning belongs to the file that has such bytes; the plain one gets its count and nothing
  // else.
  EXPECT_EQ(fortunes.err, fortune + ":1:4" + warning + fortune + ": 2 imported, 0 skipped\n" +
                              plain + ": 1 imported, 0 skipped\n");

  const std::string lines = dir_.file("lines");
  // In the line form the dots and blanks that lead a line are dropped and an empty line makes no
  // tagline, so three lines give two taglines.
  testsupport::write_file(lines, "... Don\x92t panic\r\n\r\n.. \x93Quoted\x94 \x97 so\r\n");
  Outcome lined = run({"import", "--lines", lines});
  EXPECT_EQ(lined.code, 0) << lined.err;
  EXPECT_EQ(lined.out, taglines);
  // The position refers to the line as it stands in the file, its leading "... " included: four
  // characters, then "Don", then 0x92 in column 8.
  EXPECT_EQ(lined.err, lines + ":1:8" + warning + lines + ": 2 imported, 0 skipped\n");
  // The two forms divide a file in different ways, so asking for both is a usage error.
  EXPECT_EQ(run({"import", "--lines", "--fortune", lines}).code, 2);
}

// -o FILE: the output goes into a new file that takes FILE's place only
// when it is whole; a run that writes nothing leaves FILE as it was.
TEST_F(QuipsetRun, OutputToAFileReplacesItOnlyWhenWhole) {
  // The output exists beforehand with known contents, so a run that should write nothing can be
  // told from one that emptied or removed it.
  const std::string output = dir_.file("OUT.TXT"), text = dir_.file("in.txt");
  const std::string old = "the old output\r\n";
  testsupport::write_file(output, old);
  testsupport::write_file(text,
                          "Joe\n-----\n\xE2\x80\x9C"
                          "Caf\xC3\xA9\xE2\x80\x9D\n");
  // To a file always the bytes, a terminal or not; nothing on standard output.
  Outcome imported = run({"import", text, "-o", output}, true);
  EXPECT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "");
  EXPECT_EQ(testsupport::read_file(output), "Joe\r\n-----\r\n\"Caf\x82\"\r\n");

  // Puts the old contents back, since the run above replaced them.
  testsupport::write_file(output, old);
  testsupport::write_file(text,
                          "Joe\n-----\n\xE2\x82\xAC"
                          "5\n");
  Outcome refused = run({"import", "-o", output, text});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(testsupport::read_file(output), old);
  const std::string fortunes = dir_.file("fortunes");
  testsupport::write_file(fortunes, "%\n%\n");
  // Three ways to end without output, the refused character above, no entry here and a missing
  // file next, and the old contents must survive them all.
  EXPECT_EQ(run({"import", "--fortune", "-o", output, fortunes}).code, 1);
  EXPECT_EQ(testsupport::read_file(output), old);
  EXPECT_EQ(run({"import", "--fortune", "-o", output, fortunes, dir_.file("missing")}).code, 2);
  EXPECT_EQ(testsupport::read_file(output), old);
  // The complete listing also shows that no temporary file stayed behind after the runs that
  // failed.
  EXPECT_EQ(dir_.listing(), "JOE.TAG OUT.TXT fortunes in.txt");

  testsupport::write_file(fortunes, "one\n%\n");
  EXPECT_EQ(run({"import", "--fortune", "--author", "Ann", "-o", output, fortunes}).code, 0);
  EXPECT_EQ(testsupport::read_file(output), "Ann\r\n-----\r\none\r\n");
  // Read by lines, the "%" is a tagline like another, so the fortune file "one", "%" gives two
  // taglines here and gave one above. It also shows -o accepted after the input file.
  EXPECT_EQ(run({"import", "--lines", fortunes, "-o", output}).code, 0);
  EXPECT_EQ(testsupport::read_file(output), "NONE\r\n-----\r\none\r\n-----\r\n%\r\n");

  const std::string extracted = dir_.file("JOE.TXT");
  // The plain source and the two other forms of extract, each compared with its own piped output.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{}, {"--utf8"}, {"--fortune"}}) {
    std::vector<std::string> piped = {"extract"}, written = {"extract", "-o", extracted};
    piped.insert(piped.end(), form.begin(), form.end());
    written.insert(written.end(), form.begin(), form.end());
    piped.push_back(tag_);
    written.push_back(tag_);
    // The run claims a terminal while the one it is compared with does not, so the plain form
    // would differ here if the terminal still had a say in what goes into a file.
    Outcome to_file = run(written, true);
    EXPECT_EQ(to_file.code, 0) << to_file.err;
    EXPECT_EQ(to_file.out, "");
    EXPECT_EQ(testsupport::read_file(extracted), run(piped).out) << ::testing::PrintToString(form);
  }
  // No directory to write the new file in: said, with the reason.
  Outcome bad_place = run({"import", "--lines", "-o", dir_.file("none/OUT.TXT"), fortunes});
  EXPECT_EQ(bad_place.code, 2);
  // Compares the end alone, because the count of imported lines goes to standard error before the
  // attempt to write.
  EXPECT_TRUE(bad_place.err.ends_with("quipset: " + dir_.file("none/OUT.TXT") +
                                      ": cannot write: No such file or directory\n"))
      << bad_place.err;
  // With -o as the last word there is no file name to take, which is a usage error and not a
  // request for standard output.
  Outcome missing = run({"extract", tag_, "-o"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "quipset extract: -o needs a file\nTry 'quipset help extract'.\n");
}

// -o naming an input, by any of its names, would lose it: refused before
// anything is read or written.
TEST_F(QuipsetRun, OutputToAFileRefusesAnInput) {
  // One file under three names: its own, a hard link and a symbolic link. Comparing paths as text
  // would catch the first and miss the other two.
  const std::string text = dir_.file("in.txt"), other = dir_.file("other.txt");
  const std::string link = dir_.file("link.txt"), symlink = dir_.file("symlink.txt");
  const std::string source = "Joe\n-----\nabc\n";
  testsupport::write_file(text, source);
  testsupport::write_file(other, "x\n");
  std::filesystem::create_hard_link(text, link);
  std::filesystem::create_symlink(text, symlink);
  const std::string tag_link = dir_.file("link.TAG");
  std::filesystem::create_hard_link(tag_, tag_link);
  // Kept to compare with after each case, as two of them aim -o at the collection.
  const std::string tag_bytes = testsupport::read_file(tag_).value();
  // The words of the run, then the two names the message must show: the output as it was given and
  // the input it turned out to be.
  struct Case {
    std::vector<std::string> words;
    std::string output, input;
  };
  // In the fortune case the clash is with the second input, so checking just the first one would
  // not be enough. In the extract cases it is with the collection, once through a hard link and
  // once by its own name.
  const Case cases[] = {
      {{"import", "-o", text, text}, text, text},
      {{"import", "-o", link, text}, link, text},
      {{"import", "-o", symlink, text}, symlink, text},
      {{"import", "--fortune", other, text, "-o", link}, link, text},
      {{"import", "--lines", "-o", other, other}, other, other},
      {{"extract", "-o", tag_link, tag_}, tag_link, tag_},
      {{"extract", "--utf8", "-o", tag_, tag_}, tag_, tag_},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Outcome r = run(c.words);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    // Standard error must hold this one line and nothing before it, such as a count of imported
    // entries.
    EXPECT_EQ(r.err,
              "quipset: " + c.output + ": is the input " + c.input + ", which -o would replace\n");
    // All three files are compared after each case, whichever one -o named, so damage to the
    // others would show as well.
    EXPECT_EQ(testsupport::read_file(text), source);
    EXPECT_EQ(testsupport::read_file(other), "x\n");
    EXPECT_EQ(testsupport::read_file(tag_), tag_bytes);
  }
  // Still a link: putting a new file in its place would have kept the contents of the target and
  // yet lost the link.
  EXPECT_TRUE(std::filesystem::is_symlink(symlink));
  // Nor what is no regular file, which the new file would take the place of.
  ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
  for (const std::string& odd : {dir_.path().string(), dir_.file("fifo")}) {
    Outcome r = run({"import", "-o", odd, text});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "quipset: " + odd + ": not a regular file, which -o would replace with one\n");
  }
  // The FIFO is still there after the refusal, not turned into a file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir_.file("fifo")));
}

TEST_F(QuipsetRun, ExtractFortuneAndUtf8GiveGlyphsWithLfLineEnds) {
  Outcome fortune = run({"extract", "--fortune", tag_});
  EXPECT_EQ(fortune.code, 0);
  // The author follows each tagline, even the empty one, whose entry is the author's line alone.
  // "100%" stays as it is, since a separator is a line holding nothing but '%'.
  EXPECT_EQ(fortune.out,
            "abc\n-- Joe\n%\nCaf\xC3\xA9 \xE2\x86\x90[2J\n100%\n-- Joe\n%\n-- Joe\n%\nlast\n"
            "-- Joe\n%\n");
  Outcome utf8 = run({"extract", "--utf8", tag_});
  EXPECT_EQ(utf8.code, 0);
  EXPECT_EQ(utf8.out,
            "Joe\n-----\nabc\n-----\nCaf\xC3\xA9 \xE2\x86\x90[2J\n100%\n-----\n-----\nlast\n");
  EXPECT_EQ(utf8.err, "");
}

TEST_F(QuipsetRun, ExtractFortuneLeavesOutNoneAndKeepsPercentLinesInTheirEntry) {
  std::string none = dir_.file("NONE.TAG");
  testsupport::write_file(none, testsupport::quipset_file(" \xFE NONE", {record_text({"%", "b"})}));
  // Two rules in one output: the author NONE gives no "--" line, and a text line that is just "%"
  // gets a blank before it, without which a reader of fortunes would split the entry there.
  EXPECT_EQ(run({"extract", "--fortune", none}).out, " %\nb\n%\n");
}

TEST_F(QuipsetRun, ExtractUtf8NamesEveryLineWhoseBytesWouldNotComeBack) {
  std::string lossy = dir_.file("LOSSY.TAG");
  // Three bytes that do not survive the way through UTF-8, with harmless lines around them so that
  // the line and column in each message have something to count.
  testsupport::write_file(
      lossy, testsupport::quipset_file(" \xFE Joe", {record_text({"fine",
                                                                  "a\x07"
                                                                  "b"}),
                                                     record_text({"\xFF", "\x1A", "ok"})}));
  Outcome r = run({"extract", "--utf8", lossy});
  // The text is written in full all the same; code 1 and the messages say which parts of it would
  // not come back.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out,
            "Joe\n-----\nfine\na\xE2\x80\xA2"
            "b\n-----\n\xC2\xA0\n\xE2\x86\x92\nok\n");
  EXPECT_EQ(r.err, "quipset: " + lossy +
                       ": tagline 1: a line holds a CR or a Ctrl-Z, which end a line "
                       "or the source\n"
                       "quipset: " +
                       lossy +
                       ": line 4, column 2 (tagline 0, line 2): byte 0x07 (U+2022 '\xE2\x80\xA2') "
                       "comes back from import as 0xF9\n"
                       "quipset: " +
                       lossy +
                       ": line 6, column 1 (tagline 1, line 1): byte 0xFF (U+00A0 '\xC2\xA0') "
                       "comes back from import as 0x20\n"
                       "quipset: " +
                       lossy +
                       ": line 7, column 1 (tagline 1, line 2): byte 0x1A (U+2192 '\xE2\x86\x92') "
                       "is the code page 437 byte Ctrl-Z, which ends a tagline source\n");
}

TEST_F(QuipsetRun, VerifyGivesTheWorstOutcomeOfItsFiles) {
  std::string damaged = dir_.file("BAD.TAG");
  std::string file = testsupport::quipset_file(" \xFE Joe", {record_text({"abc"})});
  // One byte after the last record is enough to count as damage: the records end at 208 and the
  // file at 209.
  file += "!";
  testsupport::write_file(damaged, file);

  Outcome sound = run({"verify", tag_});
  EXPECT_EQ(sound.code, 0);
  EXPECT_EQ(sound.out, tag_ + ": sound, 4 taglines\n");

  Outcome bad = run({"verify", tag_, damaged});
  EXPECT_EQ(bad.code, 1);
  // The sound file keeps its own line and the damaged one gets its problem and a total, so the
  // worst outcome decides the exit code without hiding the rest.
  EXPECT_EQ(bad.out, tag_ + ": sound, 4 taglines\n" + damaged +
                         ": end of file: expected 208 (the end of the last record), found 209 "
                         "(1 byte trailing)\n" +
                         damaged + ": damaged, 1 problem\n");

  // A file that is no Quipset file at all is said to be none, in one line.
  std::string source = dir_.file("QUOTES.TXT");
  testsupport::write_file(source, "Joe\r\n-----\r\nabc\r\n");
  // The sound file comes second and is still examined, so a foreign file does not end the run.
  Outcome foreign = run({"verify", source, tag_});
  EXPECT_EQ(foreign.code, 1);
  EXPECT_EQ(foreign.out, source + ": not a Quipset file\n" + tag_ + ": sound, 4 taglines\n");

  // Damage alone would give 1 and the missing file gives 2; the higher one is what the run
  // returns.
  Outcome missing = run({"verify", damaged, dir_.file("NONE.TAG")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_EQ(missing.err, "quipset: " + dir_.file("NONE.TAG") + ": No such file or directory\n");
}

TEST_F(QuipsetRun, ShotNeedsAWholeScreen) {
  std::string dump = dir_.file("screen.bin");
  // One byte short of a screen, the nearest size that has to be refused.
  testsupport::write_file(dump, std::string(3999, '\0'));
  Outcome r = run({"shot", dump});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "quipset: " + dump + ": expected a screen dump of 4000 bytes, found 3999 bytes\n");
  testsupport::write_file(dump, std::string(4000, '\0'));
  // rfind with position 0 can match at the very start and nowhere else, so this asks whether the
  // output begins with "<svg ".
  EXPECT_EQ(run({"shot", dump}).out.rfind("<svg ", 0), 0u);
}

// Every command that reads or changes taglines judges a collection in one
// step, so the same damaged file earns the same message and exit code from
// each, whichever of its taglines the command would have come to first, and
// none of them writes anything.
TEST_F(QuipsetRun, ADamagedFileGetsOneVerdictFromEveryCommand) {
  std::string cut =
      testsupport::quipset_file(" \xFE Joe", {record_text({"abc"}), record_text({"def"})});
  // Without its last byte the file is still whole up to tagline 0; the record of tagline 1 is the
  // one that is cut.
  cut.resize(cut.size() - 1);
  struct Fault {
    std::string name;
    std::optional<std::string> bytes;  // none: no such file
    std::string reason;
  };
  // Each fault gets past the check before it: 4 bytes cannot hold the header, 300 bytes can but
  // have the wrong signature, the next has a good signature and no taglines, and the last of the
  // files has taglines but a record cut short.
  const Fault faults[] = {
      {"JUNK.TAG", "junk", "not a Quipset file: 4 bytes, shorter than the 192-byte header"},
      {"TEXT.TAG", std::string(300, 'x'),
       "not a Quipset file: the signature is \"xxxxxxxxxxxxxx\""},
      {"EMPTY.TAG", testsupport::quipset_file(" \xFE Joe", {}), "damaged: the tagline count is 0"},
      {"CUT.TAG", cut,
       "damaged: the record of tagline 1 runs past the end of the file (run quipset verify)"},
      {"MISSING.TAG", std::nullopt, "No such file or directory"},
  };
  // "F" is where the file's name goes in. For CUT.TAG, "show F 0" asks for a tagline that is
  // itself whole and must be refused like the others.
  const std::vector<std::vector<std::string>> commands = {
      {"list", "F"},
      {"show", "F", "0"},
      {"extract", "F"},
      {"grep", "a", "F"},
      {"pick", "F"},
      {"pick", "F", "c"},
      {"pick", "--list", "F", "F"},
      {"add", "F", "new", "words"},
      {"remove", "F", "0"},
      {"merge", "-o", "OUT.TAG", "F"},
      {"dedupe", "F"},
  };
  testsupport::InDirectory in_dir(dir_.path());
  // The lock file an edit takes stays, empty, for the next.
  testsupport::write_file(dir_.file(".quipset.lock"), "");
  for (const Fault& fault : faults) {
    if (fault.bytes) testsupport::write_file(dir_.file(fault.name), *fault.bytes);
    // Taken after the fault's file and the lock file are in place, so whatever a command adds to
    // the directory, a collection or a temporary file, changes the listing.
    const std::string listing = dir_.listing();
    // A copy of the words, because the replacement below writes the file's name into them and the
    // next fault needs the "F" again.
    for (std::vector<std::string> args : commands) {
      // add starts a collection that is not there yet.
      if (!fault.bytes && args[0] == "add") continue;
      // Replaces whole words equal to "F" and no part of a longer one. In "pick --list F F" the
      // file is named twice and still has to give a single message.
      std::replace(args.begin(), args.end(), std::string("F"), fault.name);
      SCOPED_TRACE(::testing::PrintToString(args));
      Outcome r = run(args);
      EXPECT_EQ(r.code, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "quipset: " + fault.name + ": " + fault.reason + "\n");
      EXPECT_EQ(dir_.listing(), listing);
      if (fault.bytes) {
        EXPECT_EQ(testsupport::read_file(dir_.file(fault.name)), fault.bytes);
      }
    }
  }
}

// A collection is named as NAME or NAME.TAG (any case of the extension) by
// every command that takes one.
TEST_F(QuipsetRun, EveryCommandFindsACollectionWithOrWithoutItsExtension) {
  testsupport::write_file(dir_.file("low.tag"),
                          testsupport::quipset_file(" \xFE Ann", {record_text({"lower"})}));
  // The cases name files without a directory, so the process has to stand in the one that holds
  // them until the test ends.
  testsupport::InDirectory in_dir(dir_.path());
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The order matters from merge on: it makes BOTH from 4 + 1 taglines, numbered 0 to 4, so add
  // gives number 5, remove takes 5 away again and dedupe finds five. The author shown by add is
  // Joe, from the first of the merged files. For grep -c, the letter a is in abc, Caf and last,
  // hence 3.
  const Case cases[] = {
      {{"list", "JOE"}, "    0     7   1  abc\n"},
      {{"show", "JOE", "3"}, "  last\n"},
      {{"verify", "JOE"}, "JOE.TAG: sound, 4 taglines\n"},
      {{"grep", "-c", "a", "JOE"}, "3\n"},
      {{"grep", "-l", "last", "JOE", "low.tag"}, "JOE.TAG\n"},
      {{"pick", "--no-author", "low.tag"}, "lower\n"},
      {{"extract", "--fortune", "low.tag"}, "lower\n-- Ann\n%\n"},
      {{"merge", "-o", "BOTH", "JOE", "low.tag"}, "5 taglines written, 0 duplicates dropped\n"},
      {{"add", "BOTH", "new"}, "added as tagline 5\nnew\n-- Joe\n"},
      {{"remove", "BOTH", "5"}, "removed 1 tagline, 5 left\n"},
      {{"dedupe", "BOTH"}, "0 duplicates dropped, 5 left\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    // For list the case holds just the first row, so the start is compared; the other outputs are
    // given in full.
    if (c.args[0] == "list") {
      EXPECT_TRUE(r.out.starts_with(c.out)) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
  // The merge was told BOTH and wrote BOTH.TAG, so the extension is added to names of outputs too.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("BOTH.TAG")));
}

// A name in other case than the collection's (joe for JOE.TAG) opens
// nothing; every command that names a collection says so and, on a line
// after it, the file meant. A collection that does not open for another
// reason, or a name with nothing like it beside it, gets no such line.
TEST_F(QuipsetRun, EveryCommandPointsOutACollectionNamedInOtherCase) {
  testsupport::InDirectory in_dir(dir_.path());
  // A directory dir.TAG beside a file DIR.TAG: naming "dir" fails because it is a directory, not
  // because it is absent, so no other spelling is suggested even though one exists. The two can
  // stand side by side just where file names tell case apart.
  std::filesystem::create_directory(dir_.file("dir.TAG"));
  testsupport::write_file(dir_.file("DIR.TAG"), "");
  const std::string missing = "quipset: joe.TAG: No such file or directory\n";
  const std::string hint = "quipset: did you mean JOE.TAG? (file names tell case apart)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // In the merge JOE opens and joe does not, which puts the failure after a good input.
  const Case cases[] = {
      {{"list", "joe"}, missing + hint},
      {{"show", "joe", "1"}, missing + hint},
      {{"verify", "joe"}, missing + hint},
      {{"grep", "a", "joe"}, missing + hint},
      {{"pick", "joe", "c"}, missing + hint},
      {{"extract", "joe"}, missing + hint},
      {{"merge", "-o", "BOTH", "JOE", "joe"}, missing + hint},
      {{"remove", "joe", "1"}, missing + hint},
      {{"dedupe", "joe"}, missing + hint},
      {{"list", "jo"}, "quipset: jo.TAG: No such file or directory\n"},
      {{"list", "dir"}, "quipset: dir.TAG: Is a directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, c.err);
  }
  // The failed merge must not leave a collection made from the one input that did open.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("BOTH.TAG")));
}

// --raw gives the bytes of the file to every command that writes tagline
// text, wherever it stands before "--".
TEST_F(QuipsetRun, RawGivesTheBytesToEveryCommandThatPrintsTaglines) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Asking for 8 characters leaves tagline 1 as the sole candidate, as "abc" has 3 and "last" has
  // 4, so pick has one possible answer. The option's value is given both as a separate word and
  // after '='.
  const Case cases[] = {
      {{"--raw", "show", tag_, "1"}, "  Caf\x82 \x1B[2J\n  100%\n"},
      {{"show", tag_, "1", "--raw"}, "  Caf\x82 \x1B[2J\n  100%\n"},
      {{"--raw", "grep", "Caf", tag_}, tag_ + ":1:\nCaf\x82 \x1B[2J\n100%\n"},
      {{"grep", "--raw", "Caf", tag_}, tag_ + ":1:\nCaf\x82 \x1B[2J\n100%\n"},
      {{"grep", "Caf", tag_}, tag_ + ":1:\nCaf\xC3\xA9 \xE2\x86\x90[2J\n100%\n"},
      {{"pick", "--raw", "--no-author", "--max-lines=2", "--min-chars", "8", tag_},
       "Caf\x82 \x1B[2J\n100%\n"},
      {{"--raw", "pick", tag_, "--min-chars=8", "r"}, "Caf\x82 \x1B[2J\n100%\n-- Joe\n"},
      {{"pick", "--min-chars=8", tag_}, "Caf\xC3\xA9 \xE2\x86\x90[2J\n100%\n-- Joe\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome r = run(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(QuipsetRun, FilesThatCannotBeReadAreNamedWithTheReason) {
  const std::string directory = dir_.file("D.TAG");
  std::filesystem::create_directory(directory);
  // One command for each kind of file the tool reads: a collection, a collection to turn into
  // source, a source and a screen dump.
  for (const char* command : {"list", "extract", "import", "shot"}) {
    Outcome r = run({command, directory});
    EXPECT_EQ(r.code, 2) << command;
    EXPECT_EQ(r.err, "quipset: " + directory + ": Is a directory\n") << command;
  }
  // A collection is named with its extension or without.
  Outcome missing = run({"list", dir_.file("x")});
  // The message shows the name that was tried, with the extension added, not the word that was
  // given.
  EXPECT_EQ(missing.err, "quipset: " + dir_.file("x.TAG") + ": No such file or directory\n");
  // A FIFO is refused before it is opened, which would wait for a writer.
  ASSERT_EQ(::mkfifo(dir_.file("fifo.TAG").c_str(), 0600), 0);
  for (const char* command : {"verify", "import"}) {
    Outcome fifo = run({command, dir_.file("fifo.TAG")});
    EXPECT_EQ(fifo.code, 2) << command;
    EXPECT_EQ(fifo.err, "quipset: " + dir_.file("fifo.TAG") + ": not a regular file\n") << command;
  }
}

// The commands that look at a path themselves give a FIFO the same words.
TEST_F(QuipsetRun, GrepAndCheckRefuseAFifoInTheSameWords) {
  ASSERT_EQ(::mkfifo(dir_.file("fifo.TAG").c_str(), 0600), 0);
  // Given without its extension, the FIFO has to be found as fifo.TAG before it can be refused.
  Outcome grep = run({"grep", "x", dir_.file("fifo")});
  EXPECT_EQ(grep.code, 2);
  EXPECT_EQ(grep.err, "quipset: " + dir_.file("fifo.TAG") + ": not a regular file\n");
  Outcome check = run({"check", dir_.file("fifo.TAG")});
  EXPECT_EQ(check.code, 2);
  // The reason is the same one; check puts "cannot read: " in front of it.
  EXPECT_EQ(check.err, "quipset: " + dir_.file("fifo.TAG") + ": cannot read: not a regular file\n");
}

TEST_F(QuipsetRun, PickAndGrepReadTheirOwnOptions) {
  // What would be unknown options of quipset itself are theirs.
  Outcome picked = run({"pick", "--no-author", "--max-lines", "1", tag_, "r"});
  // Three taglines have at most one line, so which of them comes out is open and the code alone is
  // compared.
  EXPECT_EQ(picked.code, 0) << picked.err;
  Outcome found = run({"--raw", "grep", "-i", "LAST", tag_});
  EXPECT_EQ(found.code, 0) << found.err;
  EXPECT_EQ(found.out, tag_ + ":3:\nlast\n");
  // Help is answered once the options are read and before the command itself runs, so it needs no
  // file.
  Outcome help = run({"pick", "--no-author", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(
      help.out.starts_with("Usage: quipset [--raw] pick [--no-author] [--max-lines N] [--max-chars "
                           "N] [--min-chars N] [--equal] [--list] [--daily] [FILE.TAG...] [c|r]\n"))
      << help.out;
  Outcome tool = run({"--help"});
  // The synopsis in the tool's own help comes from the same commands, so a line for grep with its
  // options must be there.
  EXPECT_NE(tool.out.find("  grep [-i] [-v] [-c] [-l] [-w] [-x] PATTERN FILE.TAG...\n"),
            std::string::npos);
  EXPECT_NE(tool.out.find("  check SOURCE... "), std::string::npos);
}

// After "--" every word is a file name or a pattern, however it starts:
// for the commands that read options of their own too.
TEST_F(QuipsetRun, ADoubleDashEndsTheOptionsOfEveryCommand) {
  const std::string like_option = dir_.file("--utf8.TAG");
  std::filesystem::copy_file(tag_, like_option);
  {
    // Relative names are needed here: with a directory in front, the word would no longer start
    // with a dash and the case would prove nothing.
    testsupport::InDirectory in_dir(dir_.path());
    // The word after "--" is the name --utf8, completed to --utf8.TAG. The CR LF line ends show
    // that it was not taken as the option, which would have given LF.
    Outcome extracted = run({"extract", "--", "--utf8"});
    EXPECT_EQ(extracted.code, 0) << extracted.err;
    EXPECT_TRUE(extracted.out.starts_with("Joe\r\n-----\r\n")) << extracted.out;
    // Read as a source (a Quipset file is no UTF-8 text), not refused as an option.
    Outcome imported = run({"import", "--", "--utf8.TAG"});
    EXPECT_EQ(imported.code, 1) << imported.err;
    EXPECT_EQ(imported.err.find("no option"), std::string::npos) << imported.err;
  }
  for (const char* pattern : {"-h", "--help"}) {
    SCOPED_TRACE(pattern);
    Outcome searched = run({"grep", "--", pattern, tag_});
    // Code 1 is a search without a match. Had the pattern been taken as a request for help, the
    // run would have ended with 0 and printed the usage.
    EXPECT_EQ(searched.code, 1) << searched.err;
    EXPECT_EQ(searched.out, "");
  }
}

// Every usage problem is two lines, the problem and where the usage is,
// whichever command has it; the whole usage comes from help and --help only.
TEST(QuipsetUsage, BadCommandLinesGetTheProblemAndWhereTheUsageIs) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // the first line
  };
  // One character more than the 40 the converter takes.
  const std::string long_author(41, 'a');
  // clang-format off
  const Case cases[] = {
      {{},                                        "quipset: no command given"},
      {{"--raw"},                                 "quipset: no command given"},
      {{"frobnicate"},                            "quipset: unknown command \"frobnicate\""},
      {{"--bogus", "list", "a"},                  "quipset: unknown option \"--bogus\""},
      {{"verify"},                                "quipset verify: needs at least one file"},
      {{"verify", "--fortune", "Q.TAG"},          "quipset verify: no option \"--fortune\""},
      {{"verify", "--bogus", "Q.TAG"},            "quipset verify: no option \"--bogus\""},
      {{"list"},                                  "quipset list: needs exactly one file"},
      {{"list", "a", "b"},                        "quipset list: needs exactly one file"},
      {{"list", "-x", "a"},                       "quipset list: no option \"-x\""},
      {{"show", "a"},                             "quipset show: needs a file and a tagline number"},
      {{"show", "a", "1x"},                       "quipset show: tagline number: \"1x\" is not a whole number"},
      {{"show", "a", "-1"},                       "quipset show: no option \"-1\""},
      {{"extract"},                               "quipset extract: needs exactly one file"},
      {{"extract", "--fortune", "--utf8", "a"},   "quipset extract: takes --fortune or --utf8, not both"},
      {{"extract", "--keep-long", "a"},           "quipset extract: no option \"--keep-long\""},
      {{"extract", "--utf8=yes", "a"},            "quipset extract: --utf8 takes no value"},
      {{"import", "a", "b"},                      "quipset import: needs exactly one file"},
      {{"import", "--author", "Joe", "a"},        "quipset import: --author and --keep-long go with --fortune or --lines"},
      {{"import", "--keep-long", "a"},            "quipset import: --author and --keep-long go with --fortune or --lines"},
      {{"import", "--fortune"},                   "quipset import: --fortune needs at least one file"},
      {{"import", "--fortune", "--author"},       "quipset import: --author needs a name"},
      {{"import", "--fortune", "--frob", "a"},    "quipset import: no option \"--frob\""},
      {{"import", "--fortune", "--author", long_author, "a"},
       "quipset import: --author: the author is 41 characters long; the converter takes at most 40"},
      {{"shot"},                                  "quipset shot: needs exactly one file"},
      {{"check"},                                 "quipset check: needs at least one source"},
      {{"pick", "--max-lines", "x", "Q.TAG"},     "quipset pick: --max-lines: \"x\" is not a whole number"},
      {{"pick", "--max-lines=99999999999", "Q"},  "quipset pick: --max-lines: 99999999999 is out of range (0 to 4294967295)"},
      {{"grep", "x"},                             "quipset grep: needs a pattern and at least one file"},
      {{"grep", "-iq", "x", "Q.TAG"},             "quipset grep: no option \"-q\""},
      {{"add"},                                   "quipset add: needs a file"},
      {{"remove", "Q.TAG"},                       "quipset remove: needs a file and tagline numbers"},
      {{"remove", "Q.TAG", "x"},                  "quipset remove: tagline number: \"x\" is not a whole number"},
      {{"merge", "A.TAG"},                        "quipset merge: needs -o OUT.TAG"},
      {{"dedupe"},                                "quipset dedupe: needs one file"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream out, err;
    // The files named in these cases are not created, so the messages also show that the words are
    // judged before a file is opened.
    EXPECT_EQ(run_quipset(c.args, out, err, platform::posix_file_system(), false), 2);
    EXPECT_EQ(out.str(), "");
    // Finds out from the first line whether a command is named before the colon. In "quipset: no
    // command given" the colon is at 7 and the space at 8, so the hint is the general one. In
    // "quipset verify: needs ..." the space is at 7 and the colon at 14, and the 6 characters from
    // 8 on are "verify".
    const std::size_t space = c.problem.find(' '), colon = c.problem.find(':');
    const std::string help = space < colon
                                 ? "quipset help " + c.problem.substr(space + 1, colon - space - 1)
                                 : "quipset help";
    EXPECT_EQ(err.str(), c.problem + "\nTry '" + help + "'.\n");
  }
  std::ostringstream out, err;
  EXPECT_EQ(run_quipset({"--help"}, out, err, platform::posix_file_system(), false), 0);
  EXPECT_EQ(out.str().rfind("Usage: quipset", 0), 0u);
}

TEST(QuipsetUsage, HelpShowsOneCommandsUsage) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_start;  // empty: nothing on standard output
  };
  // The command is looked up before its words are read, so "nosuch --help" is an unknown command
  // and prints no help. "list -- --help" fails later, on a collection of that name which does not
  // exist.
  const std::vector<Case> cases = {
      {{"help", "list"}, 0, "Usage: quipset [--raw] list FILE.TAG\none line per tagline"},
      {{"list", "--help"}, 0, "Usage: quipset [--raw] list FILE.TAG\n"},
      {{"show", "Q.TAG", "--help"}, 0, "Usage: quipset [--raw] show FILE.TAG N\n"},
      {{"--raw", "verify", "-h"}, 0, "Usage: quipset [--raw] verify FILE.TAG...\n"},
      {{"help"}, 0, "Usage: quipset [--raw] COMMAND ARGUMENTS\n"},
      {{"nosuch", "--help"}, 2, ""},
      // After "--" it is a file name.
      {{"list", "--", "--help"}, 2, ""},
      {{"help", "nosuch"}, 2, ""},
      {{"help", "list", "show"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::ostringstream out, err;
    EXPECT_EQ(run_quipset(c.args, out, err, platform::posix_file_system(), false), c.code);
    if (c.out_start.empty()) {
      EXPECT_EQ(out.str(), "");
      EXPECT_NE(err.str(), "");
    } else {
      EXPECT_EQ(out.str().rfind(c.out_start, 0), 0u) << out.str();
      EXPECT_EQ(err.str(), "");
    }
  }
}

// A word of the command line stands in a message escaped, wherever it is:
// a terminal would obey its control bytes (here, set its title).
TEST(QuipsetUsage, AWordInAMessageNeverReachesTheTerminalRaw) {
  const std::string title = "\x1B]0;PWN\x07";
  // The word reaches a message by different ways: as the name after help, as a command, as an
  // option before the command, and as a name after help that starts with a dash, which help does
  // not read as an option.
  const std::vector<std::vector<std::string>> lines = {
      {"help", title},
      {title},
      {"-" + title},
      {"help", "-" + title},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::ostringstream out, err;
    EXPECT_EQ(run_quipset(args, out, err, platform::posix_file_system(), false), 2);
    EXPECT_EQ(out.str(), "");
    // The escaped form has to be there, up to the closing quote, and below no raw ESC or BEL may
    // be left, so neither dropping the bytes nor printing them both ways would pass.
    EXPECT_NE(err.str().find("\\x1B]0;PWN\\x07\""), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find_first_of("\x1B\x07"), std::string::npos) << err.str();
  }
}

TEST(QuipsetUsage, EveryCommandOfTheUsageHasItsOwn) {
  std::ostringstream tool, err;
  ASSERT_EQ(run_quipset({"--help"}, tool, err, platform::posix_file_system(), false), 0);
  // Takes the list of commands from the usage text itself, so a command added to it is covered
  // here without a change.
  std::istringstream lines(tool.str());
  std::string line;
  int commands = 0;
  while (std::getline(lines, line)) {
    // A command's line starts with two blanks; a summary on a line of its
    // own, after a long synopsis, with more.
    if (line.rfind("  ", 0) != 0 || line.rfind("   ", 0) == 0) continue;
    // From the third character up to the next blank: in "  grep [-i] ..." that blank is at 6,
    // which leaves the 4 characters "grep".
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    std::ostringstream out;
    EXPECT_EQ(run_quipset({"help", name}, out, err, platform::posix_file_system(), false), 0);
    EXPECT_EQ(out.str().rfind("Usage: quipset [--raw] " + name + " ", 0), 0u) << name;
    ++commands;
  }
  // Keeps the loop from passing without having checked anything, should the layout of the usage
  // change and no line match.
  EXPECT_GE(commands, 6);
  // The stream is shared by the whole test, so a message from any of the help runs shows here.
  EXPECT_EQ(err.str(), "");
}

TEST(QuipsetUsage, VersionIsOneLine) {
  std::ostringstream out, err;
  EXPECT_EQ(run_quipset({"--version"}, out, err, platform::posix_file_system(), false), 0);
  EXPECT_EQ(out.str(), "quipset (quipset) " + std::string(platform::package_version()) + "\n");
  EXPECT_EQ(err.str(), "");
}

// Files made with a name from the start, as where there are no unnamed
// files, and `signal` raised at the first write into a temporary file: a run
// that did not end on it would leave the temporary file behind if killed.
class SignalledWhileWriting final : public testsupport::ForwardingFileSystem {
 public:
  // Serves one run: the mark that the signal was raised is not taken back, so a second run needs a
  // new object.
  explicit SignalledWhileWriting(int signal)
      : ForwardingFileSystem(platform::posix_file_system()), signal_(signal) {}
  // Refuses with the error for an operation that is not supported, which sends the writer to
  // create_new and a file that has a name.
  platform::Result<platform::FileHandle> create_unnamed(const std::string&, unsigned) override {
    return {-1, EOPNOTSUPP};
  }
  platform::Result<platform::FileHandle> create_new(const std::string& path,
                                                    unsigned mode) override {
    platform::Result<platform::FileHandle> created = ForwardingFileSystem::create_new(path, mode);
    // Other files can be created on the way, the lock file for one, so the name decides which
    // handle to remember.
    if (created.ok() &&
        platform::is_temporary_name(std::filesystem::path(path).filename().string()))
      temporary_ = created.value;
    return created;
  }
  int write(platform::FileHandle file, std::span<const std::uint8_t> bytes) override {
    // The mark is set before the signal is raised, and the write then goes on as usual. The run
    // has to notice the signal afterwards, at its next file operation, with the temporary file
    // already in the directory.
    if (file == temporary_ && !raised_) {
      raised_ = true;
      ::raise(signal_);
    }
    return ForwardingFileSystem::write(file, bytes);
  }
  bool raised() const { return raised_; }

 private:
  int signal_;
  // No handle yet; -1 is also what a failed creation returns, so it does not match a file that is
  // open.
  platform::FileHandle temporary_ = -1;
  bool raised_ = false;
};

TEST(QuipsetSignals, ATerminationSignalWhileWritingEndsTheRunAndLeavesNoTemporaryFile) {
  // Must come before the first signal is raised: the default action of each signal used here would
  // end the test program itself.
  platform::watch_termination_signals();
  // A word with a dot names a file of the test's directory.
  const std::vector<std::string> cases[] = {
      {"add", "Q.TAG", "a", "new", "one"},
      {"remove", "Q.TAG", "1"},
      {"dedupe", "Q.TAG"},
      {"merge", "-o", "Q.TAG", "Q.TAG", "R.TAG"},
      {"merge", "-o", "NEW.TAG", "Q.TAG", "R.TAG"},
      {"extract", "-o", "out.txt", "Q.TAG"},
      {"import", "-o", "out.txt", "s.txt"},
      {"pick", "Q.TAG", "c"},
  };
  const std::string quotes =
      testsupport::quipset_of("Ann", {{"One"}, {"one."}, {"Two", "lines"}, {"three"}});
  // The quotes are written anew for each pair of signal and command, so no case depends on what an
  // earlier one did.
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1}) {
    for (const std::vector<std::string>& words : cases) {
      SCOPED_TRACE(words[0] + " " + words[1] + ", signal " + std::to_string(signal));
      testsupport::TempDir dir;
      testsupport::write_file(dir / "Q.TAG", quotes);
      testsupport::write_file(dir / "Q.POI", "00001");
      testsupport::write_file(dir / "R.TAG", testsupport::quipset_of("Bob", {{"Four"}}));
      testsupport::write_file(dir / "s.txt", "Joe\r\n-----\r\nhi\r\n");
      std::vector<std::string> args;
      for (const std::string& word : words) {
        // Words without a dot, such as "-o", "1" or "c", go through unchanged; "Q.TAG" becomes a
        // full path.
        args.push_back(word.find('.') == std::string::npos ? word : dir.file(word));
      }
      SignalledWhileWriting files(signal);
      std::ostringstream out, err;
      const int code = run_quipset(args, out, err, files, false);
      // The signal stays noted after the run that it ended. Without this the next run would end at
      // its first file operation, before writing anything.
      platform::clear_termination_signal();
      // Makes sure the command reached a write into a temporary file. If it had not, the checks
      // below could pass without having tested anything.
      ASSERT_TRUE(files.raised());
      // The shell's convention for a process ended by a signal: SIGTERM is 15 on Linux, which
      // gives 143.
      EXPECT_EQ(code, 128 + signal) << err.str();
      // The commands that change a collection leave its lock file.
      const bool locks = words[0] != "extract" && words[0] != "import";
      // Neither out.txt nor NEW.TAG may appear, and no temporary name either; apart from the lock
      // file the directory is as it was set up.
      EXPECT_EQ(dir.listing(),
                std::string(locks ? ".quipset.lock " : "") + "Q.POI Q.TAG R.TAG s.txt");
      EXPECT_EQ(testsupport::read_file(dir / "Q.TAG"), quotes);
      // Written before the run and compared after it, so a pick that was cut off must leave the
      // old contents, not a half-written file.
      EXPECT_EQ(testsupport::read_file(dir / "Q.POI"), "00001");
    }
  }
}

}  // namespace
}  // namespace quipset::companion
