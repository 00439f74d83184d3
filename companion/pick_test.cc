#include "companion/pick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "collection/file_bytes.h"
#include "companion/run.h"
#include "format/layout.h"
#include "testsupport/counting_file_system.h"
#include "testsupport/fault_injecting_file_system.h"
#include "testsupport/fault_loop.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/fixed_random.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
#include "testsupport/naming_file_system.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/shell.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

namespace fs = std::filesystem;
using testsupport::record_text;

struct Picked {
  int code;
  std::string out;
  std::string err;
};

// What a pick with no file falls back on, and where its draws come from.
struct PickSources {
  std::optional<std::string> collection = std::nullopt;
  std::optional<std::string> data_home = std::nullopt;
  std::optional<std::string> home = std::nullopt;
  platform::RandomSource& random = platform::system_random_source();
  std::optional<std::string> date = std::nullopt;
  console::Clock* clock = nullptr;
};

// A pick, through the tool's front, written to `out`.
int pick_to(std::ostream& out, std::ostream& err, const std::vector<std::string>& args,
            platform::FileSystem& files = platform::posix_file_system(),
            const PickSources& sources = {}) {
  std::vector<std::string> words{"pick"};
  words.insert(words.end(), args.begin(), args.end());
  return run_quipset(
      words, out, err, files,
      {.environment = {sources.collection, sources.data_home, sources.home, sources.date},
       .random = sources.random,
       .clock = sources.clock});
}

// A pick with no environment to fall back on, unless a test gives one.
Picked pick(const std::vector<std::string>& args,
            platform::FileSystem& files = platform::posix_file_system(),
            const PickSources& sources = {}) {
  std::ostringstream out, err;
  int code = pick_to(out, err, args, files, sources);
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
  return testsupport::quipset_file(author, records);
}

int shown_number(const std::string& out) {
  if (!out.starts_with("tagline ")) return -1;
  return std::atoi(out.c_str() + 8);
}

class Pick : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  std::string tag_ = dir_.file("QUOTES.TAG");
  std::string pointer_ = dir_.file("QUOTES.POI");
};

TEST_F(Pick, WritesTheLinesAsGlyphsInUtf8ThenTheAuthor) {
  const std::string record = record_text({"Caf\x82 \x1B[2J", "", "100%\x07"});
  testsupport::write_file(tag_, testsupport::quipset_file(" \xFE Joe Bloggs", {record}));
  Picked r = pick({tag_});
  EXPECT_EQ(r.code, kSuccess);
  EXPECT_EQ(r.out, "Caf\xC3\xA9 \xE2\x86\x90[2J\n\n100%\xE2\x80\xA2\n-- Joe Bloggs\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(pick({"--no-author", tag_, "r"}).out,
            "Caf\xC3\xA9 \xE2\x86\x90[2J\n\n100%\xE2\x80\xA2\n");
}

TEST_F(Pick, AnAuthorNoneIsNoAuthor) {
  testsupport::write_file(tag_, testsupport::quipset_file(" \xFE NONE", {record_text({"abc"})}));
  EXPECT_EQ(pick({tag_}).out, "abc\n");
}

TEST_F(Pick, RandomReachesEveryTaglineThatFitsAndNoOther) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 6, {1, 4}));
  std::set<int> shown;
  for (int i = 0; i < 300; ++i) {
    Picked r = pick({tag_, "R"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    shown.insert(shown_number(r.out));
  }
  EXPECT_EQ(shown, (std::set<int>{0, 2, 3, 5}));
  EXPECT_FALSE(fs::exists(pointer_));
}

TEST_F(Pick, RandomFindsTheFewThatFitInALargeFile) {
  std::set<int> long_ones;
  for (int n = 0; n < 2000; ++n)
    if (n != 1234) long_ones.insert(n);
  testsupport::write_file(tag_, numbered(" \xFE Joe", 2000, long_ones));
  Picked r = pick({tag_});
  EXPECT_EQ(r.code, kSuccess);
  EXPECT_EQ(shown_number(r.out), 1234);
  EXPECT_EQ(pick({"--max-lines", "9", tag_}).code, kSuccess);
}

TEST_F(Pick, CyclicWalksTheDisplayersCycleThroughItsPointerFile) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 5, {2}));
  std::vector<int> shown;
  std::vector<std::string> pointers;
  for (int i = 0; i < 6; ++i) {
    Picked r = pick({tag_, "c"});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    shown.push_back(shown_number(r.out));
    pointers.push_back(testsupport::read_file(pointer_).value_or(""));
  }
  // The nine-line tagline 2 is passed over; after the last comes the first.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 3, 4, 0, 1}));
  EXPECT_EQ(pointers,
            (std::vector<std::string>{"00000", "00001", "00003", "00004", "00000", "00001"}));
  // The pointer the displayer left is where the cycle goes on; the name
  // without ".TAG" finds the same files.
  testsupport::write_file(pointer_, "00002");
  EXPECT_EQ(shown_number(pick({dir_.file("QUOTES"), "C"}).out), 3);
  EXPECT_EQ(dir_.listing(), ".quipset.lock QUOTES.POI QUOTES.TAG");
}

TEST_F(Pick, NoneThatFitsIsExitOneAndLeavesThePointer) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3, {0, 1, 2}));
  testsupport::write_file(pointer_, "00001");
  for (const char* method : {"c", "r"}) {
    Picked r = pick({tag_, method});
    EXPECT_EQ(r.code, kNegative);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quipset: " + tag_ + ": no tagline of at most 8 lines\n");
  }
  EXPECT_EQ(testsupport::read_file(pointer_), "00001");
}

