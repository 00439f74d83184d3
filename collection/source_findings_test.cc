#include "collection/source_findings.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "testsupport/memory_file_system.h"
#include "testsupport/shaped_reads.h"

namespace quipset::collection {
namespace {

using K = FindingKind;

// A finding as the tests write it: the bytes as a string of their own.
struct Found {
  K kind;
  std::uint64_t line;
  std::size_t column;
  // Zero and empty by default, as in SourceFinding, so a case names only what its finding carries.
  std::uint64_t number = 0;
  std::string bytes = {};
  friend bool operator==(const Found&, const Found&) = default;
};

// Lets gtest print a finding readably when a comparison fails. The kind goes out as an int because
// a scoped enum has no output operator of its own.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "{kind " << static_cast<int>(f.kind) << ", " << f.line << ":" << f.column
             << ", number " << f.number << ", bytes \"" << f.bytes << "\"}";
}

class Recorded final : public FindingReport {
 public:
  void found(const SourceFinding& f) override {
    // The bytes are copied, since the view in a SourceFinding is valid only while it is being
    // reported.
    findings.push_back({f.kind, f.line, f.column, f.number, std::string(f.bytes)});
  }
  std::vector<Found> findings;
};

testsupport::Bytes bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The source's lines read through the rules, the end included.
std::vector<Found> findings_of(const std::string& source, SourceRules::Findings findings) {
  testsupport::MemoryFileSystem files;
  files.put("q.txt", bytes_of(source));
  SourceReader reader(files);
  // EXPECT and not ASSERT in this function: ASSERT returns without a value, which a function
  // giving a vector can't do.
  EXPECT_EQ(reader.open("q.txt"), 0);
  SourceRules rules(findings);
  Recorded report;
  EXPECT_EQ(rules.read_author(reader, report), 0);
  EXPECT_EQ(rules.read_lines(reader, report, [] {}), 0);
  // read_lines() leaves this call to its caller; without it kNoTagline would never be reported.
  rules.end(report);
  return report.findings;
}

// What the converter's scan makes of a source, errors only: the findings
// and the counts, its lines read one at a time (read_lines) or in spans
// where they pass (read_lines_counting).
struct Scanned {
  std::vector<Found> findings;
  std::uint64_t lines = 0, taglines = 0, bytes = 0;
  friend bool operator==(const Scanned&, const Scanned&) = default;
};

std::ostream& operator<<(std::ostream& out, const Scanned& s) {
  out << "{lines " << s.lines << ", taglines " << s.taglines << ", bytes " << s.bytes;
  for (const Found& f : s.findings) out << ", " << f;
  return out << "}";
}

Scanned scanned(const std::string& source, bool in_spans,
                std::size_t buffer = SourceReader::kDefaultBufferSize) {
  testsupport::MemoryFileSystem files;
  files.put("q.txt", bytes_of(source));
  SourceReader reader(files, buffer);
  EXPECT_EQ(reader.open("q.txt"), 0);
  SourceRules rules(SourceRules::Findings::kErrors);
  Recorded report;
  Scanned scan;
  EXPECT_EQ(rules.read_author(reader, report), 0);
  scan.bytes = reader.counted_bytes();
  if (in_spans) {
    EXPECT_EQ(rules.read_lines_counting(reader, report, [&](std::uint64_t n) { scan.bytes += n; }),
              0);
  } else {
    EXPECT_EQ(rules.read_lines(reader, report, [&] { scan.bytes += reader.counted_bytes(); }), 0);
  }
  rules.end(report);
  scan.findings = report.findings;
  scan.lines = rules.line();
  scan.taglines = rules.taglines();
  return scan;
}

struct RulesCase {
  // Becomes part of the test's name in gtest, so it must be unique among the cases and hold only
  // letters, digits and underscores.
  const char* name;
  std::string source;
  std::vector<Found> findings;  // every one; the errors among them in the errors-only mode
};

class SourceRulesTest : public ::testing::TestWithParam<RulesCase> {};

TEST_P(SourceRulesTest, EveryFindingWithItsPlaceAndNumbers) {
  EXPECT_EQ(findings_of(GetParam().source, SourceRules::Findings::kAll), GetParam().findings);
}

TEST_P(SourceRulesTest, TheErrorsOnlyModeGivesTheSameErrorsAndNoWarning) {
  std::vector<Found> errors;
  for (const Found& f : GetParam().findings)
    if (is_error(f.kind)) errors.push_back(f);
  EXPECT_EQ(findings_of(GetParam().source, SourceRules::Findings::kErrors), errors);
  EXPECT_EQ(scanned(GetParam().source, true).findings, errors);
}

const std::string k70(70, 'x'), k71(71, 'x'), k27(27, 'a'), k37(37, 'a'), k40(40, 'a'),
    k41(41, 'a');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceRulesTest,
    ::testing::Values(
        RulesCase{"AtTheLimits", k27 + "\r\n-----\r\n" + k70 + "\r\n", {}},
        // The footer shows 27 characters of the author line, the file keeps
        // 37, 40 are allowed.
        RulesCase{"AuthorPastTheFooter", k27 + "b\r\n-----\r\n",
                  {{K::kAuthorNotShownWhole, 1, 28, 28}}},
        RulesCase{"AuthorKeptWhole", k37 + "\r\n-----\r\n", {{K::kAuthorNotShownWhole, 1, 28, 37}}},
        RulesCase{"AuthorNotKeptWhole", k37 + "b\r\n-----\r\n",
                  {{K::kAuthorNotShownWhole, 1, 28, 38}, {K::kAuthorNotKeptWhole, 1, 38, 38}}},
        RulesCase{"AuthorAtItsLimit", k40 + "\r\n-----\r\n",
                  {{K::kAuthorNotShownWhole, 1, 28, 40}, {K::kAuthorNotKeptWhole, 1, 38, 40}}},
        RulesCase{"OverTheLimits", k41 + "\r\n" + k71 + "\r\n-----\r\n" + k71 + "\r\n-----" + k71,
                  {{K::kAuthorTooLong, 1, 41, 41},
                   {K::kLineTooLong, 2, 71, 71},
                   {K::kBeforeFirstSeparator, 2, 1},
                   {K::kLineTooLong, 4, 71, 71}}},
        // The length in the file counts, the bytes past the 255 kept too.
        RulesCase{"ALineCutByTheReader", "Joe\r\n-----\r\n" + std::string(300, 'y'),
                  {{K::kLineTooLong, 3, 71, 300}}},
        RulesCase{"AuthorSeparator", "-----\r\n-----\r\n", {{K::kAuthorIsSeparator, 1, 1}}},
        RulesCase{"AuthorStartingWithASeparator", "------\r\n-----\r\n", {}},
        RulesCase{"NoSeparator", "Joe\r\nabc\r\ndef", {{K::kBeforeFirstSeparator, 2, 1},
                                                       {K::kNoTagline, 3, 1}}},
        RulesCase{"OnlyAnAuthor", "Joe", {{K::kNoTagline, 1, 1}}},
        // The ninth line of each tagline, counted from 0 as dawnlit does.
        RulesCase{"NineLines", "Joe\r\n-----\r\n-----\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10",
                  {{K::kTooManyLinesShown, 12, 1, 1}}},
        // A BEL rings in a tagline's line but is drawn in the author line.
        RulesCase{"BytesShownBadly", "J\aoe\r\n-----\r\na\tb\x01\x01\r\n\a\ax\a\r\ncaf\xC3\xA9 \xE2\x82\xAC",
                  {{K::kControlByte, 1, 2, 1, "\a"},
                   {K::kControlByte, 3, 2, 3, "\t"},
                   {K::kBell, 4, 1, 3, "\a"},
                   {K::kUtf8, 5, 4, 2, "\xC3\xA9"}}},
        // Separators are not stored: no limit, no byte looked at.
        RulesCase{"ASeparatorIsNoLine", "Joe\r\n-----\t" + k71 + "\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(SourceRules, ARecordTooLongOnceATaglineAndTaglinesPastTheMostNumbered) {
  // 936 lines of 66 bytes store 65520 bytes; a line of 12 takes the record
  // to 65536, and the lines after it say nothing more.
  std::string source = "Joe\r\n-----\r\n-----\r\n";
  for (int i = 0; i < 936; ++i) source += std::string(66, 'x') + "\r\n";
  source += std::string(12, 'y') + "\r\nz\r\n-----\r\n";
  const std::uint64_t after = 3 + 936 + 3;
  // Three separators so far: 65532 more make the most a file holds, and
  // the first past them is numbered 65535, from 0.
  for (int i = 0; i < 65535 - 3; ++i) source += "-----\r\n";
  source += "-----\r\n-----";
  const std::vector<Found> errors = {{K::kRecordTooLong, 3 + 936 + 1, 1, 1},
                                     {K::kTooManyTaglines, after + 65535 - 3 + 1, 1, 65535}};
  EXPECT_EQ(findings_of(source, SourceRules::Findings::kErrors), errors);
  // The tagline's lines come in many spans, and so do the separators.
  EXPECT_EQ(scanned(source, true).findings, errors);
}

// Random sources of every kind of line the spans must tell apart: lines
// ended by CR LF, LF and CR, separators with text and without, near-misses
// of one, lines at and past the limit (separators too), taglines whose
// records reach the limit across spans, and a Ctrl-Z, read in buffers that
// cut them anywhere.
TEST(SourceRules, TheScanInSpansFindsAndCountsAsLineByLine) {
  std::mt19937 random(20270105);
  auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  static constexpr const char* kEndings[] = {"\r\n", "\r\n", "\r\n", "\n", "\r"};
  for (int round = 0; round < 60; ++round) {
    std::string source = "Joe\r\n";
    const std::size_t lines = below(4000);
    // A few sources of long taglines, whose records pass 65535 bytes.
    const std::size_t longest = round % 10 == 0 ? 2000 : 12;
    std::size_t in_tagline = 0;
    for (std::size_t i = 0; i < lines; ++i) {
      std::string line;
      switch (below(10)) {
        case 0:
          line = in_tagline >= below(longest) ? "-----" + std::string(below(3), '-') : "----";
          break;
        case 1:
          line = std::string(below(2) == 0 ? "x-----" : "----- a separator ") +
                 std::string(below(2) == 0 ? 0 : 40 + below(40), '-');
          break;
        case 2:
          line = std::string(70 + below(2) * (below(3) == 0 ? 1 + below(300) : 0), 'w');
          break;
        default:
          line = std::string(below(70), 'a' + static_cast<char>(below(3)));
          break;
      }
      in_tagline = line.starts_with("-----") ? 0 : in_tagline + 1;
      source += line + kEndings[below(std::size(kEndings))];
    }
    if (below(8) == 0) source.insert(below(source.size()), "\x1A");
    for (std::size_t buffer :
         {std::size_t{100}, std::size_t{4099}, SourceReader::kDefaultBufferSize}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", buffer " + std::to_string(buffer));
      ASSERT_EQ(scanned(source, true, buffer), scanned(source, false, buffer));
    }
  }
}

// The converter's first error ends its run from inside the report.
TEST(SourceRules, AReportThatThrowsStopsTheReadingAtItsLine) {
  struct Stop {};
  class StopAtFirst final : public FindingReport {
   public:
    void found(const SourceFinding&) override { throw Stop{}; }
  } stop;
  testsupport::MemoryFileSystem files;
  files.put("q.txt", bytes_of("Joe\r\n-----\r\n" + k71 + "\r\nmore\r\n"));
  SourceReader reader(files);
  ASSERT_EQ(reader.open("q.txt"), 0);
  SourceRules rules(SourceRules::Findings::kErrors);
  ASSERT_EQ(rules.read_author(reader, stop), 0);
  int after = 0;
  EXPECT_THROW(rules.read_lines(reader, stop, [&] { ++after; }), Stop);
  // next() counts the line before it looks at it, so the throw leaves line() at the line at fault.
  EXPECT_EQ(rules.line(), 3u);
  EXPECT_EQ(after, 1);
}

TEST(SourceRules, AReadErrorEndsTheLinesWithItsErrno) {
  testsupport::MemoryFileSystem memory;
  memory.put("q.txt", bytes_of("Joe\r\n-----\r\nabc\r\nmore\r\n"));
  {
    testsupport::ShapedReads files(memory, {.chunks = {}, .failing_from = 1});
    SourceReader reader(files, 8);
    ASSERT_EQ(reader.open("q.txt"), 0);
    SourceRules rules(SourceRules::Findings::kAll);
    Recorded report;
    EXPECT_EQ(rules.read_author(reader, report), EIO);
    EXPECT_TRUE(report.findings.empty());
  }
  testsupport::ShapedReads files(memory, {.chunks = {}, .failing_from = 3});
  SourceReader reader(files, 8);
  ASSERT_EQ(reader.open("q.txt"), 0);
  SourceRules rules(SourceRules::Findings::kAll);
  Recorded report;
  ASSERT_EQ(rules.read_author(reader, report), 0);
  int after = 0;
  EXPECT_EQ(rules.read_lines(reader, report, [&] { ++after; }), EIO);
  EXPECT_GE(after, 1);
  EXPECT_LT(after, 3);
}

TEST(SourceRules, CountsEveryLineAndEverySeparator) {
  testsupport::MemoryFileSystem files;
  files.put("q.txt", bytes_of("Joe\r\n-----\r\na\r\n-----\r\n-----x\r\nb"));
  SourceReader reader(files);
  ASSERT_EQ(reader.open("q.txt"), 0);
  SourceRules rules(SourceRules::Findings::kErrors);
  Recorded report;
  ASSERT_EQ(rules.read_author(reader, report), 0);
  EXPECT_EQ(rules.line(), 1u);
  std::vector<std::uint64_t> seen;
  ASSERT_EQ(rules.read_lines(reader, report, [&] { seen.push_back(rules.taglines()); }), 0);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 1, 2, 3, 3}));
  EXPECT_EQ(rules.line(), 6u);
}

