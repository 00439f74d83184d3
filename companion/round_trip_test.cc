// The round trip as a property: for every file the converter writes,
// extracting its source and converting that again gives the same file byte
// for byte. Checked with the real converter over the bundled sample and
// over generated collections that reach into every shape the converter
// stores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "companion/extract.h"
#include "companion/fortune.h"
#include "companion/import.h"
#include "testsupport/memory_bytes.h"
#include "testsupport/program.h"
#include "testsupport/skip.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using testsupport::MemoryBytes;

namespace fs = std::filesystem;

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    quillex_ = testsupport::program_path("quillex");
    if (::access(quillex_.c_str(), X_OK) != 0) {
      QUIPSET_SKIP_OUTSIDE_CI() << "the converter is not built yet (" << quillex_.filename()
                                << " not found beside the tests); the round trip needs it";
    }
  }

  // Converts `source` (written as NAME.TXT) with the converter and returns
  // the Quipset file it writes.
  std::string convert(const std::string& name, const std::string& source) {
    testsupport::write_file(dir_.file(name + ".TXT"), source);
    testsupport::Finished ran = testsupport::run({.args = {quillex_.string(), name + ".TXT"},
                                                  .directory = dir_.path(),
                                                  .environment = {{"QUIPSET_TERMINAL", "none"}}});
    EXPECT_EQ(ran.code, 0) << "the converter failed on " << name;
    return ran.code == 0 ? testsupport::read_file(dir_.file(name + ".TAG")).value() : std::string();
  }

  void expect_round_trip(const std::string& source) {
    std::string original = convert("FIRST", source);
    ASSERT_FALSE(original.empty());
    MemoryBytes bytes(original);
    Extraction extraction = extract_source(bytes);
    ASSERT_FALSE(extraction.failure) << extraction.failure->reason;
    EXPECT_TRUE(extraction.warnings.empty()) << ::testing::PrintToString(extraction.warnings);
    std::string again = convert("SECOND", extraction.source);
    ASSERT_EQ(again.size(), original.size());
    EXPECT_TRUE(again == original) << "the converted extract differs from the original";
  }

  fs::path quillex_;
  testsupport::TempDir dir_;
};

TEST_F(RoundTrip, BundledSample) {
  expect_round_trip(
      testsupport::read_file(testsupport::source_path() / "sample" / "QUOTES.TXT").value());
}

// A collection from a seed, drawing on the shapes that matter: author lines
// of every kind (NONE, empty, cut at 40, trailing blanks, dashed), lines
// before the first separator, separators with text after them, empty
// taglines, empty lines, lines of 0 to 70 bytes of any byte a source line
// can hold, each of the line ends, a missing final line end, a source that
// ends with a separator, a trailing Ctrl-Z.
std::string generated_source(unsigned seed, int taglines) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> authors = {"Joe",
                                            "NONE",
                                            "",
                                            std::string(40, 'A'),
                                            std::string(38, 'b') + "cd",
                                            "Trailing blanks   ",
                                            "------ a dashed author ------",
                                            "Jos\x82 Mu\x84oz \xFE",
                                            "NONE  "};
  const std::vector<std::string> line_ends = {"\r\n", "\n", "\r"};
  const std::string& end = line_ends[seed % line_ends.size()];

  auto line = [&] {
    std::string text;
    int length = pick(4) == 0 ? 70 : pick(71);
    for (int i = 0; i < length; ++i) {
      int byte;
      do {
        byte = pick(5) == 0   ? 0x80 + pick(128)
               : pick(3) == 0 ? 0x01 + pick(0x1F)
                              : 0x20 + pick(0x5F);
      } while (byte == '\r' || byte == '\n' || byte == 0x1A);
      text += static_cast<char>(byte);
    }
    if (text.starts_with("-----")) text[0] = '+';
    return text;
  };

  std::string source = authors[seed % authors.size()] + end;
  for (int i = pick(3); i > 0; --i) source += line() + end;
  for (int t = 0; t < taglines; ++t) {
    source += pick(6) == 0 ? "----- " + std::to_string(t) : pick(6) == 0 ? "----------" : "-----";
    source += end;
    int lines = pick(8) == 0 ? 0 : 1 + pick(8);
    for (int l = 0; l < lines; ++l) source += pick(10) == 0 ? std::string() + end : line() + end;
  }
  switch (seed % 4) {
    case 0:
      source += "-----" + end;
      break;  // ends with a separator
    case 1:
      source += line();
      break;  // no final line end
    case 2:
      source += "\x1A";
      break;  // a Ctrl-Z after the last line
    default:
      break;
  }
  return source;
}