TEST_F(Pick, RefusesWhatItCannotReadOrWrite) {
  std::string damaged = numbered(" \xFE Joe", 2);
  testsupport::set_entry(damaged, 1, {static_cast<std::uint32_t>(damaged.size()), 10, 0});
  testsupport::write_file(tag_, damaged);
  testsupport::write_file(dir_.file("TEXT.TAG"), "not a collection\n");
  testsupport::write_file(dir_.file("SELF.POI"), numbered(" \xFE Joe", 1));
  fs::create_directory(dir_.file("HELD.POI"));
  testsupport::write_file(dir_.file("LINKED.TAG"), numbered(" \xFE Joe", 1));
  fs::create_symlink("LINKED.TAG", dir_.file("LINKED.POI"));
  testsupport::write_file(dir_.file("HELD.TAG"), numbered(" \xFE Joe", 1));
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
      {{tag_, "x"}, "quipset pick: reads c (cyclic) or r (random), not \"x\""},
      {{"--max-lines", "many", tag_}, "quipset pick: --max-lines: \"many\" is not a whole number"},
      {{"--max-lines"}, "quipset pick: --max-lines needs a number"},
      {{"--colour", tag_}, "quipset pick: no option \"--colour\""},
      {{}, "quipset pick: needs a file"},
      {{tag_, "c", "r"}, "quipset pick: needs a file"},
  };
  for (const Refusal& refusal : refusals) {
    Picked r = pick(refusal.args);
    EXPECT_EQ(r.code, kTrouble) << refusal.message;
    EXPECT_EQ(r.out, "") << refusal.message;
    EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(pointer_));
  EXPECT_EQ(testsupport::read_file(dir_.file("SELF.POI")), numbered(" \xFE Joe", 1));
  // A pointer file the new one cannot take the place of fails only once the
  // tagline is shown, as the pointer moves on only after that.
  Picked held = pick({dir_.file("HELD.TAG"), "c"});
  EXPECT_EQ(held.code, kTrouble);
  EXPECT_EQ(held.out, "tagline 0\n-- Joe\n");
  EXPECT_EQ(held.err, "quipset: " + dir_.file("HELD.TAG") + ": cannot write " +
                          dir_.file("HELD.POI") + ": Is a directory\n");
  EXPECT_TRUE(fs::is_directory(dir_.file("HELD.POI")));
}

// Two picks at once take two steps of the cycle: never the same tagline,
// never a step lost.
TEST_F(Pick, TwoCyclicPicksAtOnceTakeTwoSteps) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 1000));
  for (int round = 0; round < 120; ++round) {
    Picked first, second;
    std::thread a([&] { first = pick({"--no-author", tag_, "c"}); });
    std::thread b([&] { second = pick({"--no-author", tag_, "c"}); });
    a.join();
    b.join();
    ASSERT_EQ(first.code, kSuccess) << first.err;
    ASSERT_EQ(second.code, kSuccess) << second.err;
    const std::set<int> shown{shown_number(first.out), shown_number(second.out)};
    ASSERT_EQ(shown, (std::set<int>{2 * round, 2 * round + 1})) << "round " << round;
  }
  EXPECT_EQ(testsupport::read_file(pointer_), "00239");
}

// Eight processes of 25 picks each, all at once, then what they printed;
// `meanwhile` runs in the background until they are done.
std::string picks_at_once(const testsupport::TempDir& dir, const std::string& meanwhile = "") {
  const std::string program = testsupport::program_path("quipset").string();
  std::string script = "cd " + testsupport::shell_quoted(dir.path().string()) + " || exit 1; ";
  if (!meanwhile.empty()) script += "(" + meanwhile + ") & busy=$! && ";
  script += "for w in 1 2 3 4 5 6 7 8; do (for i in $(seq 25); do " +
            testsupport::shell_quoted(program) +
            " pick --no-author QUOTES.TAG c || echo failed; done > out.$w) & pids=\"$pids $!\"; " +
            "done; wait $pids; ";
  if (!meanwhile.empty()) script += "kill $busy; wait $busy; ";
  return testsupport::run_shell(script + "cat out.*").output;
}

// What runs beside the picks: nothing, or the collection rebuilt over and
// over (a new file, the same taglines, renamed over the old one as the
// converter does).
struct AtOnceCase {
  const char* name;
  std::string meanwhile;
};

class PickAtOnce : public Pick, public ::testing::WithParamInterface<AtOnceCase> {};

TEST_P(PickAtOnce, ManyProcessesShareOneCycle) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 1000));
  std::string output = picks_at_once(dir_, GetParam().meanwhile);
  std::multiset<int> shown;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) shown.insert(shown_number(line));
  std::multiset<int> expected;
  for (int n = 0; n < 200; ++n) expected.insert(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(testsupport::read_file(pointer_), "00199");
}

