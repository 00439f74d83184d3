#include "companion/pick.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "companion/testing.h"
#include "testsupport/program.h"
#include "testsupport/shell.h"

namespace quipset::companion {
namespace {

namespace fs = std::filesystem;
using testing::record_text;

struct Picked {
  int code;
  std::string out;
  std::string err;
};

Picked pick(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int code = run_pick(args, out, err, console::posix_file_system());
  return {code, out.str(), err.str()};
}

// Numbered one-line taglines "tagline N", and a nine-line one where asked.
std::string numbered(std::string_view author, int count, const std::set<int>& nine_lines = {}) {
  std::vector<std::string> records;
  for (int n = 0; n < count; ++n) {
    std::vector<std::string> lines{"tagline " + std::to_string(n)};
    if (nine_lines.count(n)) lines.resize(9, "more");
    records.push_back(record_text(lines));
  }
  return testing::quipset_file(author, records);
}

int shown_number(const std::string& out) {
  if (!out.starts_with("tagline ")) return -1;
  return std::atoi(out.c_str() + 8);
}

class Pick : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string tag_ = dir_.file("QUOTES.TAG");
  std::string pointer_ = dir_.file("QUOTES.POI");
};

TEST_F(Pick, WritesTheLinesAsGlyphsInUtf8ThenTheAuthor) {
  const std::string record = record_text({"Caf\x82 \x1B[2J", "", "100%\x07"});
  testing::write_file(tag_, testing::quipset_file(" \xFE Joe Bloggs", {record}));
  Picked r = pick({tag_});
  EXPECT_EQ(r.code, kPicked);
  EXPECT_EQ(r.out, "Caf\xC3\xA9 \xE2\x86\x90[2J\n\n100%\xE2\x80\xA2\n-- Joe Bloggs\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pick({"--no-author", tag_, "r"}).out,
            "Caf\xC3\xA9 \xE2\x86\x90[2J\n\n100%\xE2\x80\xA2\n");
}

TEST_F(Pick, AnAuthorNoneIsNoAuthor) {
  testing::write_file(tag_, testing::quipset_file(" \xFE NONE", {record_text({"abc"})}));
  EXPECT_EQ(pick({tag_}).out, "abc\n");
}

TEST_F(Pick, RandomReachesEveryTaglineThatFitsAndNoOther) {
  testing::write_file(tag_, numbered(" \xFE Joe", 6, {1, 4}));
  std::set<int> shown;
  for (int i = 0; i < 300; ++i) {
    Picked r = pick({tag_, "R"});
    ASSERT_EQ(r.code, kPicked) << r.err;
    shown.insert(shown_number(r.out));
  }
  EXPECT_EQ(shown, (std::set<int>{0, 2, 3, 5}));
  EXPECT_FALSE(fs::exists(pointer_));
}

TEST_F(Pick, RandomFindsTheFewThatFitInALargeFile) {
  std::set<int> long_ones;
  for (int n = 0; n < 2000; ++n)
    if (n != 1234) long_ones.insert(n);
  testing::write_file(tag_, numbered(" \xFE Joe", 2000, long_ones));
  Picked r = pick({tag_});
  EXPECT_EQ(r.code, kPicked);
  EXPECT_EQ(shown_number(r.out), 1234);
  EXPECT_EQ(pick({"--max-lines", "9", tag_}).code, kPicked);
}

TEST_F(Pick, CyclicWalksTheDisplayersCycleThroughItsPointerFile) {
  testing::write_file(tag_, numbered(" \xFE Joe", 5, {2}));
  std::vector<int> shown;
  std::vector<std::string> pointers;
  for (int i = 0; i < 6; ++i) {
    Picked r = pick({tag_, "c"});
    ASSERT_EQ(r.code, kPicked) << r.err;
    shown.push_back(shown_number(r.out));
    pointers.push_back(testing::read_file(pointer_).value_or(""));
  }
  // The nine-line tagline 2 is passed over; after the last comes the first.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 3, 4, 0, 1}));
  EXPECT_EQ(pointers,
            (std::vector<std::string>{"00000", "00001", "00003", "00004", "00000", "00001"}));
  // The pointer the displayer left is where the cycle goes on; the name
  // without ".TAG" finds the same files.
  testing::write_file(pointer_, "00002");
  EXPECT_EQ(shown_number(pick({dir_.file("QUOTES"), "C"}).out), 3);
  EXPECT_EQ(dir_.listing(), "QUOTES.POI QUOTES.TAG");
}

TEST_F(Pick, NoneThatFitsIsExitOneAndLeavesThePointer) {
  testing::write_file(tag_, numbered(" \xFE Joe", 3, {0, 1, 2}));
  testing::write_file(pointer_, "00001");
  for (const char* method : {"c", "r"}) {
    Picked r = pick({tag_, method});
    EXPECT_EQ(r.code, kNothingToPick);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quipset: " + tag_ + ": no tagline of at most 8 lines\n");
  }
  EXPECT_EQ(testing::read_file(pointer_), "00001");
}

TEST_F(Pick, RefusesWhatItCannotReadOrWrite) {
  std::string damaged = numbered(" \xFE Joe", 2);
  testing::set_entry(damaged, 1, {static_cast<std::uint32_t>(damaged.size()), 10, 0});
  testing::write_file(tag_, damaged);
  testing::write_file(dir_.file("TEXT.TAG"), "not a collection\n");
  testing::write_file(dir_.file("SELF.POI"), numbered(" \xFE Joe", 1));
  fs::create_directory(dir_.file("HELD.POI"));
  testing::write_file(dir_.file("LINKED.TAG"), numbered(" \xFE Joe", 1));
  fs::create_symlink("LINKED.TAG", dir_.file("LINKED.POI"));
  testing::write_file(dir_.file("HELD.TAG"), numbered(" \xFE Joe", 1));
  struct Refusal {
    std::vector<std::string> args;
    std::string message;
  };
  const Refusal refusals[] = {
      {{dir_.file("MISSING.TAG")}, "MISSING.TAG: No such file or directory"},
      {{dir_.file("TEXT.TAG")}, "TEXT.TAG: not a Quipset file"},
      {{"--max-lines", "0", tag_, "c"}, "QUOTES.TAG: damaged: the record of tagline 1"},
      // Its pointer file would be the collection itself.
      {{dir_.file("SELF.POI"), "c"}, "SELF.POI: the pointer file would be the collection"},
      {{dir_.file("LINKED.TAG"), "c"}, "LINKED.TAG: the pointer file would be the collection"},
      {{dir_.file("HELD.TAG"), "c"}, "cannot write " + dir_.file("HELD.POI")},
      {{tag_, "x"}, "pick reads c (cyclic) or r (random), not \"x\""},
      {{"--max-lines", "many", tag_}, "--max-lines needs a number, not \"many\""},
      {{"--max-lines"}, "--max-lines needs a number"},
      {{"--colour", tag_}, "pick has no option \"--colour\""},
      {{}, "pick needs a file"},
      {{tag_, "c", "r"}, "pick needs a file"},
  };
  for (const Refusal& refusal : refusals) {
    Picked r = pick(refusal.args);
    EXPECT_EQ(r.code, kPickFailed) << refusal.message;
    EXPECT_EQ(r.out, "") << refusal.message;
    EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(pointer_));
  EXPECT_EQ(testing::read_file(dir_.file("SELF.POI")), numbered(" \xFE Joe", 1));
}

// Two picks at once take two steps of the cycle: never the same tagline,
// never a step lost.
TEST_F(Pick, TwoCyclicPicksAtOnceTakeTwoSteps) {
  testing::write_file(tag_, numbered(" \xFE Joe", 1000));
  for (int round = 0; round < 120; ++round) {
    Picked first, second;
    std::thread a([&] { first = pick({"--no-author", tag_, "c"}); });
    std::thread b([&] { second = pick({"--no-author", tag_, "c"}); });
    a.join();
    b.join();
    ASSERT_EQ(first.code, kPicked) << first.err;
    ASSERT_EQ(second.code, kPicked) << second.err;
    const std::set<int> shown{shown_number(first.out), shown_number(second.out)};
    ASSERT_EQ(shown, (std::set<int>{2 * round, 2 * round + 1})) << "round " << round;
  }
  EXPECT_EQ(testing::read_file(pointer_), "00239");
}

TEST_F(Pick, ManyProcessesPickingAtOnceShareOneCycle) {
  testing::write_file(tag_, numbered(" \xFE Joe", 1000));
  const std::string program = testsupport::program_path("quipset").string();
  // Eight processes of 25 picks each, all at once.
  std::string script = "cd " + testsupport::shell_quoted(dir_.path().string()) +
                       " && for w in 1 2 3 4 5 6 7 8; do (for i in $(seq 25); do " +
                       testsupport::shell_quoted(program) +
                       " pick --no-author QUOTES.TAG c || echo failed; done > out.$w) & " +
                       "done; wait; cat out.*";
  std::string output = testsupport::run_shell(script).output;
  std::multiset<int> shown;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) shown.insert(shown_number(line));
  std::multiset<int> expected;
  for (int n = 0; n < 200; ++n) expected.insert(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(testing::read_file(pointer_), "00199");
}

}  // namespace
}  // namespace quipset::companion