#if defined(QUIPSET_SOURCE_READER_AVX2)
// Each way the spans are summed up, where the machine has it, against the
// one the scan takes (the tests above): spans of random lines and line
// ends, with the bytes after them in the reader's slack set at random too.
TEST(SourceRulesSpans, EachWaySumsUpAsTheScanDoes) {
  using source_findings_detail::SpanLines;
  auto same = [](const SpanLines& a, const SpanLines& b) {
    return a.lines == b.lines && a.counted == b.counted && a.separators == b.separators &&
           a.head_lines == b.head_lines && a.head_bytes == b.head_bytes &&
           a.tail_lines == b.tail_lines && a.tail_bytes == b.tail_bytes;
  };
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  if (!source_reader_detail::avx2_available()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937 random(20270106);
  auto below = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  static constexpr const char* kEndings[] = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 2000; ++round) {
    std::string span;
    while (span.size() < 1 + below(source_findings_detail::kSpanBytes - 80)) {
      std::string line = below(4) == 0 ? "-----" : "";
      line += std::string(below(60), below(3) == 0 ? '-' : 'a');
      span += line + kEndings[below(3)];
    }
    std::string slack(SourceReader::kSpanSlack, '-');
    slack[below(slack.size())] = "\r\nx"[below(3)];
    const std::string bytes = span + slack;
    const std::string_view view(bytes.data(), span.size());
    SpanLines expected, got;
    ASSERT_TRUE(source_findings_detail::summarize_span(view, expected));
    ASSERT_TRUE(source_findings_detail::summarize_span_avx2(view, got));
    EXPECT_TRUE(same(got, expected)) << "AVX2, round " << round;
    if (avx512) {
      ASSERT_TRUE(source_findings_detail::summarize_span_avx512(view, got));
      EXPECT_TRUE(same(got, expected)) << "AVX-512, round " << round;
    }
  }
}
#endif