INSTANTIATE_TEST_SUITE_P(Beside, PickAtOnce,
                         ::testing::Values(AtOnceCase{"Nothing", ""},
                                           AtOnceCase{"ARebuild",
                                                      "while :; do cp QUOTES.TAG QUOTES.new && "
                                                      "mv QUOTES.new QUOTES.TAG; done"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pick of a collection rebuilt under it (a new file renamed over the old
// one) still waits for the pick before it: here the second pick runs on the
// new file while the first, on the old one, holds its lock between the
// read of the pointer file and its replacement.
TEST_F(Pick, ACyclicPickWaitsForTheOneBeforeItAcrossARebuild) {
  const std::string collection = numbered(" \xFE Joe", 1000);
  testsupport::write_file(tag_, collection);
  testsupport::NamingFileSystem files(platform::posix_file_system());
  std::future<Picked> later;
  files.before = [&](const std::string& operation) {
    if (operation != "open_read " + pointer_ || later.valid()) return;
    testsupport::write_file(tag_ + ".new", collection);
    fs::rename(tag_ + ".new", tag_);
    later = std::async(std::launch::async, [&] { return pick({"--no-author", tag_, "c"}); });
    // The second pick must wait for this one: it may not end meanwhile.
    later.wait_for(std::chrono::milliseconds(500));
  };
  Picked first = pick({"--no-author", tag_, "c"}, files);
  ASSERT_TRUE(later.valid());
  Picked second = later.get();
  ASSERT_EQ(first.code, kSuccess) << first.err;
  ASSERT_EQ(second.code, kSuccess) << second.err;
  EXPECT_EQ(shown_number(first.out), 0);
  EXPECT_EQ(shown_number(second.out), 1);
  EXPECT_EQ(testsupport::read_file(pointer_), "00001");
}

// The lock reaches the file system under a test's wrapper of the file layer.
TEST_F(Pick, AWrappedFileLayerKeepsTheLock) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3));
  testsupport::CountingFileSystem counted(platform::posix_file_system());
  platform::FileSystem& below = counted;
  testsupport::ForwardingFileSystem wrapped(below);
  EXPECT_EQ(pick({tag_, "c"}, wrapped).code, kSuccess);
  EXPECT_EQ(counted.calls("lock"), 1);
}

// The pointer moves on only once the tagline is written: a pick whose
// output was lost is picked again.
TEST_F(Pick, ATaglineNotWrittenLeavesThePointer) {
  struct Lost : std::streambuf {
    int overflow(int) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
  };
  testsupport::write_file(tag_, numbered(" \xFE Joe", 5));
  for (std::optional<std::string> before : {std::optional<std::string>(), {"00002"}}) {
    SCOPED_TRACE(before.value_or("no pointer file"));
    if (before) testsupport::write_file(pointer_, *before);
    Lost lost;
    std::ostream out(&lost);
    std::ostringstream err;
    EXPECT_EQ(pick_to(out, err, {tag_, "c"}), kTrouble);
    EXPECT_EQ(err.str(), "quipset: cannot write to standard output\n");
    EXPECT_EQ(testsupport::read_file(pointer_), before);
    EXPECT_EQ(dir_.listing(),
              before ? ".quipset.lock QUOTES.POI QUOTES.TAG" : ".quipset.lock QUOTES.TAG");
  }
}

// One tagline that fits among the most a file holds: the walk past the
// others reads the index in one pass, not an entry then its record each
// (131 202 reads of the file, where this is a few hundred at most).
TEST_F(Pick, AWalkPastTaglinesThatDoNotFitReadsTheIndexOnce) {
  constexpr int kCount = 65535, kFits = 40000;
  std::set<int> long_ones;
  for (int n = 0; n < kCount; ++n)
    if (n != kFits) long_ones.insert(n);
  const std::string collection = numbered(" \xFE Joe", kCount, long_ones);
  testsupport::write_file(tag_, collection);
  // The file read once through a 64 KiB window, and the random draws that
  // come before the walk, two windows each.
  const std::size_t most_reads = collection.size() / (64 * 1024) + 1 + 2 * 64 + 8;
  for (const char* method : {"r", "c"}) {
    SCOPED_TRACE(method);
    testsupport::CountingFileSystem counted(platform::posix_file_system());
    Picked r = pick({tag_, method}, counted);
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(shown_number(r.out), kFits);
    EXPECT_LE(static_cast<std::size_t>(counted.calls("read")), most_reads);
  }
}

// The pointer file is never the collection, whichever way the collection
// is named: through a symlink, a hard link, a relative path from another
// directory, a linked directory.
TEST_F(Pick, ThePointerFileIsNeverTheCollectionHoweverItIsNamed) {
  const std::string collection = numbered(" \xFE Joe", 2);
  fs::create_directory(dir_.file("sub"));
  fs::create_directory_symlink("sub", dir_.file("linked"));
  auto in_sub = [&](std::string_view name) { return dir_.file("sub/" + std::string(name)); };
  testsupport::write_file(in_sub("SELF.POI"), collection);
  testsupport::write_file(in_sub("SYM.TAG"), collection);
  fs::create_symlink("SYM.TAG", in_sub("SYM.POI"));
  testsupport::write_file(in_sub("UP.TAG"), collection);
  fs::create_symlink("../sub/UP.TAG", in_sub("UP.POI"));
  testsupport::write_file(in_sub("HARD.TAG"), collection);
  fs::create_hard_link(in_sub("HARD.TAG"), in_sub("HARD.POI"));
  testsupport::write_file(in_sub("REAL.TAG"), collection);
  fs::create_symlink("REAL.TAG", in_sub("ALIAS.POI"));
  const std::string before = testsupport::listing(dir_.path() / "sub");

  struct Case {
    std::string argument;
    std::string shown;  // the name in the message
  };
  const Case cases[] = {
      {"../sub/SELF.POI", "../sub/SELF.POI"},
      {"../sub/SYM.TAG", "../sub/SYM.TAG"},
      {"../linked/SYM", "../linked/SYM.TAG"},
      {"UP.TAG", "UP.TAG"},
      {"../sub/UP.TAG", "../sub/UP.TAG"},
      {"HARD", "HARD.TAG"},
      {"../linked/HARD.TAG", "../linked/HARD.TAG"},
      // The collection reached through a symlink whose name ends in .POI.
      {"ALIAS.POI", "ALIAS.POI"},
      {dir_.file("linked/ALIAS.POI"), dir_.file("linked/ALIAS.POI")},
  };
  std::vector<Picked> picked;
  {
    testsupport::InDirectory in_sub_dir(dir_.path() / "sub");
    for (const Case& c : cases) picked.push_back(pick({c.argument, "c"}));
  }
  for (std::size_t i = 0; i < picked.size(); ++i) {
    SCOPED_TRACE(cases[i].argument);
    EXPECT_EQ(picked[i].code, kTrouble);
    EXPECT_EQ(picked[i].out, "");
    EXPECT_EQ(picked[i].err,
              "quipset: " + cases[i].shown + ": the pointer file would be the collection itself\n");
  }
  EXPECT_EQ(testsupport::listing(dir_.path() / "sub"), before);
  for (const char* name : {"SELF.POI", "SYM.TAG", "UP.TAG", "HARD.TAG", "REAL.TAG"})
    EXPECT_EQ(testsupport::read_file(in_sub(name)), collection) << name;
}

// Collections A, B and C of 3, 1 and 6 taglines, each its author's.
class PickAcross : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::write_file(a_, numbered(" \xFE A", 3));
    testsupport::write_file(b_, numbered(" \xFE B", 1));
    testsupport::write_file(c_, numbered(" \xFE C", 6));
  }
  // The author of what a pick with the first draws `numbers` shows, and
  // the bound of each draw.
  std::pair<std::string, std::vector<std::uint32_t>> drawn(std::vector<std::string> args,
                                                           std::vector<std::uint32_t> numbers) {
    testsupport::FixedRandom random(std::move(numbers));
    Picked r = pick(args, platform::posix_file_system(), {.random = random});
    EXPECT_EQ(r.code, kSuccess) << r.err;
    const std::size_t author = r.out.find("-- ");
    return {author == std::string::npos ? r.out : r.out.substr(author + 3, 1), random.bounds};
  }

  testsupport::TempDir dir_;
  std::string a_ = dir_.file("A.TAG"), b_ = dir_.file("B.TAG"), c_ = dir_.file("C.TAG");
};

