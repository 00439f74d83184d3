#include "companion/pick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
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

Picked pick(const std::vector<std::string>& args,
            console::FileSystem& files = console::posix_file_system()) {
  std::ostringstream out, err;
  int code = run_pick(args, out, err, files);
  return {code, out.str(), err.str()};
}

// Counts the calls that reach the file system under it.
class CountingFileSystem : public testsupport::ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  int reads = 0, locks = 0;

  console::Result<std::size_t> read(console::FileHandle file,
                                    std::span<std::uint8_t> buffer) override {
    ++reads;
    return inner().read(file, buffer);
  }
  int lock(console::FileHandle file) override {
    ++locks;
    return inner().lock(file);
  }
};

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
  EXPECT_EQ(dir_.listing(), "QUOTES.POI QUOTES.TAG");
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
      {{tag_, "x"}, "pick reads c (cyclic) or r (random), not \"x\""},
      {{"--max-lines", "many", tag_}, "--max-lines needs a number, not \"many\""},
      {{"--max-lines"}, "--max-lines needs a number"},
      {{"--colour", tag_}, "pick has no option \"--colour\""},
      {{}, "pick needs a file"},
      {{tag_, "c", "r"}, "pick needs a file"},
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

TEST_F(Pick, ManyProcessesPickingAtOnceShareOneCycle) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 1000));
  std::string output = picks_at_once(dir_);
  std::multiset<int> shown;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) shown.insert(shown_number(line));
  std::multiset<int> expected;
  for (int n = 0; n < 200; ++n) expected.insert(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(testsupport::read_file(pointer_), "00199");
}

// The same while the collection is rebuilt over and over: a new file, the
// same taglines, renamed over the old one as the converter does.
TEST_F(Pick, ManyProcessesShareOneCycleWhileTheCollectionIsRebuilt) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 1000));
  std::string output =
      picks_at_once(dir_, "while :; do cp QUOTES.TAG QUOTES.new && mv QUOTES.new QUOTES.TAG; done");
  std::multiset<int> shown;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) shown.insert(shown_number(line));
  std::multiset<int> expected;
  for (int n = 0; n < 200; ++n) expected.insert(n);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(testsupport::read_file(pointer_), "00199");
}

// A pick of a collection rebuilt under it (a new file renamed over the old
// one) still waits for the pick before it: here the second pick runs on the
// new file while the first, on the old one, holds its lock between the
// read of the pointer file and its replacement.
TEST_F(Pick, ACyclicPickWaitsForTheOneBeforeItAcrossARebuild) {
  const std::string collection = numbered(" \xFE Joe", 1000);
  testsupport::write_file(tag_, collection);
  struct RebuildWhileReading : testsupport::ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    std::string tag, pointer;
    std::string collection;
    std::future<Picked> second;

    console::Result<console::FileHandle> open_read(const std::string& path) override {
      console::Result<console::FileHandle> opened = inner().open_read(path);
      if (path == pointer && !second.valid()) {
        testsupport::write_file(tag + ".new", collection);
        fs::rename(tag + ".new", tag);
        second = std::async(std::launch::async, [this] { return pick({"--no-author", tag, "c"}); });
        // The second pick must wait for this one: it may not end meanwhile.
        second.wait_for(std::chrono::milliseconds(500));
      }
      return opened;
    }
  } files(console::posix_file_system());
  files.tag = tag_;
  files.pointer = pointer_;
  files.collection = collection;
  Picked first = pick({"--no-author", tag_, "c"}, files);
  ASSERT_TRUE(files.second.valid());
  Picked second = files.second.get();
  ASSERT_EQ(first.code, kSuccess) << first.err;
  ASSERT_EQ(second.code, kSuccess) << second.err;
  EXPECT_EQ(shown_number(first.out), 0);
  EXPECT_EQ(shown_number(second.out), 1);
  EXPECT_EQ(testsupport::read_file(pointer_), "00001");
}

// The lock reaches the file system under a test's wrapper of the file layer.
TEST_F(Pick, AWrappedFileLayerKeepsTheLock) {
  testsupport::write_file(tag_, numbered(" \xFE Joe", 3));
  CountingFileSystem counted(console::posix_file_system());
  console::FileSystem& below = counted;
  testsupport::ForwardingFileSystem wrapped(below);
  EXPECT_EQ(pick({tag_, "c"}, wrapped).code, kSuccess);
  EXPECT_EQ(counted.locks, 1);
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
    EXPECT_EQ(run_pick({tag_, "c"}, out, err, console::posix_file_system()), kTrouble);
    EXPECT_EQ(err.str(), "");  // the caller, who checks its stream, says so
    EXPECT_EQ(testsupport::read_file(pointer_), before);
    EXPECT_EQ(dir_.listing(), before ? "QUOTES.POI QUOTES.TAG" : "QUOTES.TAG");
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
    CountingFileSystem counted(console::posix_file_system());
    Picked r = pick({tag_, method}, counted);
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(shown_number(r.out), kFits);
    EXPECT_LE(static_cast<std::size_t>(counted.reads), most_reads);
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

}  // namespace
}  // namespace quipset::companion