TEST_F(RoundTrip, GeneratedCollections) {
  const int sizes[] = {1, 2, 7, 40, 300, 3000};
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_round_trip(generated_source(seed, sizes[seed % std::size(sizes)]));
    if (HasFatalFailure()) return;
  }
}

// The same through UTF-8: extract --utf8, import, convert gives the file
// back byte for byte when every byte comes back through import, and names
// a line otherwise.
TEST_F(RoundTrip, ThroughUtf8) {
  const int sizes[] = {1, 2, 7, 40, 300, 3000};
  for (unsigned seed = 0; seed < 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::string source = generated_source(seed, sizes[seed % std::size(sizes)]);
    std::string lossless = source;
    for (char& c : lossless) {
      if (c == '\x07' || c == '\xFF') c = '~';  // their glyphs come back as other bytes
    }
    std::string original = convert("FIRST", lossless);
    ASSERT_FALSE(original.empty());
    MemoryBytes bytes(original);
    Utf8Source text = utf8_source(extract_source(bytes));
    EXPECT_TRUE(text.problems.empty()) << ::testing::PrintToString(text.problems);
    Import back = import_utf8(text.text);
    ASSERT_TRUE(back.refusals.empty()) << describe(back.refusals.front());
    std::string again = convert("SECOND", back.bytes);
    ASSERT_EQ(again.size(), original.size());
    EXPECT_TRUE(again == original) << "the converted import differs from the original";

    if (source == lossless) continue;
    MemoryBytes lossy(convert("LOSSY", source));
    EXPECT_FALSE(utf8_source(extract_source(lossy)).problems.empty());
    if (HasFatalFailure()) return;
  }
}

// A fortune file from a seed, and the words each entry must keep, as the
// importer writes them in code page 437: words of every length (some longer
// than a line), indents, tabs, blank lines, overstrikes, BELs, UTF-8 and
// Latin-1 letters, plain forms, words of hyphens, CR LF line ends.
struct GeneratedFortunes {
  std::string text;
  std::vector<std::vector<std::string>> words;
};

GeneratedFortunes generated_fortunes(unsigned seed, int entries) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  struct Piece {
    std::string fortune, cp437;
  };
  const std::vector<Piece> pieces = {
      {"a", "a"},
      {"Z", "Z"},
      {"\xC3\xA9", "\x82"},
      {"\xE9", "\x82"},
      {"_\bx", "x"},
      {"y\by", "y"},
      {"\a", ""},
      {"\xE2\x80\x94", "--"},
      {"\xE2\x80\xA6", "..."},
      {"-", "-"},
      {"%", "%"},
      {"\xE2\x96\x91", "\xB0"},
  };
  GeneratedFortunes out;
  for (int e = 0; e < entries; ++e) {
    std::vector<std::string>& words = out.words.emplace_back();
    int lines = 1 + pick(6);
    for (int l = 0; l < lines; ++l) {
      std::string line;
      if (pick(4) == 0) line += std::string(pick(12), ' ');
      if (pick(4) == 0) line += "\t";
      int count = pick(5) == 0 ? 0 : 1 + pick(14);
      for (int w = 0; w < count; ++w) {
        if (w > 0) line += pick(5) == 0 ? "\t" : std::string(1 + pick(3), ' ');
        int length = pick(20) == 0 ? 71 + pick(100) : 1 + pick(12);
        std::string word;
        for (int i = 0; i < length; ++i) {
          const Piece& piece =
              pick(3) == 0 ? pieces[pick(static_cast<int>(pieces.size()))] : pieces[pick(2)];
          line += piece.fortune;
          word += piece.cp437;
        }
        if (pick(10) == 0) {
          line += "-----";
          word += "-----";
        }
        // A Latin-1 byte must not start a valid UTF-8 sequence with the next.
        if (!line.empty() && static_cast<unsigned char>(line.back()) >= 0xC0) {
          line += "a";
          word += "a";
        }
        if (!word.empty()) words.push_back(word);
      }
      if (line == "%") line += " ";
      out.text += line + (seed % 2 ? "\r\n" : "\n");
    }
    if (words.empty()) {
      out.text += "end\n";
      words.push_back("end");
    }
    out.text += "%\n";
  }
  return out;
}

std::vector<std::string> words_of(const std::vector<std::string>& lines) {
  std::vector<std::string> words;
  for (const std::string& line : lines) {
    std::size_t at = 0;
    while ((at = line.find_first_not_of(' ', at)) != std::string::npos) {
      std::size_t end = std::min(line.find(' ', at), line.size());
      words.push_back(line.substr(at, end - at));
      at = end;
    }
  }
  return words;
}