// Each collection is chosen for its share of the draw's values: the first
// draw is below all the taglines (or the collections, with --equal), the
// second is the tagline in the one chosen.
TEST_F(PickAcross, EachCollectionIsChosenForItsShareOfTheDrawsValues) {
  std::string proportional, equal;
  for (std::uint32_t value = 0; value < 10; ++value) {
    auto [author, bounds] = drawn({a_, b_, c_}, {value, 0});
    proportional += author;
    EXPECT_EQ(bounds, (std::vector<std::uint32_t>{10, author == "A"   ? 3u
                                                      : author == "B" ? 1u
                                                                      : 6u}));
  }
  EXPECT_EQ(proportional, "AAABCCCCCC");
  for (std::uint32_t value = 0; value < 3; ++value) {
    auto [author, bounds] = drawn({"--equal", a_, b_, c_, "r"}, {value, 0});
    equal += author;
    EXPECT_EQ(bounds.front(), 3u);
  }
  EXPECT_EQ(equal, "ABC");
  // The second draw is the tagline of the collection chosen.
  testsupport::FixedRandom random({4, 5});
  EXPECT_EQ(pick({a_, b_, c_}, platform::posix_file_system(), {.random = random}).out,
            "tagline 5\n-- C\n");
}

TEST_F(PickAcross, ListPrintsEachCollectionsShareAsFortuneDoes) {
  struct Case {
    std::vector<std::string> args;
    std::string listed;
  };
  const Case cases[] = {
      {{"--list", a_, b_, c_}, "30.00% " + a_ + "\n10.00% " + b_ + "\n60.00% " + c_ + "\n"},
      {{"--list", "--equal", a_, b_, c_},
       "33.33% " + a_ + "\n33.33% " + b_ + "\n33.33% " + c_ + "\n"},
      {{"--list", a_}, "100.00% " + a_ + "\n"},
      {{"--list", b_, c_, c_, c_, c_, c_},
       " 3.23% " + b_ + "\n19.35% " + c_ + "\n19.35% " + c_ + "\n19.35% " + c_ + "\n19.35% " + c_ +
           "\n19.35% " + c_ + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    Picked r = pick(c.args);
    EXPECT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, c.listed);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(dir_.listing(), "A.TAG B.TAG C.TAG");
}

// The list shows the shares the draw takes under the lengths asked: a
// collection none of whose taglines fit has none, and the others share
// what is left.
TEST_F(PickAcross, ListShowsTheSharesOfTheTaglinesThatFit) {
  // Ten taglines of 20 characters on two lines.
  const std::string long_ = dir_.file("LONG.TAG");
  testsupport::write_file(
      long_,
      testsupport::quipset_file(
          " \xFE L", std::vector<std::string>(10, record_text({"0123456789", "abcdefghij"}))));
  struct Case {
    std::vector<std::string> options;
    std::string listed;
    int code = kSuccess;
  };
  const std::string none = " 0.00% " + long_ + "\n";
  const Case cases[] = {
      {{}, "21.43% " + a_ + "\n 7.14% " + b_ + "\n71.43% " + long_ + "\n"},
      {{"--max-chars", "9"}, "75.00% " + a_ + "\n25.00% " + b_ + "\n" + none},
      {{"--min-chars", "20", "--max-chars", "20"},
       " 0.00% " + a_ + "\n 0.00% " + b_ + "\n100.00% " + long_ + "\n"},
      {{"--max-lines", "1"}, "75.00% " + a_ + "\n25.00% " + b_ + "\n" + none},
      {{"--max-lines", "1", "--equal"}, "50.00% " + a_ + "\n50.00% " + b_ + "\n" + none},
      {{"--min-chars", "21"}, " 0.00% " + a_ + "\n 0.00% " + b_ + "\n" + none, kNegative},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.begin(), "--list");
    args.insert(args.end(), {a_, b_, long_});
    SCOPED_TRACE(testing::PrintToString(args));
    Picked r = pick(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.listed);
    if (c.code == kSuccess) {
      EXPECT_EQ(r.err, "");
    }
    // A draw takes the same shares: where the list shows none, none is
    // drawn.
    if (c.code != kSuccess) continue;
    for (std::uint32_t value = 0; value < 13; ++value) {
      std::vector<std::string> draw_args(args.begin() + 1, args.end());
      testsupport::FixedRandom random({value, 0, 0, 0});
      Picked drawn = pick(draw_args, platform::posix_file_system(), {.random = random});
      ASSERT_EQ(drawn.code, kSuccess) << drawn.err;
      if (c.listed.find(none) != std::string::npos) {
        EXPECT_EQ(drawn.out.find("-- L"), std::string::npos) << drawn.out;
      }
    }
  }
}

