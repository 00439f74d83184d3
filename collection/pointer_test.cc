/*
 * Checks reading and saving against real files in temporary directories, and the choice of numbers
 * with plain values. The content cases write a file and read it back through read_pointer; the
 * number tests hand in stored values, a fixed draw or a seeded generator, so that each run sees
 * the same input. Two of the save tests also list the directory afterwards, to show that no helper
 * file stays behind.
 */
#include "collection/pointer.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::collection {
namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

struct PointerCase {
  const char* name;
  std::optional<std::string> content;  // nothing: no pointer file
  std::optional<long> stored;
};

class PointerContentTest : public ::testing::TestWithParam<PointerCase> {};

TEST_P(PointerContentTest, ReadsTheStoredNumber) {
  const PointerCase& c = GetParam();
  TempDir dir;
  std::string path = (dir / "QUOTES.POI").string();
  if (c.content) write_file(path, *c.content);
  EXPECT_EQ(read_pointer(platform::posix_file_system(), path), c.stored);
}

// Only the missing file gives no number here; an empty one, or one without digits, gives 0.
// "000123" is cut to its first five bytes, "00012", and so reads as 12.
INSTANTIATE_TEST_SUITE_P(
    Contents, PointerContentTest,
    ::testing::Values(PointerCase{"Missing", std::nullopt, std::nullopt},
                      PointerCase{"Empty", "", 0}, PointerCase{"SingleDigit", "7", 7},
                      PointerCase{"Saved", "00001", 1},
                      PointerCase{"OnlyFiveBytesRead", "000123", 12},
                      PointerCase{"BlanksAround", "  5  ", 5},
                      PointerCase{"TabAndNewline", "\t\n2", 2}, PointerCase{"Plus", "+0002", 2},
                      PointerCase{"Negative", "-0001", -1}, PointerCase{"TooLarge", "99999", 99999},
                      PointerCase{"TwoSigns", "+-3", 0}, PointerCase{"NoDigits", "abc", 0},
                      PointerCase{"DigitsThenText", "2x", 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Whether the open or the read is what fails on a directory, the result must be no number, not the
// 0 that an empty file gives.
TEST(PointerContentTest, DirectoryReadsAsNoPointer) {
  TempDir dir;
  std::filesystem::create_directory(dir / "QUOTES.POI");
  EXPECT_EQ(read_pointer(platform::posix_file_system(), (dir / "QUOTES.POI").string()),
            std::nullopt);
}

// Calls parse_pointer directly, since read_pointer would pass on five bytes at most. A result
// above 65535 exceeds any 16-bit count, so next_cyclic_number would start again at 0.
TEST(ParsePointerTest, LongDigitRunsDoNotOverflow) {
  std::string digits(40, '9');
  long value =
      parse_pointer(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()));
  EXPECT_GT(value, 65535);
}

struct CycleCase {
  std::optional<long> stored;
  std::uint16_t count;
  std::uint16_t next;
};

TEST(NextCyclicNumberTest, WrapsAndRejectsNumbersOutsideTheFile) {
  // The rows sit on both sides of the wrap: of 4 taglines, 2 gives 3, while 3 (the last) and 4
  // (past the end) give 0.
  const CycleCase cases[] = {
      {std::nullopt, 4, 0},
      {0, 4, 1},
      {2, 4, 3},
      {3, 4, 0},
      {4, 4, 0},
      {-5, 4, 0},
      {0, 1, 0},
      {std::nullopt, 1, 0},
      {298, 300, 299},
      {299, 300, 0},
      {65533, 65535, 65534},
      {65534, 65535, 0},
      {65535, 65535, 0},
      {100000, 65535, 0},
  };
  for (const CycleCase& c : cases) {
    EXPECT_EQ(next_cyclic_number(c.stored, c.count), c.next)
        << "stored " << (c.stored ? std::to_string(*c.stored) : "none") << " of " << c.count;
  }
}

TEST(DrawRandomNumberTest, OneDrawUpTo32768Taglines) {
  for (std::uint16_t count : {1, 4, 300, 32767, 32768}) {
    int draws = 0;
    // 32767 is the largest draw, so a count of 32768 gives 32767 and 300 gives 67 (32767 - 109 *
    // 300). The counter shows that no second draw is made.
    EXPECT_EQ(draw_random_number(count,
                                 [&] {
                                   ++draws;
                                   return 32767;
                                 }),
              32767 % count);
    EXPECT_EQ(draws, 1);
  }
}

// A draw of 0 to 32767, as a C library's rand() gives.
int draw_15_bits(std::minstd_rand& generator) { return static_cast<int>(generator() % 32768); }

TEST(DrawRandomNumberTest, ReachesEveryPartOfALargeFile) {
  std::minstd_rand generator(4711);
  const std::uint16_t count = 65535;
  std::set<int> sixteenths;
  int highest = 0;
  for (int i = 0; i < 20000; ++i) {
    int n = draw_random_number(count, [&] { return draw_15_bits(generator); });
    ASSERT_LT(n, count);
    highest = std::max(highest, n);
    // Numbers up to 65534 fall into groups 0 to 15. A single draw ends at 32767, in group 7, so
    // all sixteen appear only when two draws are combined.
    sixteenths.insert(n / 4096);
  }
  EXPECT_GT(highest, 65000);
  EXPECT_EQ(sixteenths.size(), 16u);
}

TEST(DrawRandomNumberTest, StaysBelowTheCount) {
  std::minstd_rand generator(1);
  // 300 takes the single draw; 32769 is the smallest count that takes two.
  for (std::uint16_t count : {300, 32769, 40000}) {
    for (int i = 0; i < 5000; ++i)
      ASSERT_LT(draw_random_number(count, [&] { return draw_15_bits(generator); }), count);
  }
}

TEST(SavePointerTest, WritesFiveDigitsWithoutLineEnd) {
  TempDir dir;
  std::string path = (dir / "QUOTES.POI").string();
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "00000"}, {12, "00012"}, {299, "00299"}, {65534, "65534"}};
  for (const auto& [number, expected] : cases) {
    ASSERT_EQ(save_pointer(platform::posix_file_system(), path, number), 0);
    EXPECT_EQ(read_file(path), expected);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"QUOTES.POI"});
}

