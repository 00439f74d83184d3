/*
 * Builds Quipset files in memory from a signature text and a list of raw records, extracts them
 * and compares the text, the warnings and the failures with what is expected. The table of shapes
 * pins down extract_source on small files, each with its source text written out by hand. The
 * large mixed file then uses extract_source and the functions that work on its result as the
 * reference for extract_to, which must give the same text and warnings in each form tried. The
 * remaining tests cover the list of bytes that UTF-8 text cannot bring back, and the two failures:
 * a record cut short and a file of another kind.
 */
#include "companion/extract.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/memory_bytes.h"
#include "testsupport/quipset_builder.h"

namespace quipset::companion {
namespace {

using testsupport::MemoryBytes;

using testsupport::record_text;

// The records go to the file builder as they stand, so a case can hold bytes in a form that
// record_text does not give, such as "" or a record with a bare LF.
struct Shape {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  // Includes the prefix, so that a case can leave it out: " \xFE Joe" gives the author line "Joe",
  // while an empty field gives "NONE" and a warning.
  std::string author_field;  // the signature text of the header
  std::vector<std::string> records;
  std::string source;
  // One fragment of each warning, in order; none for a file the converter
  // could have written.
  std::vector<std::string> warnings;
};

class ExtractShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(ExtractShapes, GivesTheSourceBack) {
  const Shape& shape = GetParam();
  MemoryBytes bytes(testsupport::quipset_file(shape.author_field, shape.records));
  Extraction extraction = extract_source(bytes);
  ASSERT_FALSE(extraction.failure) << extraction.failure->reason;
  EXPECT_EQ(extraction.source, shape.source);
  // Has to stop the test on a mismatch, since the loop below indexes both lists by the expected
  // count.
  ASSERT_EQ(extraction.warnings.size(), shape.warnings.size())
      << ::testing::PrintToString(extraction.warnings);
  for (std::size_t i = 0; i < shape.warnings.size(); ++i) {
    EXPECT_NE(extraction.warnings[i].find(shape.warnings[i]), std::string::npos)
        << extraction.warnings[i];
  }
}

// An empty record and a record of one empty line differ in the source: the first puts nothing
// after its separator, the second a bare CR LF. So an empty record is fine between others but
// draws a warning as the last one, where its text would convert to one empty line. In the record
// "abc\n  two\r\ntail" the two blanks before "two" go, and "tail", which has no line end, is not
// written. A line of 71 characters is still written whole, with a warning.
INSTANTIATE_TEST_SUITE_P(
    Files, ExtractShapes,
    ::testing::Values(
        // Two separators in a row store an empty record; a source that ends
        // with a separator stores one empty line last.
        Shape{"EveryRecordShapeTheConverterWrites",
              " \xFE Joe",
              {record_text({"abc"}), "", record_text({"", "x  "}), record_text({"% \x82\xFE"}),
               record_text({""})},
              "Joe\r\n-----\r\nabc\r\n-----\r\n-----\r\n\r\nx  \r\n-----\r\n% "
              "\x82\xFE\r\n-----\r\n\r\n",
              {}},
        Shape{"AuthorNone", " \xFE NONE", {record_text({"a"})}, "NONE\r\n-----\r\na\r\n", {}},
        Shape{"EmptyAuthorLineIsNotNone", " \xFE ", {record_text({"a"})}, "\r\n-----\r\na\r\n", {}},
        Shape{"AuthorCutTo37Characters",
              " \xFE " + std::string(37, 'w'),
              {record_text({"a"})},
              std::string(37, 'w') + "\r\n-----\r\na\r\n",
              {}},
        Shape{"AuthorStartingWithDashes",
              " \xFE ------ dashes ------",
              {record_text({"a"})},
              "------ dashes ------\r\n-----\r\na\r\n",
              {}},
        Shape{"LongestLine",
              " \xFE Joe",
              {record_text({std::string(70, 'x')})},
              "Joe\r\n-----\r\n" + std::string(70, 'x') + "\r\n",
              {}},
        Shape{"NoSignatureAtAll",
              "",
              {record_text({"a"})},
              "NONE\r\n-----\r\na\r\n",
              {"holds no signature"}},
        Shape{"AuthorWithoutThePrefix",
              "Joe",
              {record_text({"a"})},
              "Joe\r\n-----\r\na\r\n",
              {"does not start with the signature prefix"}},
        Shape{"RecordNotInTheConvertersForm",
              " \xFE Joe",
              {"abc\n  two\r\ntail"},
              "Joe\r\n-----\r\nabc\r\ntwo\r\n",
              {"tagline 0: the record is not in the converter's line form"}},
        Shape{"LastRecordWithoutLines",
              " \xFE Joe",
              {record_text({"a"}), ""},
              "Joe\r\n-----\r\na\r\n-----\r\n",
              {"tagline 1: the last tagline has no line"}},
        Shape{"LineThatReadsAsASeparator",
              " \xFE Joe",
              {record_text({"-----x"}), record_text({"b"})},
              "Joe\r\n-----\r\n-----x\r\n-----\r\nb\r\n",
              {"tagline 0: a line starts with \"-----\""}},
        Shape{"LineTooLong",
              " \xFE Joe",
              {record_text({std::string(71, 'x')})},
              "Joe\r\n-----\r\n" + std::string(71, 'x') + "\r\n",
              {"longer than 70 characters"}},
        Shape{"LineWithCtrlZ",
              " \xFE Joe",
              {record_text({"a\x1A"})},
              "Joe\r\n-----\r\na\x1A\r\n",
              {"holds a CR or a Ctrl-Z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExtractUtf8, NamesEveryByteThatWouldNotComeBack) {
  MemoryBytes bytes(testsupport::quipset_file(
      " \xFE J\xFFo", {record_text({std::string("a\0b\x07\x07 \xFF", 7), "fine"})}));
  Utf8Source text = utf8_source(extract_source(bytes));
  EXPECT_EQ(text.problems,
            (std::vector<std::string>{
                "line 1, column 2 (the author line): byte 0xFF (U+00A0 '\xC2\xA0') comes back "
                "from import as 0x20",
                "line 3, column 2 (tagline 0, line 1): byte 0x00 (U+0020 ' ') comes back from "
                "import as 0x20",
                "line 3, column 4 (tagline 0, line 1): byte 0x07 (U+2022 '\xE2\x80\xA2') comes "
                "back from import as 0xF9",
                "line 3, column 5 (tagline 0, line 1): byte 0x07 (U+2022 '\xE2\x80\xA2') comes "
                "back from import as 0xF9",
                "line 3, column 7 (tagline 0, line 1): byte 0xFF (U+00A0 '\xC2\xA0') comes back "
                "from import as 0x20"}));
}

// Most taglines are written the quick way, a line a step, and the rest line
// by line; whichever way a tagline goes, every form gives what the walk
// line by line gives, with the same warnings. Each line around the edges
// of the quick way stands in a file long enough to be read in several
// views, near its start and again at its end, where no bytes follow.
TEST(Extract, EveryFormGivesWhatTheLineByLineWalkGives) {
  // "%" alone is the line that a fortune file gives a leading blank; "%%" and "% x" check that
  // longer lines starting the same way are left as they are. Lengths 70 and 71 are the longest
  // line without a warning and the first with one.
  const std::vector<std::string> lines = {"",
                                          "a",
                                          "%",
                                          "%%",
                                          "% x",
                                          "-",
                                          "-a",
                                          "-----",
                                          "a-",
                                          std::string(15, 'q'),
                                          std::string(16, 'q'),
                                          std::string(17, 'q'),
                                          std::string(61, 'r'),
                                          std::string(62, 'r'),
                                          std::string(63, 'r'),
                                          std::string(64, 'r'),
                                          std::string(65, 'r'),
                                          std::string(69, 's'),
                                          std::string(70, 's'),
                                          std::string(71, 's'),
                                          std::string(78, 's'),
                                          std::string(80, 's'),
                                          " ~ edges of printable ~ ",
                                          "caf\x82",
                                          std::string(69, 't') + "\xFF",
                                          "\x7F",
                                          "tab\there",
                                          "bell\x07",
                                          "ctrl-z\x1A",
                                          std::string("nul\0nul", 7),
                                          "cr\rin the line"};
  std::vector<std::string> records;
  // A tagline of each line alone, then of each line between two others.
  for (const std::string& line : lines) records.push_back(record_text({line}));
  for (const std::string& line : lines) records.push_back(record_text({"before", line, "after"}));
  // Records the converter does not write, and one of many lines.
  records.push_back("  no line end");
  // Has its line end but lacks the two leading blanks.
  records.push_back("no prefix\r\n");
  records.push_back("  lf only\n");
  // Unlike the three before it, this is a record the converter does write. It draws a warning only
  // as the last of a file, so the record of 40 lines has to stay after it.
  records.push_back("");
  records.push_back(record_text(std::vector<std::string>(40, std::string(50, 'm'))));
  // Counts 60 bytes a record as a rough size, so it stops at 5120 records or more. A round adds 67
  // (31 lines in two settings, then 5 more), which makes 77 rounds and 5159 records.
  std::vector<std::string> all;
  while (all.size() * 60 < 300 * 1024) all.insert(all.end(), records.begin(), records.end());
  // The same source is read by extract_source and again for each form, so an extraction must not
  // depend on where an earlier one stopped reading.
  MemoryBytes bytes(testsupport::quipset_file(" \xFE Joe Q.", all));
  const Extraction extraction = extract_source(bytes);
  ASSERT_FALSE(extraction.failure);
  const Utf8Source utf8 = utf8_source(extraction);
  // The order counts in the comparison: the warnings about the file come first, then the bytes
  // that would not come back.
  std::vector<std::string> utf8_warnings = extraction.warnings;
  utf8_warnings.insert(utf8_warnings.end(), utf8.problems.begin(), utf8.problems.end());
  // Refers to the texts and lists without copying them, so they must outlive the loop.
  struct Form {
    ExtractForm form;
    const std::string& text;
    const std::vector<std::string>& warnings;
  };
  const std::string fortune = fortune_text(extraction);
  for (const Form& form : {Form{ExtractForm::kSource, extraction.source, extraction.warnings},
                           Form{ExtractForm::kUtf8, utf8.text, utf8_warnings},
                           Form{ExtractForm::kFortune, fortune, extraction.warnings}}) {
    SCOPED_TRACE(static_cast<int>(form.form));
    std::ostringstream out;
    const ExtractReport report = extract_to(bytes, form.form, out);
    ASSERT_FALSE(report.failure);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both large texts on a mismatch.
    EXPECT_TRUE(out.str() == form.text);
    EXPECT_EQ(report.warnings, form.warnings);
  }
}

TEST(Extract, FailsOnARecordOutsideTheFile) {
  std::string file =
      testsupport::quipset_file(" \xFE Joe", {record_text({"abc"}), record_text({"def"})});
  // Taking one byte off the end leaves the first record whole and the second one byte short, so
  // the reason must name tagline 1, counted from 0.
  file.resize(file.size() - 1);
  MemoryBytes bytes(file);
  Extraction extraction = extract_source(bytes);
  ASSERT_TRUE(extraction.failure);
  EXPECT_EQ(extraction.failure->code, kTrouble);
  EXPECT_NE(extraction.failure->reason.find("tagline 1"), std::string::npos);
}

TEST(Extract, FailsOnAFileThatIsNoQuipsetFile) {
  MemoryBytes bytes(std::string(300, 'x'));
  Extraction extraction = extract_source(bytes);
  ASSERT_TRUE(extraction.failure);
  EXPECT_EQ(extraction.failure->code, kTrouble);
  // The code is the same as for a record cut short, so only the reason tells the two failures
  // apart.
  EXPECT_NE(extraction.failure->reason.find("not a Quipset file"), std::string::npos);
}

}  // namespace
}  // namespace quipset::companion