// Several collections are drawn from at random only: a cycle is one
// collection's, through its pointer file.
TEST_F(PickAcross, ACyclicPickTakesOneCollection) {
  struct Case {
    std::vector<std::string> args;
    PickSources sources;
    std::string problem;
  };
  const Case cases[] = {
      {{a_, b_, "c"},
       {},
       "c walks the cycle of one collection: give one file, or r to draw from 2"},
      {{"C"},
       {.collection = dir_.path().string()},
       "c walks the cycle of one collection: give one file, or r to draw from 3"},
      {{"--list", a_, "c"}, {}, "--list draws nothing, so it takes no c"},
      {{a_, "x"}, {}, "reads c (cyclic) or r (random), not \"x\""},
      {{a_, "r", b_}, {}, "needs a file and, if any, a method: c or r, the method last"},
      {{"--max-chars", "-1", a_}, {}, "--max-chars: \"-1\" is not a whole number"},
      {{a_, "--min-chars"}, {}, "--min-chars needs a number"},
      {{"--max-chars"}, {}, "--max-chars needs a number"},
  };
  for (const Case& c : cases) {
    Picked r = pick(c.args, platform::posix_file_system(), c.sources);
    EXPECT_EQ(r.code, kTrouble) << c.problem;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "quipset pick: " + c.problem + "\nTry 'quipset help pick'.\n");
  }
  EXPECT_EQ(dir_.listing(), "A.TAG B.TAG C.TAG");
  // One collection of them, cyclic, as before.
  EXPECT_EQ(pick({"--no-author", b_, "c"}).out, "tagline 0\n");
  EXPECT_EQ(pick({a_, b_}).code, kSuccess);
}

TEST_F(PickAcross, ACollectionThatCannotBeReadOrIsDamagedIsNamed) {
  std::string cut = numbered(" \xFE D", 4000);
  cut.resize(format::kHeaderSize + 100);  // the index runs past the end
  testsupport::write_file(dir_.file("CUT.TAG"), cut);
  testsupport::write_file(dir_.file("TEXT.TAG"), "not a collection\n");
  struct Case {
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"CUT.TAG", "damaged"},
      {"TEXT.TAG", "not a Quipset file"},
      {"MISSING.TAG", "No such file or directory"},
  };
  for (const Case& c : cases) {
    for (const char* option : {"--list", "--equal"}) {
      Picked r = pick({option, a_, dir_.file(c.name), c_});
      EXPECT_EQ(r.code, kTrouble) << c.name;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("quipset: " + dir_.file(c.name) + ": " + c.problem)) << r.err;
    }
  }
}

// A collection cut short among its records gets one verdict whichever
// collection the draw lands on: the first record past the end is named.
TEST_F(PickAcross, ACollectionCutShortIsRefusedWhereverTheDrawLands) {
  const std::string good = dir_.file("GOOD.TAG");
  const std::string cut = dir_.file("CUT.TAG");
  testsupport::write_file(good, numbered(" \xFE G", 100));
  std::string bytes = numbered(" \xFE C", 100);
  bytes.resize(bytes.size() - 1000);
  testsupport::write_file(cut, bytes);
  std::string first_err;
  for (const unsigned value : {0u, 99u, 100u, 199u}) {
    SCOPED_TRACE(value);
    testsupport::FixedRandom random({value, value % 100});
    Picked r = pick({good, cut}, platform::posix_file_system(), {.random = random});
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("quipset: " + cut + ": damaged: the record of tagline "))
        << r.err;
    if (first_err.empty()) first_err = r.err;
    EXPECT_EQ(r.err, first_err);
  }
}

// A draw reads the header of each collection and its last index entry (a
// page for each), and nothing more of any but the one chosen, however
// large their indexes; a list, a window of each.
TEST_F(PickAcross, ADrawReadsTheHeadersThenOnlyTheCollectionChosen) {
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back(dir_.file("BIG" + std::to_string(i) + ".TAG"));
    testsupport::write_file(paths.back(), numbered(" \xFE " + std::to_string(i), 5000));
  }
  for (const bool list : {false, true}) {
    SCOPED_TRACE(list ? "--list" : "a draw");
    testsupport::CountingFileSystem files(platform::posix_file_system());
    testsupport::FixedRandom random({6 * 5000 + 1234, 1234});
    std::vector<std::string> args = paths;
    if (list) args.insert(args.begin(), "--list");
    Picked r = pick(args, files, {.random = random});
    ASSERT_EQ(r.code, kSuccess) << r.err;
    if (!list) {
      EXPECT_EQ(r.out, "tagline 1234\n-- 6\n");
    }
    for (int i = 0; i < 8; ++i) {
      // Each share: a page of its header and one of its last entry. The
      // chosen one once more: its header, its entry and its record. A list
      // looks for a tagline that fits in each: one window of each.
      const std::size_t share = 2 * 4096;
      const std::size_t most = share + (list     ? collection::FileBytes::kWindow
                                        : i == 6 ? format::kHeaderSize + 128 * 1024
                                                 : 0);
      EXPECT_LE(files.bytes("read", paths[i]), most) << paths[i];
    }
  }
}