// What must come first runs with the new file complete and the old one in
// place; when it fails the old one stays, and nothing is left beside it.
TEST(SavePointerTest, TheOldFileStaysUntilWhatComesFirstIsDone) {
  TempDir dir;
  std::string path = (dir / "QUOTES.POI").string();
  ASSERT_EQ(save_pointer(platform::posix_file_system(), path, 7), 0);
  // The failing pass comes first: it must leave 00007 in place, which the second pass then needs
  // as its old file.
  for (bool done : {false, true}) {
    int runs = 0;
    int error = save_pointer(platform::posix_file_system(), path, 8, [&] {
      ++runs;
      EXPECT_EQ(read_file(path), "00007");
      return done;
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(error, done ? 0 : ECANCELED);
    EXPECT_EQ(read_file(path), done ? "00008" : "00007");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"QUOTES.POI"});
  }
  // A pointer file that cannot be made stops before it.
  int runs = 0;
  // The callback would return true, so the error has to come from a step before it, and `runs`
  // staying 0 confirms that it was not called.
  EXPECT_EQ(save_pointer(platform::posix_file_system(), (dir / "missing" / "Q.POI").string(), 1,
                         [&] { return ++runs > 0; }),
            ENOENT);
  EXPECT_EQ(runs, 0);
}

TEST(SavePointerTest, ReportsWhyItCannotWrite) {
  TempDir dir;
  EXPECT_EQ(save_pointer(platform::posix_file_system(), (dir / "missing" / "Q.POI").string(), 1),
            ENOENT);
}

}  // namespace
}  // namespace quipset::collection