TEST(StoredTagline, EachLineTakesItsLengthAndFourUpTo65535AndShowsUpToEightLines) {
  StoredTagline tagline;
  EXPECT_TRUE(tagline.fits());
  EXPECT_TRUE(tagline.shown());
  // Empty lines still take 4 bytes each, so eight of them make 32.
  for (int i = 0; i < 8; ++i) tagline.add_line(0);
  EXPECT_EQ(tagline.record_length(), 32u);
  EXPECT_TRUE(tagline.shown());
  // 65498 bytes and their 4 bring the 32 to 65534, one under the limit. As the ninth line it ends
  // shown() but not fits(): the two limits are apart.
  tagline.add_line(65535 - 32 - 4 - 1);
  EXPECT_EQ(tagline.lines(), 9u);
  EXPECT_FALSE(tagline.shown());
  EXPECT_EQ(tagline.record_length(), 65534u);
  EXPECT_TRUE(tagline.fits());
  // The sum must not wrap at 16 bits, where 65538 would read as 2 and seem to fit.
  tagline.add_line(0);  // 65538
  EXPECT_FALSE(tagline.fits());
}

TEST(SourceRuleQuestions, TheLimitsAndTheSeparator) {
  EXPECT_TRUE(author_fits(40));
  EXPECT_FALSE(author_fits(41));
  EXPECT_TRUE(tagline_line_fits(70));
  EXPECT_FALSE(tagline_line_fits(71));
  EXPECT_TRUE(is_separator("-----"));
  // Five dashes at the very start make a separator, whatever follows them; as the author line,
  // only exactly five dashes count.
  EXPECT_TRUE(is_separator("------ more"));
  EXPECT_FALSE(is_separator(" -----"));
  EXPECT_FALSE(is_separator("----"));
  EXPECT_TRUE(is_separator_as_author("-----"));
  EXPECT_FALSE(is_separator_as_author("------"));
  EXPECT_FALSE(is_separator_as_author("----- "));
}

}  // namespace
}  // namespace quipset::collection