// Taglines of 2, 6 and 5 characters (three and two on two lines).
TEST_F(PickAcross, ChoosesByLengthInCharacters) {
  const std::string tag = dir_.file("LENGTHS.TAG");
  testsupport::write_file(
      tag, testsupport::quipset_file(" \xFE NONE", {record_text({"ab"}), record_text({"abcdef"}),
                                                    record_text({"abc", "de"})}));
  struct Case {
    std::vector<std::string> options;
    std::set<std::string> shown;
  };
  const Case cases[] = {
      {{}, {"ab\n", "abcdef\n", "abc\nde\n"}},
      {{"--max-chars", "2"}, {"ab\n"}},
      {{"--max-chars", "5"}, {"ab\n", "abc\nde\n"}},
      {{"--min-chars", "6"}, {"abcdef\n"}},
      {{"--min-chars", "3", "--max-chars", "5"}, {"abc\nde\n"}},
      {{"--min-chars", "5", "--max-lines", "1"}, {"abcdef\n"}},
      {{"--max-chars", "6", "--min-chars", "6"}, {"abcdef\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::set<std::string> shown;
    for (std::uint32_t value = 0; value < 3; ++value) {
      testsupport::FixedRandom random({value});
      std::vector<std::string> args = c.options;
      args.push_back(tag);
      Picked r = pick(args, platform::posix_file_system(), {.random = random});
      ASSERT_EQ(r.code, kSuccess) << r.err;
      shown.insert(r.out);
    }
    EXPECT_EQ(shown, c.shown);
  }
  // Cyclic too, through the pointer file.
  EXPECT_EQ(pick({"--min-chars", "5", tag, "c"}).out, "abcdef\n");
  EXPECT_EQ(pick({"--min-chars", "5", tag, "c"}).out, "abc\nde\n");
  Picked none = pick({"--min-chars", "7", tag});
  EXPECT_EQ(none.code, kNegative);
  EXPECT_EQ(none.err,
            "quipset: " + tag + ": no tagline of at most 8 lines, at least 7 characters\n");
  none = pick({"--min-chars", "3", "--max-chars", "4", tag, "c"});
  EXPECT_EQ(none.err, "quipset: " + tag +
                          ": no tagline of at most 8 lines, at least 3 and at most 4 characters\n");
}

// A collection with none that fits gives its share up to the others; only
// when none has one is that said.
TEST_F(PickAcross, ACollectionWithNoneThatFitsGivesUpItsShare) {
  const std::string tall = dir_.file("TALL.TAG");
  testsupport::write_file(tall, numbered(" \xFE T", 90, [] {
                            std::set<int> all;
                            for (int n = 0; n < 90; ++n) all.insert(n);
                            return all;
                          }()));
  testsupport::FixedRandom random({0});  // TALL first: its share is 90 of 93
  Picked r = pick({tall, a_}, platform::posix_file_system(), {.random = random});
  EXPECT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(r.out, "tagline 0\n-- A\n");
  EXPECT_EQ(r.err, "");
  Picked none = pick({"--max-chars", "3", tall, a_});
  EXPECT_EQ(none.code, kNegative);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err,
            "quipset: no tagline of at most 8 lines, at most 3 characters in any of the 2 "
            "collections\n");
}

// Any file operation of a pick from the data directory's collections that
// fails ends it with a message naming a file or the directory, and nothing
// shown; the pick that went through shows a tagline.
TEST_F(PickAcross, EachFailedFileOperationIsSaidWithTheFileItFailedOn) {
  const std::string data = dir_.file("data");
  fs::create_directories(data + "/quipset");
  for (const std::string& tag : {a_, b_, c_})
    fs::copy_file(tag, data + "/quipset/" + fs::path(tag).filename().string());
  for (const char* method : {"r", "--list"}) {
    SCOPED_TRACE(method);
    const long failed = testsupport::fail_each_operation(false, [&](testsupport::FaultPlan& plan) {
      testsupport::FaultInjectingFileSystem files(platform::posix_file_system(), plan);
      testsupport::FixedRandom random({9, 0});
      Picked r = pick({method}, files, {.data_home = data, .random = random});
      if (!plan.fired() || r.code == kSuccess) {
        EXPECT_EQ(r.code, kSuccess) << r.err;
        EXPECT_FALSE(r.out.empty());
        return;
      }
      EXPECT_EQ(r.code, kTrouble) << plan.count();
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("quipset: " + data)) << r.err;
      EXPECT_NE(r.err.find("Input/output error"), std::string::npos) << r.err;
    });
    EXPECT_GT(failed, 10);
  }
}

// A directory's collections are its .TAG files in any case of the
// extension, as every command takes a collection named so.
TEST_F(PickAcross, ADirectoryHoldsItsCollectionsWhateverTheCaseOfTheirExtension) {
  const std::string mixed = dir_.file("mixed");
  fs::create_directory(mixed);
  fs::copy_file(a_, mixed + "/low.tag");
  fs::copy_file(b_, mixed + "/Up.Tag");
  fs::copy_file(c_, mixed + "/TAG");
  fs::copy_file(c_, mixed + "/c.tags");
  Picked r = pick({"--list"}, platform::posix_file_system(), {.collection = mixed});
  EXPECT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(r.out, "25.00% " + mixed + "/Up.Tag\n75.00% " + mixed + "/low.tag\n");
}

