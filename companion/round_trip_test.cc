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

#include "companion/byte_source.h"
#include "companion/extract.h"
#include "companion/testing.h"
#include "testsupport/program.h"
#include "testsupport/skip.h"

namespace quipset::companion {
namespace {

namespace fs = std::filesystem;

fs::path source_dir() {
  if (const char* dir = std::getenv("QUIPSET_SOURCE_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path();
}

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
    testing::write_file(dir_.file(name + ".TXT"), source);
    testsupport::Finished ran = testsupport::run({.args = {quillex_.string(), name + ".TXT"},
                                                  .directory = dir_.path(),
                                                  .environment = {{"QUIPSET_TERMINAL", "none"}}});
    EXPECT_EQ(ran.code, 0) << "the converter failed on " << name;
    return ran.code == 0 ? testing::read_file(dir_.file(name + ".TAG")).value() : std::string();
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
  testing::TempDir dir_;
};

TEST_F(RoundTrip, BundledSample) {
  expect_round_trip(testing::read_file(source_dir() / "sample" / "QUOTES.TXT").value());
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

TEST_F(RoundTrip, TheLargestCollection) {
  std::string source = "Joe\r\n";
  for (int t = 0; t < 65535; ++t) source += "-----\r\n" + std::string(t % 3 == 0 ? "" : "x\r\n");
  expect_round_trip(source);
}

}  // namespace
}  // namespace quipset::companion