// Whatever the fortunes hold, the source converts, and every entry keeps
// its words in order: each word whole, or, when it is too long for a line,
// in pieces that follow one another.
TEST_F(RoundTrip, FortunesImportedConvertAndKeepTheirWords) {
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GeneratedFortunes fortunes = generated_fortunes(seed, 50 + 200 * static_cast<int>(seed));
    FortuneOptions options;
    options.keep_long = true;
    FortuneImport result = import_fortunes({{"gen", fortunes.text}}, options);
    ASSERT_EQ(result.skipped, 0u) << ::testing::PrintToString(result.messages);
    ASSERT_EQ(result.taglines, fortunes.words.size());
    std::string file = convert("FORTUNE", result.source);
    ASSERT_FALSE(file.empty());
    MemoryBytes bytes(file);
    Extraction stored = extract_source(bytes);
    ASSERT_FALSE(stored.failure);
    EXPECT_TRUE(stored.warnings.empty()) << ::testing::PrintToString(stored.warnings);
    ASSERT_EQ(stored.taglines.size(), fortunes.words.size());
    for (std::size_t t = 0; t < stored.taglines.size(); ++t) {
      for (const std::string& line : stored.taglines[t]) {
        ASSERT_LE(line.size(), 70u) << "tagline " << t;
        ASSERT_FALSE(line.starts_with("-----")) << "tagline " << t;
      }
      std::vector<std::string> got = words_of(stored.taglines[t]);
      std::size_t g = 0;
      for (const std::string& word : fortunes.words[t]) {
        std::string joined;
        std::size_t pieces = 0;
        while (joined.size() < word.size() && g < got.size()) {
          joined += got[g++];
          ++pieces;
        }
        ASSERT_EQ(joined, word) << "tagline " << t;
        if (word.size() <= 30) {
          ASSERT_EQ(pieces, 1u) << "tagline " << t << ": " << word;
        }
      }
      ASSERT_EQ(g, got.size()) << "tagline " << t << " has words the entry did not";
    }
    if (HasFatalFailure()) return;
  }
}

// extract --fortune writes what strfile indexes entry by entry, and what
// import --fortune reads back into the same taglines, the author's line
// after each read as the author's and left out of them: merged with the
// original, the collection made from it adds nothing.
TEST_F(RoundTrip, FortuneFileBackForStrfileAndImport) {
  std::string source =
      "Joe\r\n-----\r\nCaf\x82 au lait\r\n%\r\n-----\r\n-----\r\n"
      "  two\r\n\r\n  lines\r\n";
  for (int t = 0; t < 100; ++t) source += "-----\r\nnumber " + std::to_string(t) + "\r\n";
  MemoryBytes bytes(convert("BACK", source));
  Extraction extraction = extract_source(bytes);
  std::string fortune = fortune_text(extraction);

  std::string expected = "Joe\r\n";
  for (const std::vector<std::string>& lines : extraction.taglines) {
    expected += "-----\r\n";
    for (const std::string& line : lines) expected += (line == "%" ? " %" : line) + "\r\n";
  }
  FortuneOptions options;
  options.author = "Joe";
  const std::string imported = import_fortunes({{"back", fortune}}, options).source;
  EXPECT_EQ(imported, expected);
  convert("AGAIN", imported);
  testsupport::Finished merged =
      testsupport::run({.args = {testsupport::program_path("quipset").string(), "merge", "-o",
                                 "MERGED.TAG", "BACK.TAG", "AGAIN.TAG"},
                        .directory = dir_.path()});
  EXPECT_EQ(merged.code, 0) << merged.err;
  EXPECT_NE(merged.out.find("103 taglines written, 103 duplicates dropped"), std::string::npos)
      << merged.out;

  for (const char* strfile : {"/usr/bin/strfile", "/usr/sbin/strfile"}) {
    if (::access(strfile, X_OK) != 0) continue;
    testsupport::write_file(dir_.file("back"), fortune);
    testsupport::Finished ran =
        testsupport::run({.args = {strfile, "back"}, .directory = dir_.path()});
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.out.find("There were 103 strings"), std::string::npos) << ran.out;
    return;
  }
  QUIPSET_SKIP_OUTSIDE_CI() << "strfile is not installed; the index was not checked";
}

TEST_F(RoundTrip, TheLargestCollection) {
  std::string source = "Joe\r\n";
  for (int t = 0; t < 65535; ++t) source += "-----\r\n" + std::string(t % 3 == 0 ? "" : "x\r\n");
  expect_round_trip(source);
}

}  // namespace
}  // namespace quipset::companion