// With no file: the collections $QUIPSET_COLLECTION names, else those in
// the data directory.
TEST_F(PickAcross, WithNoFileTakesTheEnvironmentsCollectionsThenTheDataDirectory) {
  const std::string home = dir_.file("home"), data = dir_.file("data");
  fs::create_directories(home + "/.local/share/quipset");
  fs::create_directories(data + "/quipset/sub.TAG");  // a directory is no collection
  fs::copy_file(b_, home + "/.local/share/quipset/HOME.TAG");
  fs::copy_file(a_, data + "/quipset/Z.TAG");
  fs::copy_file(c_, data + "/quipset/Y.TAG");
  testsupport::write_file(data + "/quipset/NOTES.TXT", "not one\n");
  testsupport::write_file(data + "/quipset/Y.POI", "00001");
  const std::string in_data = data + "/quipset/";
  struct Case {
    PickSources sources;
    std::string listed;
  };
  const Case cases[] = {
      {{.collection = a_ + ":" + dir_.file("C")}, "33.33% " + a_ + "\n66.67% " + c_ + "\n"},
      {{.collection = "::" + b_ + ":", .data_home = data}, "100.00% " + b_ + "\n"},
      {{.collection = dir_.path().string()},
       "30.00% " + a_ + "\n10.00% " + b_ + "\n60.00% " + c_ + "\n"},
      // A collection named and found again in its directory, by the same
      // name or another, counts once, where it is first named.
      {{.collection = a_ + ":" + dir_.path().string()},
       "30.00% " + a_ + "\n10.00% " + b_ + "\n60.00% " + c_ + "\n"},
      {{.collection = dir_.path().string() + ":" + dir_.path().string() + "/./C.TAG:" + b_},
       "30.00% " + a_ + "\n10.00% " + b_ + "\n60.00% " + c_ + "\n"},
      {{.collection = "", .data_home = data, .home = home},
       "66.67% " + in_data + "Y.TAG\n33.33% " + in_data + "Z.TAG\n"},
      {{.data_home = data + "/", .home = home},
       "66.67% " + in_data + "Y.TAG\n33.33% " + in_data + "Z.TAG\n"},
      {{.data_home = "", .home = home}, "100.00% " + home + "/.local/share/quipset/HOME.TAG\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    Picked r = pick({"--list"}, platform::posix_file_system(), c.sources);
    EXPECT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, c.listed);
  }
  // And a pick of them: one collection found is walked cyclically too.
  EXPECT_EQ(pick({"--no-author", "c"}, platform::posix_file_system(), {.home = home}).out,
            "tagline 0\n");
  EXPECT_TRUE(fs::exists(home + "/.local/share/quipset/HOME.POI"));
  EXPECT_EQ(pick({}, platform::posix_file_system(), {.data_home = data}).code, kSuccess);

  struct Refusal {
    PickSources sources;
    std::string problem;
  };
  const Refusal refusals[] = {
      {{}, "needs a file: neither $QUIPSET_COLLECTION nor $HOME is set"},
      {{.collection = ":"}, "needs a file: $QUIPSET_COLLECTION names no collection"},
      {{.home = dir_.file("nowhere")},
       "needs a file: $QUIPSET_COLLECTION is not set and " + dir_.file("nowhere") +
           "/.local/share/quipset holds no collection"},
      {{.data_home = dir_.path().string()},
       "needs a file: $QUIPSET_COLLECTION is not set and " + dir_.file("quipset") +
           " holds no collection"},
  };
  for (const Refusal& refusal : refusals) {
    Picked r = pick({}, platform::posix_file_system(), refusal.sources);
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_EQ(r.err, "quipset pick: " + refusal.problem + "\nTry 'quipset help pick'.\n");
  }
  // A default collection that does not open is named, and so is where its
  // name came from: the user gave none. A file given is named alone.
  const std::string no_file = "quipset: " + dir_.file("NO.TAG") + ": No such file or directory\n";
  const std::string from_variable =
      "quipset: " + dir_.file("NO.TAG") + " came from $QUIPSET_COLLECTION, as no file was given\n";
  fs::create_directories(dir_.file("bad") + "/quipset");
  testsupport::write_file(dir_.file("bad") + "/quipset/BAD.TAG", "junk");
  const std::string bad = dir_.file("bad") + "/quipset/BAD.TAG";
  struct Unopened {
    std::vector<std::string> args;
    PickSources sources;
    std::string err;
  };
  const Unopened unopened[] = {
      {{}, {.collection = dir_.file("NO")}, no_file + from_variable},
      {{"--list"}, {.collection = a_ + ":" + dir_.file("NO")}, no_file + from_variable},
      {{"--daily"},
       {.collection = a_ + ":" + dir_.file("NO"), .date = "2027-01-04"},
       no_file + from_variable},
      {{},
       {.data_home = dir_.file("bad")},
       "quipset: " + bad + ": not a Quipset file: 4 bytes, shorter than the 192-byte header\n" +
           "quipset: " + bad +
           " was found in ${XDG_DATA_HOME:-~/.local/share}/quipset, as no file was given and "
           "$QUIPSET_COLLECTION is not set\n"},
      {{dir_.file("NO")}, {.collection = a_}, no_file},
  };
  for (const Unopened& c : unopened) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Picked r = pick(c.args, platform::posix_file_system(), c.sources);
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_EQ(r.err, c.err);
  }
}

// Over every round of n days (from a day that is a multiple of n) each of n
// places comes once, and no place two days running, also where two rounds
// meet; one place is all one can have.
TEST(DailyPlace, EachRoundHoldsEveryPlaceOnceAndNoneComesTwoDaysRunning) {
  for (std::uint32_t n : {1u, 2u, 3u, 4u, 7u, 100u}) {
    for (std::uint64_t seed : {0ull, 1ull, 0x5eedull, ~0ull}) {
      SCOPED_TRACE("n = " + std::to_string(n) + ", seed " + std::to_string(seed));
      std::vector<std::uint32_t> places;
      const std::int64_t first = -3 * static_cast<std::int64_t>(n);
      for (std::int64_t day = first; day < 5 * static_cast<std::int64_t>(n); ++day)
        places.push_back(daily_place(seed, day, n));
      for (std::size_t i = 0; i < places.size(); ++i) {
        ASSERT_LT(places[i], n);
        if (i > 0 && n > 1) {
          ASSERT_NE(places[i], places[i - 1]) << "day " << first + i;
        }
      }
      for (std::size_t round = 0; round < places.size(); round += n) {
        std::set<std::uint32_t> seen(places.begin() + round, places.begin() + round + n);
        EXPECT_EQ(seen.size(), n) << "the round from day " << first + round;
      }
    }
  }
}

// The date of day `day` counted from 1970-01-01, as YYYY-MM-DD, worked out
// by the standard library's calendar.
std::string date_of(int day) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

class PickDaily : public Pick {
 protected:
  // The tagline --daily shows on `date` (YYYY-MM-DD), with a random source
  // that differs from one call to the next.
  std::string on(const std::string& date, std::vector<std::string> args = {}) {
    testsupport::FixedRandom random({++calls_ * 7919u});
    args.insert(args.begin(), "--daily");
    if (args.size() == 1) args.push_back(tag_);
    Picked r = pick(args, platform::posix_file_system(), {.random = random, .date = date});
    EXPECT_EQ(r.code, kSuccess) << date << ": " << r.err;
    return r.out;
  }
  std::uint32_t calls_ = 0;
};

// The local date decides, not the hour nor the random source: a day's
// picks from midnight on are one tagline, the clock's date and the same
// date set through the environment alike.
TEST_F(PickDaily, IsOneTaglineAllDayFromTheLocalDate) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 50));
  const std::string of_the_day = on("2027-01-04");
  for (int hour : {0, 7, 12, 23}) {
    testsupport::FixedClock clock({2027, 1, 4, hour, 59, 59, 999}, 1'800'000'000);
    testsupport::FixedRandom random({static_cast<std::uint32_t>(hour) * 13});
    Picked r =
        pick({"--daily", tag_}, platform::posix_file_system(), {.random = random, .clock = &clock});
    EXPECT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, of_the_day) << "at " << hour << ":59";
  }
  testsupport::FixedClock next_day({2027, 1, 5, 0, 0, 0, 0}, 1'800'000'000);
  Picked r = pick({"--daily", tag_}, platform::posix_file_system(), {.clock = &next_day});
  EXPECT_EQ(r.out, on("2027-01-05"));
  EXPECT_NE(r.out, of_the_day);
  EXPECT_FALSE(fs::exists(pointer_));
}

// Without a clock given, the system's: the date of the time zone TZ names,
// which may be another day than the same moment's in UTC.
TEST_F(PickDaily, TakesTheDateOfTheLocalTimeZone) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 50));
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  for (const char* zone : {"UTC-14", "UTC+12", "UTC"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    auto local_date = [] {
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      ::localtime_r(&now, &local);
      char text[16];
      std::strftime(text, sizeof text, "%Y-%m-%d", &local);
      return std::string(text);
    };
    const std::string date = local_date();
    Picked r = pick({"--daily", tag_});
    // A midnight between the two readings leaves nothing to compare.
    if (local_date() != date) continue;
    EXPECT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out, on(date));
  }
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Over days running, never the same two days running, and over each
// round of as many days as taglines fit, each that fits once: the draw is
// even over the taglines that fit, and takes no other.
TEST_F(PickDaily, TakesEachTaglineThatFitsOnceARoundAndNoneTwoDaysRunning) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 7, {1, 4, 5}));
  const int fit = 4;
  std::map<int, int> shown;
  int before = -1;
  // Day 20000 is a multiple of 4: five whole rounds.
  for (int day = 20000; day < 20000 + 5 * fit; ++day) {
    const int number = shown_number(on(date_of(day)));
    EXPECT_NE(number, before) << date_of(day);
    ++shown[number];
    before = number;
  }
  EXPECT_EQ(shown, (std::map<int, int>{{0, 5}, {2, 5}, {3, 5}, {6, 5}}));
  // The filters decide which fit, as for a random pick: with the long ones
  // too, a round of 7 (day 20006 is a multiple of 7) shows all 7.
  std::set<int> all;
  for (int day = 20006; day < 20006 + 7; ++day)
    all.insert(shown_number(on(date_of(day), {"--max-lines", "9", tag_})));
  EXPECT_EQ(all.size(), 7u);
}

// Each copy of a collection, under any name, shows the same tagline on the
// same day, so every user and every login sees one; a single tagline that
// fits is all there is to show.
TEST_F(PickDaily, DrawsFromTheCollectionsContentsNotItsName) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 30));
  fs::create_directory(dir_ / "other");
  fs::copy_file(tag_, dir_ / "other" / "MINE.TAG");
  for (int day = 20000; day < 20005; ++day) {
    EXPECT_EQ(on(date_of(day)), on(date_of(day), {dir_.file("other/MINE.TAG")}));
  }
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3, {0, 2}));
  for (int day = 20000; day < 20003; ++day) EXPECT_EQ(shown_number(on(date_of(day))), 1);
}

// Across collections the day chooses the collection too: the same all day,
// each reached over days.
TEST_F(PickDaily, ChoosesAmongCollectionsByTheDay) {
  const std::string other = dir_.file("OTHER.TAG");
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3));
  testsupport::write_file(other, numbered(" \xFE Ann", 3));
  std::set<std::string> authors;
  for (int day = 20000; day < 20030; ++day) {
    const std::string shown = on(date_of(day), {tag_, other});
    EXPECT_EQ(on(date_of(day), {tag_, other}), shown);
    authors.insert(shown.substr(shown.find("-- ")));
  }
  EXPECT_EQ(authors, (std::set<std::string>{"-- Ann\n", "-- Joe\n"}));
}

TEST_F(PickDaily, RefusesADateThatIsNoneAndACycle) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3));
  EXPECT_EQ(on("2024-02-29").substr(0, 8), "tagline ");
  for (const char* date :
       {"2027-02-29", "2027-13-01", "2027-00-10", "2027-04-31", "0000-01-01", "27-01-01",
        "2027-1-01", "2027-01-01x", "+027-01-01", "2027/01/01", "yesterday"}) {
    Picked r = pick({"--daily", tag_}, platform::posix_file_system(), {.date = date});
    EXPECT_EQ(r.code, kTrouble) << date;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              std::string("quipset pick: $QUIPSET_DATE must be a date as YYYY-MM-DD, not \"") +
                  date + "\"");
  }
  Picked cyclic = pick({"--daily", tag_, "c"});
  EXPECT_EQ(cyclic.code, kTrouble);
  EXPECT_EQ(cyclic.err.substr(0, cyclic.err.find('\n')),
            "quipset pick: --daily draws by the date, so it takes no c");
  EXPECT_FALSE(fs::exists(pointer_));
}

}  // namespace
}  // namespace quipset::companion
