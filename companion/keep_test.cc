#include "companion/keep.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "companion/run.h"
#include "platform/files.h"
#include "testsupport/checked_taglines.h"
#include "testsupport/program.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/shell.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"
#include "testsupport/without_locks.h"

namespace quipset::companion {
namespace {

using Lines = std::vector<std::string>;
using testsupport::entry_of;
using testsupport::quipset_of;
using testsupport::read_file;
using testsupport::set_entry;
using testsupport::write_file;

// What one run inside this process gave: its exit code and the two streams kept apart, so a test
// can demand that one of them is empty.
struct Ran {
  int code;
  std::string out;
  std::string err;
};

// Each text ends in its own number, so after a removal the text still tells which old tagline it
// was, whatever number it has now.
std::vector<Lines> numbered(int count) {
  std::vector<Lines> taglines;
  for (int i = 0; i < count; ++i) taglines.push_back({"tagline " + std::to_string(i)});
  return taglines;
}

using testsupport::checked_taglines;

// The members are built in the order they are declared, so dir_ must stay ahead of the two paths
// made from it. Neither file exists until a test or a command writes it.
class Keep : public ::testing::Test {
 protected:
  // The arguments begin at the command word, without a program name. Both streams are strings made
  // anew for each call, so one run's messages cannot satisfy a check on another's.
  Ran run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = run_quipset(args, out, err, platform::posix_file_system(), false);
    return {code, out.str(), err.str()};
  }

  testsupport::TempDir dir_;
  std::string tag_ = dir_.file("QUOTES.TAG");
  std::string pointer_ = dir_.file("QUOTES.POI");
};

// The file after an add is the one the builder makes of the old taglines and
// the new one: the same banner, author and records, the index and CRCs anew.
TEST_F(Keep, AddAppendsAndKeepsEveryOtherByte) {
  write_file(tag_, quipset_of("Joe", numbered(3)));
  write_file(pointer_, "00001");
  const Ran r = run({"add", tag_, "A", "new", " tagline"});
  ASSERT_EQ(r.code, kSuccess) << r.err;
  // What was stored, as pick prints it.
  EXPECT_EQ(r.out, "added as tagline 3\nA new  tagline\n-- Joe\n");
  std::vector<Lines> expected = numbered(3);
  expected.push_back({"A new  tagline"});
  EXPECT_EQ(read_file(tag_), quipset_of("Joe", expected));
  EXPECT_EQ(read_file(pointer_), "00001");
}

// One call of add on a collection of three. An empty message demands an empty standard error, and
// an empty `added` demands that the file keeps every byte.
struct AddCase {
  std::string name;
  std::vector<std::string> words;  // after the file
  int code;
  std::string message;  // part of standard error, or "" for none
  Lines added;          // the new last tagline, when one is added
};

class KeepAdd : public Keep, public ::testing::WithParamInterface<AddCase> {};

TEST_P(KeepAdd, Case) {
  const AddCase& c = GetParam();
  const std::string before = quipset_of("Joe", numbered(3));
  write_file(tag_, before);
  std::vector<std::string> args{"add", tag_};
  args.insert(args.end(), c.words.begin(), c.words.end());
  const Ran r = run(args);
  EXPECT_EQ(r.code, c.code) << r.err;
  if (c.message.empty()) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  if (c.added.empty()) {
    EXPECT_EQ(read_file(tag_), before);
  } else {
    std::vector<Lines> expected = numbered(3);
    expected.push_back(c.added);
    EXPECT_EQ(checked_taglines(read_file(tag_)), expected);
  }
}

// Two of these with a blank between make 121 characters, too many for one line of seventy, so the
// text must break at the blank into two lines of 60.
const std::string kLong(60, 'x');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Texts, KeepAdd, ::testing::Values(
    AddCase{"Plain", {"Hello,", "world!"}, 0, "", {"Hello, world!"}},
    AddCase{"SameWordsOtherCaseAndPunctuation", {"TAGLINE...", "1!"}, 1,
            "already holds this tagline as tagline 1", {}},
    AddCase{"ForcedDuplicate", {"--force", "Tagline", "1"}, 0, "", {"Tagline 1"}},
    AddCase{"WrappedAtSeventy", {kLong, kLong}, 0, "", {kLong, kLong}},
    AddCase{"PlainFormsOfPunctuation", {"Don\u2019t\u2026"}, 0, "", {"Don't..."}},
    AddCase{"CodePage437Letters", {"Caf\u00e9"}, 0, "", {"Caf\x82"}},
    AddCase{"NoCodePage437Form", {"snow", "\u2603"}, 1, "has no code page 437 form", {}},
    AddCase{"OnlyBlanks", {"  "}, 2, "no tagline to add", {}},
    AddCase{"UnknownOption", {"--forse", "x"}, 2, "quipset add: no option \"--forse\"\nTry 'quipset help add'.", {}}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// Text given whole, as standard input gives it: its lines kept, and what
// quillex or the boot screen would refuse refused with the fortune import's
// reasons.
TEST_F(Keep, AddTakesTheLinesOfATextAndRefusesWhatCannotBeShown) {
  write_file(tag_, quipset_of("Joe", numbered(2)));
  std::ostringstream out, err;
  CommandContext cx{out, err, platform::posix_file_system(), false, false, Reporter(err)};
  EXPECT_EQ(add_tagline(cx, tag_, "one\r\n\ttwo\n", "standard input", false), kSuccess);
  EXPECT_EQ(add_tagline(cx, tag_, "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "standard input", false),
            kNegative);
  EXPECT_NE(err.str().find("standard input:1: not added: 9 lines"), std::string::npos) << err.str();
  EXPECT_EQ(add_tagline(cx, tag_, "a\n%\nb\n", "standard input", false), kTrouble);
  EXPECT_NE(err.str().find("more than one tagline"), std::string::npos) << err.str();
  std::vector<Lines> expected = numbered(2);
  expected.push_back({"one", "        two"});
  EXPECT_EQ(checked_taglines(read_file(tag_)), expected);
}

// A collection add makes is the one quillex makes of the same source: its
// banner, the author line NONE or --author's, the one tagline.
TEST_F(Keep, AddStartsACollectionThatIsNotThereYet) {
  struct Case {
    std::vector<std::string> options;
    std::string source;
  };
  const std::vector<Case> cases = {
      {{}, "NONE\r\n-----\r\nA first one.\r\n"},
      {{"--author", "Ann Example"}, "Ann Example\r\n-----\r\nA first one.\r\n"},
      {{"--author", "Zo\xC3\xAB"}, "Zo\x89\r\n-----\r\nA first one.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::filesystem::remove(tag_);
    std::vector<std::string> args = {"add"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {tag_, "A first one."});
    const Ran r = run(args);
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "created " + tag_);
    EXPECT_NE(r.out.find("added as tagline 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(tag_), testsupport::converted_by_quillex(c.source));
  }
  // A new name that differs only in case from a collection beside it is
  // made, and the other one named.
  {
    const Ran made = run({"add", dir_.file("quotes.tag"), "A second one."});
    ASSERT_EQ(made.code, kSuccess) << made.err;
    EXPECT_EQ(made.out.substr(0, made.out.find('\n')), "created " + dir_.file("quotes.tag"));
    EXPECT_NE(made.err.find("did you mean " + tag_ + "?"), std::string::npos) << made.err;
    std::filesystem::remove(dir_.file("quotes.tag"));
    EXPECT_EQ(run({"add", tag_, "Once more."}).err, "");
  }
  // The author of a collection that is there is its own.
  const std::string before = read_file(tag_).value();
  const Ran r = run({"add", "--author", "Cy", tag_, "another"});
  EXPECT_EQ(r.code, kTrouble);
  EXPECT_NE(r.err.find("--author names the author of a new collection"), std::string::npos);
  EXPECT_EQ(read_file(tag_), before);
}

// Through a symbolic link (a chain of two here, the last relative) each
// command changes the file at its end, locked in that file's directory,
// and the links stay links; a link to a file not made yet makes it.
TEST_F(Keep, EditsThroughSymbolicLinksChangeTheFileTheyPointTo) {
  struct Case {
    std::vector<std::string> args;  // L.TAG: the link
    std::vector<Lines> after;
  };
  const std::vector<Case> cases = {
      {{"add", "L.TAG", "new"}, {{"one"}, {"two"}, {"one!"}, {"new"}}},
      {{"remove", "L.TAG", "0"}, {{"two"}, {"one!"}}},
      {{"dedupe", "L.TAG"}, {{"one"}, {"two"}}},
      {{"merge", "-o", "L.TAG", "OTHER.TAG"}, {{"other"}}},
  };
  std::filesystem::create_directory(dir_ / "tags");
  const std::string real = dir_.file("tags/REAL.TAG");
  write_file(dir_.file("OTHER.TAG"), quipset_of("Joe", {{"other"}}));
  std::filesystem::create_symlink("REAL.TAG", dir_ / "tags" / "NEXT.TAG");
  std::filesystem::create_symlink(dir_ / "tags" / "NEXT.TAG", dir_ / "L.TAG");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    write_file(real, quipset_of("Joe", {{"one"}, {"two"}, {"one!"}}));
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
      args.push_back(arg.ends_with(".TAG") ? dir_.file(arg) : arg);
    args.insert(args.begin() + 1, "--force");
    if (c.args[0] != "add") args.erase(args.begin() + 1);
    const Ran r = run(args);
    ASSERT_EQ(r.code, kSuccess) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "L.TAG"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "tags" / "NEXT.TAG"));
    EXPECT_EQ(checked_taglines(read_file(real)), c.after);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "tags" / ".quipset.lock"));
  }
  std::filesystem::remove(real);
  const Ran r = run({"add", dir_.file("L.TAG"), "first"});
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "L.TAG"));
  EXPECT_EQ(checked_taglines(read_file(real)), (std::vector<Lines>{{"first"}}));
}

TEST_F(Keep, AddToADamagedFileLeavesItAlone) {
  write_file(tag_, "not a collection at all, but long enough to be read as one? no.");
  const Ran r = run({"add", tag_, "x"});
  EXPECT_EQ(r.code, kTrouble);
  EXPECT_NE(r.err.find("not a Quipset file"), std::string::npos) << r.err;
}

// One call of remove on a collection of five. `left` lists old numbers, which numbered() has put
// into the texts, so the expected file can be built from them.
struct RemoveCase {
  std::string name;
  std::vector<std::string> numbers;
  std::string pointer_before;  // "" for none
  int code;
  std::vector<int> left;      // the numbers of the old taglines kept
  std::string pointer_after;  // "" for none
};

class KeepRemove : public Keep, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(KeepRemove, Case) {
  const RemoveCase& c = GetParam();
  const std::string before = quipset_of("Joe", numbered(5));
  write_file(tag_, before);
  if (!c.pointer_before.empty()) write_file(pointer_, c.pointer_before);
  std::vector<std::string> args{"remove", tag_};
  args.insert(args.end(), c.numbers.begin(), c.numbers.end());
  const Ran r = run(args);
  EXPECT_EQ(r.code, c.code) << r.err;
  if (c.code != kSuccess) {
    EXPECT_EQ(read_file(tag_), before);
  } else {
    std::vector<Lines> expected;
    for (int n : c.left) expected.push_back({"tagline " + std::to_string(n)});
    EXPECT_EQ(checked_taglines(read_file(tag_)), expected);
  }
  if (c.pointer_after.empty()) {
    EXPECT_FALSE(std::filesystem::exists(pointer_));
  } else {
    EXPECT_EQ(read_file(pointer_), c.pointer_after);
  }
}

// The pointer holds the tagline shown last; the cycle must go on at the one
// that would have come next, whatever its new number.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Numbers, KeepRemove, ::testing::Values(
    RemoveCase{"NoPointerFile",          {"2"},      "",      0, {0, 1, 3, 4}, ""},
    RemoveCase{"BeforeTheNext",          {"0"},      "00002", 0, {1, 2, 3, 4}, "00001"},
    RemoveCase{"TheNextItself",          {"3"},      "00002", 0, {0, 1, 2, 4}, "00002"},
    RemoveCase{"TheOneShownLast",        {"2"},      "00002", 0, {0, 1, 3, 4}, "00001"},
    RemoveCase{"AfterTheNext",           {"4"},      "00002", 0, {0, 1, 2, 3}, "00002"},
    RemoveCase{"NextAndAllAfterWrap",    {"3", "4"}, "00002", 0, {0, 1, 2},    "00002"},
    RemoveCase{"NextIsTheFirst",         {"0"},      "00004", 0, {1, 2, 3, 4}, "00003"},
    RemoveCase{"GivenTwiceRemovedOnce",  {"1", "1"}, "",      0, {0, 2, 3, 4}, ""},
    RemoveCase{"PastTheEnd",             {"5"},      "00002", 2, {},           "00002"},
    RemoveCase{"Every",                  {"0", "1", "2", "3", "4"}, "", 2, {}, ""},
    RemoveCase{"NotANumber",             {"x"},      "",      2, {},           ""}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// A collection whose pointer file would be itself (its name ends in .POI)
// is not overwritten with a pointer.
// So is one that a merge over it would move the cycle of.
TEST_F(Keep, RemoveRefusesAPointerFileThatIsTheCollection) {
  const std::string before = quipset_of("Joe", {{"one"}, {"two"}, {"One!"}});
  const std::string collection = dir_.file("ODD.POI");
  write_file(collection, before);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"remove", collection, "1"},
        std::vector<std::string>{"merge", "-o", collection, collection}}) {
    SCOPED_TRACE(args[0]);
    const Ran r = run(args);
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_NE(r.err.find("the pointer file would be the collection itself"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(collection), before);
  }
}

// A duplicate whose text differs from the one kept (case, blanks,
// punctuation) is named, as its text is lost; an exact copy is only counted.
TEST_F(Keep, MergeKeepsTheFirstOfEachAndNamesEveryDroppedThatDiffers) {
  const std::string a = dir_.file("A.TAG"), b = dir_.file("B.TAG"), out = dir_.file("ALL.TAG");
  write_file(a, quipset_of("Ann", {{"One"}, {"Two"}, {"one!"}, {"Two"}}));
  write_file(b, quipset_of("Bob", {{"Three"}, {"TWO"}, {"One"}, {"Four"}, {"one!"}}));
  const Ran r = run({"merge", "-o", out, a, b});
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(read_file(out), quipset_of("Ann", {{"One"}, {"Two"}, {"Three"}, {"Four"}}));
  EXPECT_EQ(r.err, "quipset: " + a + ": tagline 2 dropped: the same words as tagline 0 of " + a +
                       "\nquipset: " + b + ": tagline 1 dropped: the same words as tagline 1 of " +
                       a + "\nquipset: " + b +
                       ": tagline 4 dropped: the same words as tagline 0 of " + a + "\n");
  EXPECT_EQ(r.out, "4 taglines written, 5 duplicates dropped\n");

  // A collection merged with a copy of itself and one more tagline, as
  // quillex's backup is: one line, the summary.
  const std::string copy = dir_.file("A.TAG~");
  write_file(copy, quipset_of("Ann", {{"One"}, {"Two"}, {"Three"}, {"Four"}, {"Five"}}));
  const Ran back = run({"merge", "-o", out, out, copy});
  ASSERT_EQ(back.code, kSuccess) << back.err;
  EXPECT_EQ(back.err, "");
  EXPECT_EQ(back.out, "5 taglines written, 4 duplicates dropped\n");
  EXPECT_EQ(checked_taglines(read_file(out)),
            (std::vector<Lines>{{"One"}, {"Two"}, {"Three"}, {"Four"}, {"Five"}}));

  ASSERT_EQ(run({"merge", "--author", "Cy", "-o", out, b}).code, kSuccess);
  EXPECT_EQ(read_file(out), quipset_of("Cy", {{"Three"}, {"TWO"}, {"One"}, {"Four"}}));
  EXPECT_EQ(run({"merge", a, b}).code, kTrouble);
  EXPECT_EQ(run({"merge", "-o", out, a, dir_.file("MISSING.TAG")}).code, kTrouble);
  EXPECT_EQ(read_file(out), quipset_of("Cy", {{"Three"}, {"TWO"}, {"One"}, {"Four"}}));
}

TEST_F(Keep, DedupeWeedsInPlaceAndLeavesAFileWithoutDuplicatesUntouched) {
  // The third tagline has one line and the second has two, but their words are the same: line
  // breaks, runs of blanks, case and punctuation do not count.
  write_file(tag_, quipset_of("Ann", {{"One"}, {"Two", "lines"}, {"two  LINES."}, {"one"}}));
  const Ran r = run({"dedupe", tag_});
  ASSERT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(read_file(tag_), quipset_of("Ann", {{"One"}, {"Two", "lines"}}));
  EXPECT_EQ(r.out, "2 duplicates dropped, 2 left\n");
  // Taglines 2 and 3 went: the cycle goes on at tagline 1, still 1.
  write_file(tag_, quipset_of("Ann", {{"One"}, {"Two", "lines"}, {"two  LINES."}, {"one"}}));
  write_file(pointer_, "00000");
  EXPECT_EQ(run({"dedupe", tag_}).out,
            "2 duplicates dropped, 2 left\nthe cycle continues at tagline 1\n");
  EXPECT_EQ(read_file(pointer_), "00000");
  // The one after tagline 2 is 3, dropped too: the cycle goes on at 0.
  write_file(tag_, quipset_of("Ann", {{"One"}, {"Two", "lines"}, {"two  LINES."}, {"one"}}));
  write_file(pointer_, "00002");
  EXPECT_EQ(run({"dedupe", tag_}).out,
            "2 duplicates dropped, 2 left\nthe cycle continues at tagline 0\n");
  // Two taglines are left, so the pointer 1 names the last of them and the next pick wraps to 0.
  EXPECT_EQ(read_file(pointer_), "00001");
  // The file now has no duplicates. An unchanged write time shows that dedupe did not even write
  // the same bytes again, and the output has no line on the cycle.
  const auto written = std::filesystem::last_write_time(tag_);
  EXPECT_EQ(run({"dedupe", tag_}).out, "0 duplicates dropped, 2 left\n");
  EXPECT_EQ(std::filesystem::last_write_time(tag_), written);
}

// Taglines without a word are the same only when their text is: a smiley
// is not a row of dashes, and none of them is the empty tagline.
TEST_F(Keep, TaglinesWithoutWordsAreTheSameOnlyByTheirText) {
  const std::vector<Lines> wordless = {{":-)"}, {"!!!"}, {"-- --"}, {}, {":-)"}};
  write_file(tag_, quipset_of("Ann", wordless));
  const Ran dedupe = run({"dedupe", tag_});
  ASSERT_EQ(dedupe.code, kSuccess) << dedupe.err;
  EXPECT_EQ(dedupe.out, "1 duplicate dropped, 4 left\n");
  EXPECT_EQ(checked_taglines(read_file(tag_)),
            std::vector<Lines>(wordless.begin(), wordless.end() - 1));

  const Ran other = run({"add", tag_, "--", "???"});
  EXPECT_EQ(other.code, kSuccess) << other.err;
  const Ran same = run({"add", tag_, "--", "!!!"});
  EXPECT_EQ(same.code, kNegative);
  EXPECT_NE(same.err.find("already holds this tagline as tagline 1"), std::string::npos)
      << same.err;
}

// A full collection refuses the tagline, as the manual page says of a
// tagline refused, and is left as it was.
TEST_F(Keep, AFullCollectionRefusesTheTagline) {
  const std::string full = quipset_of("Joe", numbered(65535));
  write_file(tag_, full);
  const Ran r = run({"add", tag_, "one", "more"});
  EXPECT_EQ(r.code, kNegative);
  EXPECT_NE(r.err.find("holds the 65535 taglines a Quipset file can already"), std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(tag_), full);
}

// Standard input through the real program.
TEST_F(Keep, AddReadsStandardInput) {
  write_file(tag_, quipset_of("Joe", numbered(1)));
  const std::string program = testsupport::program_path("quipset").string();
  const testsupport::ShellResult r = testsupport::run_shell(
      "printf 'From\\nstandard input\\n' | " + testsupport::shell_quoted(program) + " add " +
      testsupport::shell_quoted(tag_));
  EXPECT_EQ(r.output, "added as tagline 1\nFrom\nstandard input\n-- Joe\n");
  EXPECT_EQ(checked_taglines(read_file(tag_)),
            (std::vector<Lines>{{"tagline 0"}, {"From", "standard input"}}));
}

// Standard input that cannot be read (a directory) is an error, not an
// empty input: nothing is added and the reason is given.
TEST_F(Keep, AddSaysWhenStandardInputCannotBeRead) {
  write_file(tag_, quipset_of("Joe", numbered(1)));
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  for (const char* option : {"", " --from-mail"}) {
    SCOPED_TRACE(option);
    const testsupport::ShellResult r = testsupport::run_shell(
        program + " add" + option + " " + testsupport::shell_quoted(tag_) + " < " +
        testsupport::shell_quoted(dir_.path().string()) + " 2>&1; echo \"exit $?\"");
    EXPECT_EQ(r.output, "quipset: cannot read standard input: Is a directory\nexit 2\n");
    EXPECT_EQ(checked_taglines(read_file(tag_)), numbered(1));
  }
}

// On a terminal, add says what it waits for and how to end it before it
// reads; from a pipe it says nothing of the kind.
TEST_F(Keep, AddOnATerminalSaysItWaitsForTheTagline) {
  const std::string program = testsupport::program_path("quipset").string();
  const struct {
    std::vector<std::string> words;
    std::string typed;
    std::string said;
  } cases[] = {
      {{}, "Measure twice.\n\x04", "reading the tagline"},
      {{"--from-mail"}, "From: a@b\n\nHi.\n-- \nMeasure twice.\n\x04", "reading the mail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    write_file(tag_, quipset_of("Joe", numbered(1)));
    std::vector<std::string> args{program, "add"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    args.push_back(tag_);
    testsupport::RunningProgram typed(
        {.args = args, .directory = dir_.path(), .terminal = winsize{25, 80, 0, 0}});
    typed.type(c.typed);
    const testsupport::Finished on_terminal = typed.finish();
    EXPECT_EQ(on_terminal.code, 0) << on_terminal.err;
    EXPECT_EQ(on_terminal.err, "quipset: " + c.said +
                                   " from the terminal; end it with Ctrl-D on a line of its own\n");
    EXPECT_EQ(checked_taglines(read_file(tag_)),
              (std::vector<Lines>{{"tagline 0"}, {"Measure twice."}}));

    testsupport::RunningProgram piped({.args = args, .directory = dir_.path(), .input_pipe = true});
    piped.close_input();
    const testsupport::Finished from_pipe = piped.finish();
    EXPECT_NE(from_pipe.code, 0);
    EXPECT_EQ(from_pipe.err.find("from the terminal"), std::string::npos) << from_pipe.err;
  }
}

// Text said to be ISO-8859-1 keeps the quotation marks and dashes
// Windows-1252 has at 0x80-0x9F, as the web reads such text.
TEST_F(Keep, AddFromIso8859_1KeepsWindowsQuotesAndDashes) {
  write_file(tag_, quipset_of("Joe", numbered(1)));
  write_file(dir_ / "in", "He said \x93hello\x94 \x96 and left.\n");
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  const testsupport::ShellResult r =
      testsupport::run_shell(program + " add --from iso-8859-1 " + testsupport::shell_quoted(tag_) +
                             " < " + testsupport::shell_quoted((dir_ / "in").string()) + " 2>&1");
  EXPECT_EQ(r.output, "added as tagline 1\nHe said \"hello\" - and left.\n-- Joe\n");
  EXPECT_EQ(checked_taglines(read_file(tag_)),
            (std::vector<Lines>{{"tagline 0"}, {"He said \"hello\" - and left."}}));
}

// A mail piped in: its signature is added; a mail with none, or with two,
// adds nothing and says why.
TEST_F(Keep, AddFromMailTakesTheSignatureOrNothing) {
  struct Case {
    const char* name;
    const char* mail;
    const char* output;
    std::vector<Lines> taglines;
  };
  // clang-format off
  const Case cases[] = {
      {"signature", "From: a@b\nSubject: s\n\nHello.\n-- \nA stitch in time\nsaves nine.\n",
       "added as tagline 1\nA stitch in time\nsaves nine.\n-- Joe\n",
       {{"tagline 0"}, {"A stitch in time", "saves nine."}}},
      {"quoted printable", "Content-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: quoted-printable\n\nBody\n-- \nCaf=C3=A9 au lait\n",
       "added as tagline 1\nCaf\xC3\xA9 au lait\n-- Joe\n", {{"tagline 0"}, {"Caf\x82 au lait"}}},
      {"latin-1 as the web reads it", "Content-Type: text/plain; charset=iso-8859-1\n\n"
       "Body\n-- \nJoe Bloggs <joe@example.org>\nDon\x92t panic.\n",
       "added as tagline 1\nDon't panic.\n-- Joe\n", {{"tagline 0"}, {"Don't panic."}}},
      {"none", "From: a@b\n\nNo signature here.\n", "", {{"tagline 0"}}},
  };
  // clang-format on
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, quipset_of("Joe", numbered(1)));
    write_file(dir_ / "mail", c.mail);
    const testsupport::ShellResult r =
        testsupport::run_shell(program + " add --from-mail " + testsupport::shell_quoted(tag_) +
                               " < " + testsupport::shell_quoted((dir_ / "mail").string()) + " 2>" +
                               testsupport::shell_quoted((dir_ / "err").string()));
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(checked_taglines(read_file(tag_)), c.taglines);
    if (c.taglines.size() == 1) {
      EXPECT_NE(read_file(dir_ / "err").value_or("").find("nothing added"), std::string::npos);
    }
  }
}

// --dry-run says what would be stored, under which number, and stores
// nothing, or refuses as add would.
TEST_F(Keep, AddDryRunShowsTheTaglineAndStoresNothing) {
  const std::string before = quipset_of("Joe", numbered(2));
  write_file(tag_, before);
  Ran r = run({"add", "--dry-run", tag_, "Caf\u00e9", "\u201cnoir\u201d"});
  EXPECT_EQ(r.code, kSuccess) << r.err;
  EXPECT_EQ(r.out, "would be added as tagline 2\nCaf\xC3\xA9 \"noir\"\n-- Joe\n");
  r = run({"add", "--dry-run", tag_, "Tagline", "1"});
  EXPECT_EQ(r.code, kNegative);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("already holds this tagline as tagline 1"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(tag_), before);
  EXPECT_EQ(dir_.listing(), ".quipset.lock QUOTES.TAG");
}

// A tagline from a mail that is refused names its line of the mail, not
// of the tagline.
TEST_F(Keep, AddFromMailCountsTheLinesOfTheMail) {
  write_file(tag_, quipset_of("Joe", numbered(1)));
  write_file(dir_ / "mail",
             "From: a@b\nSubject: s\n\nHello.\n-- \nJoe <joe@example.org>\n\n"
             "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  const testsupport::ShellResult r =
      testsupport::run_shell(program + " add --from-mail " + testsupport::shell_quoted(tag_) +
                             " < " + testsupport::shell_quoted((dir_ / "mail").string()) + " 2>&1");
  EXPECT_NE(r.output.find("quipset: the mail:8: not added: 9 lines"), std::string::npos)
      << r.output;
  EXPECT_EQ(checked_taglines(read_file(tag_)), numbered(1));
}

// Eight processes of 25 cyclic picks each while taglines are added over and
// over: every pick takes the lock add takes, so the picks still share one
// cycle, each reading the old file or the new one whole.
TEST_F(Keep, CyclicPicksShareOneCycleWhileTaglinesAreAdded) {
  write_file(tag_, quipset_of("Joe", numbered(1000)));
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  const std::string script =
      "cd " + testsupport::shell_quoted(dir_.path().string()) + " || exit 1; " +
      "(i=0; while :; do i=$((i+1)); " + program + " add --force QUOTES.TAG added $i >/dev/null;" +
      " done) & busy=$! && " + "for w in 1 2 3 4 5 6 7 8; do (for i in $(seq 25); do " + program +
      " pick --no-author QUOTES.TAG c || echo failed; done > out.$w) & pids=\"$pids $!\"; " +
      "done; wait $pids; kill $busy; wait $busy; cat out.*";
  const std::string output = testsupport::run_shell(script).output;
  std::multiset<std::string> shown;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) shown.insert(line);
  std::multiset<std::string> expected;
  for (int n = 0; n < 200; ++n) expected.insert("tagline " + std::to_string(n));
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(read_file(pointer_), "00199");
  const std::vector<Lines> taglines = checked_taglines(read_file(tag_));
  ASSERT_GT(taglines.size(), 1000u);
  EXPECT_EQ(taglines.front(), Lines{"tagline 0"});
}

// Adds in four processes at once: each reads the collection and writes it
// anew under the lock, so none writes over another's tagline.
TEST_F(Keep, AddsAtOnceLoseNoTagline) {
  write_file(tag_, quipset_of("Joe", numbered(100)));
  const std::string program = testsupport::shell_quoted(testsupport::program_path("quipset"));
  const std::string script = "cd " + testsupport::shell_quoted(dir_.path().string()) +
                             " || exit 1; for w in 1 2 3 4; do (for i in $(seq 10); do " + program +
                             " add QUOTES.TAG writer $w adds $i >/dev/null || echo failed; done) & "
                             "pids=\"$pids $!\"; done; wait $pids";
  EXPECT_EQ(testsupport::run_shell(script).output, "");
  const std::vector<Lines> taglines = checked_taglines(read_file(tag_));
  std::set<std::string> added;
  for (std::size_t n = 100; n < taglines.size(); ++n) added.insert(taglines[n].at(0));
  EXPECT_EQ(taglines.size(), 140u);
  EXPECT_EQ(added.size(), 40u);
}

// A collection verify would not call sound is written by no command: each
// refuses it with verify's words for the first problem, and the file stays
// as it is, its damage there to be seen and mended.
struct Damage {
  const char* name;
  std::function<void(std::string&)> make;
  const char* first_problem;  // as verify words it
};

const Damage kDamages[] = {
    {"CountCutToFive", [](std::string& f) { f[187] = 5; }, "header CRC: expected"},
    {"CountCutAndResealed",
     [](std::string& f) {
       f[187] = 5;
       testsupport::reseal_header(f);
     },
     "tagline 0: record offset: expected 232, found 272"},
    {"HeaderCrc", [](std::string& f) { f[189] ^= 1; }, "header CRC: expected"},
    {"TrailingBytes", [](std::string& f) { f += "more"; }, "end of file: expected"},
    {"Overlapping",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 3);
       entry.record_offset -= 2;
       set_entry(f, 3, entry);
     },
     "tagline 3: record offset: expected"},
    {"RecordCrc",
     [](std::string& f) {
       format::IndexEntry entry = entry_of(f, 4);
       entry.record_crc ^= 1;
       set_entry(f, 4, entry);
     },
     "tagline 4: record CRC: expected"},
};

TEST_F(Keep, EveryCommandThatWritesRefusesADamagedCollection) {
  const std::string out = dir_.file("OUT.TXT");
  const std::vector<std::vector<std::string>> commands = {{"add", tag_, "new", "words"},
                                                          {"remove", tag_, "1"},
                                                          {"merge", "-o", tag_, tag_},
                                                          {"dedupe", tag_},
                                                          {"extract", "-o", out, tag_}};
  for (const Damage& damage : kDamages) {
    std::string damaged = quipset_of("Joe", numbered(10));
    damage.make(damaged);
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(std::string(damage.name) + ", " + command[0]);
      write_file(tag_, damaged);
      write_file(pointer_, "00003");
      const Ran r = run(command);
      EXPECT_EQ(r.code, kTrouble) << r.out;
      EXPECT_NE(r.err.find(tag_ + ": damaged (" + damage.first_problem), std::string::npos)
          << r.err;
      EXPECT_EQ(read_file(tag_), damaged);
      EXPECT_EQ(read_file(pointer_), "00003");
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
  // What can be read still comes out on standard output, to be saved.
  std::string damaged = quipset_of("Joe", numbered(10));
  kDamages[0].make(damaged);
  write_file(tag_, damaged);
  const Ran saved = run({"extract", tag_});
  EXPECT_NE(saved.code, kTrouble) << saved.err;
  EXPECT_NE(saved.out.find("tagline 4\r\n"), std::string::npos) << saved.out;
}

// A file replaced keeps the owner, group and mode of the one it replaces
// (run by root, the user's file stays the user's), and one with no write
// permission is not replaced at all.
TEST_F(Keep, AReplacedFileKeepsItsOwnerGroupAndModeAndAReadOnlyOneIsRefused) {
  const bool root = ::geteuid() == 0;
  const uid_t owner = root ? 65534 : ::geteuid();
  const gid_t group = root ? 65534 : ::getegid();
  const std::string out = dir_.file("OUT.TXT");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> replaced;
  };
  const Case cases[] = {
      {"add", {"add", tag_, "new", "words"}, {tag_}},
      {"remove", {"remove", tag_, "0"}, {tag_, pointer_}},
      {"merge", {"merge", "-o", tag_, tag_, tag_}, {tag_}},
      {"extract", {"extract", "-o", out, tag_}, {out}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(tag_, quipset_of("Joe", numbered(3)));
    write_file(pointer_, "00001");
    write_file(out, "old");
    for (const std::string& file : c.replaced) {
      ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
      ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    }
    const Ran r = run(c.args);
    ASSERT_EQ(r.code, kSuccess) << r.err;
    for (const std::string& file : c.replaced) {
      struct stat st;
      ASSERT_EQ(::stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, owner) << file;
      EXPECT_EQ(st.st_gid, group) << file;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << file;
    }
    // Made read-only, even root's run leaves it as it is.
    write_file(tag_, quipset_of("Joe", numbered(3)));
    const std::string before = *read_file(c.replaced.back());
    ASSERT_EQ(::chmod(c.replaced.back().c_str(), 0444), 0);
    const Ran refused = run(c.args);
    EXPECT_EQ(refused.code, kTrouble);
    EXPECT_NE(refused.err.find(std::strerror(EACCES)), std::string::npos) << refused.err;
    EXPECT_EQ(read_file(c.replaced.back()), before);
    ::chmod(c.replaced.back().c_str(), 0644);
  }
}

// Merged over the first collection, its duplicates go as dedupe drops them
// and its cycle moves with them, on at the tagline that would have come
// next: A.TAG holds One, Two, one! (a duplicate of One) and Three; B.TAG
// adds Four and TWO (a duplicate of Two).
struct MergeOverCase {
  const char* name;
  const char* output;  // the file -o names
  const char* pointer_before;
  const char* pointer_after;  // of A.POI; "" for none
  const char* told;           // the line about the cycle, if any
};

class KeepMergeOver : public ::testing::TestWithParam<MergeOverCase> {};

TEST_P(KeepMergeOver, MovesTheCycleOfTheCollectionItReplaces) {
  const MergeOverCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string a = dir.file("A.TAG"), b = dir.file("B.TAG");
  write_file(a, quipset_of("Ann", {{"One"}, {"Two"}, {"one!"}, {"Three"}}));
  write_file(b, quipset_of("Bob", {{"Four"}, {"TWO"}}));
  if (*c.pointer_before) write_file(dir.file("A.POI"), c.pointer_before);
  std::ostringstream out, err;
  const int code = run_quipset({"merge", "-o", dir.file(c.output), a, b}, out, err,
                               platform::posix_file_system(), false);
  ASSERT_EQ(code, kSuccess) << err.str();
  EXPECT_EQ(out.str(), std::string("4 taglines written, 2 duplicates dropped\n") + c.told);
  if (*c.pointer_after) {
    EXPECT_EQ(read_file(dir.file("A.POI")), c.pointer_after);
  } else {
    EXPECT_FALSE(std::filesystem::exists(dir.file("A.POI")));
  }
  EXPECT_EQ(checked_taglines(read_file(dir.file(c.output))),
            (std::vector<Lines>{{"One"}, {"Two"}, {"Three"}, {"Four"}}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pointers, KeepMergeOver, ::testing::Values(
    // Shown one!: Three comes next, now tagline 2.
    MergeOverCase{"AfterTheDropped", "A.TAG", "00002", "00001",
                  "the cycle continues at tagline 2 (tagline 3 before)\n"},
    // Shown Two: one! would come next, gone; Three is.
    MergeOverCase{"TheNextDropped",  "A.TAG", "00001", "00001",
                  "the cycle continues at tagline 2 (tagline 3 before)\n"},
    MergeOverCase{"NoTaglineOfTheFile", "A.TAG", "00005", "00003",
                  "the cycle continues at tagline 0\n"},
    // Shown Three, the last: the cycle starts again at One, not at Four.
    MergeOverCase{"BackAtTheStart",  "A.TAG", "00003", "00003",
                  "the cycle continues at tagline 0\n"},
    MergeOverCase{"NoPointerFile",   "A.TAG", "",      "",      ""},
    // Another output leaves the first collection's cycle alone.
    MergeOverCase{"AnotherOutput",   "M.TAG", "00002", "00002", ""}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// Merged over a later collection, that one's cycle moves too: B.TAG holds
// Three, TWO (a duplicate of A's Two) and Four, which come after One and
// Two; it goes on at the tagline that would have come next, or at the one
// that tagline duplicates.
struct MergeOverLaterCase {
  const char* name;
  const char* pointer_before;  // of B.POI
  const char* pointer_after;
  const char* told;
};

class KeepMergeOverLater : public ::testing::TestWithParam<MergeOverLaterCase> {};

TEST_P(KeepMergeOverLater, MovesTheCycleOfTheCollectionItReplaces) {
  const MergeOverLaterCase& c = GetParam();
  testsupport::TempDir dir;
  const std::string a = dir.file("A.TAG"), b = dir.file("B.TAG");
  write_file(a, quipset_of("Ann", {{"One"}, {"Two"}}));
  write_file(b, quipset_of("Bob", {{"Three"}, {"TWO"}, {"Four"}}));
  write_file(dir.file("A.POI"), "00000");
  write_file(dir.file("B.POI"), c.pointer_before);
  std::ostringstream out, err;
  const int code =
      run_quipset({"merge", "-o", b, a, b}, out, err, platform::posix_file_system(), false);
  ASSERT_EQ(code, kSuccess) << err.str();
  EXPECT_EQ(out.str(), std::string("4 taglines written, 1 duplicate dropped\n") + c.told);
  EXPECT_EQ(read_file(dir.file("B.POI")), c.pointer_after);
  EXPECT_EQ(read_file(dir.file("A.POI")), "00000");
  EXPECT_EQ(checked_taglines(read_file(b)),
            (std::vector<Lines>{{"One"}, {"Two"}, {"Three"}, {"Four"}}));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Pointers, KeepMergeOverLater, ::testing::Values(
    // Shown Three: TWO would come next, gone; Two, its words, does.
    MergeOverLaterCase{"TheNextDropped", "00000", "00000",
                       "the cycle continues at tagline 1\n"},
    MergeOverLaterCase{"TheNextKept",    "00001", "00002",
                       "the cycle continues at tagline 3 (tagline 2 before)\n"},
    // Shown Four, the last: its cycle starts again at Three.
    MergeOverLaterCase{"BackAtItsStart", "00002", "00001",
                       "the cycle continues at tagline 2 (tagline 0 before)\n"}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// Past the 65535 taglines a Quipset file holds, merge refuses before it
// writes anything: neither the output nor a temporary file beside it.
TEST_F(Keep, MergePastTheLargestCollectionWritesNothing) {
  const std::string a = dir_.file("A.TAG"), b = dir_.file("B.TAG"), out = dir_.file("ALL.TAG");
  write_file(a, quipset_of("Ann", numbered(65535)));
  std::vector<Lines> others;
  for (int i = 0; i < 3; ++i) others.push_back({"other " + std::to_string(i)});
  write_file(b, quipset_of("Bob", others));
  // The lock file is all that is new.
  const std::string listed = ".quipset.lock A.TAG B.TAG";
  for (const std::string& output : {out, a}) {
    SCOPED_TRACE(output);
    const Ran r = run({"merge", "-o", output, a, b});
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_EQ(r.err, "quipset: " + b + ": more than the 65535 taglines a Quipset file holds\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir_.listing(), listed);
  }
  EXPECT_EQ(read_file(a), quipset_of("Ann", numbered(65535)));
}

// merge -o writes a collection where a regular file may go: never over a
// FIFO, a device or a directory, nor beside /dev/null as /dev/null.TAG.
TEST_F(Keep, MergeRefusesAnOutputThatIsNoRegularFile) {
  write_file(tag_, quipset_of("Joe", numbered(3)));
  const std::optional<std::string> beside_null = read_file("/dev/null.TAG");
  const std::string fifo = dir_.file("FIFO.TAG");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string directory = dir_.file("SUB.TAG");
  std::filesystem::create_directory(directory);
  for (const std::string& output : {fifo, directory, std::string("/dev/null")}) {
    SCOPED_TRACE(output);
    const Ran r = run({"merge", "-o", output, tag_});
    EXPECT_EQ(r.code, kTrouble);
    EXPECT_NE(r.err.find(output + ": not a regular file"), std::string::npos) << r.err;
  }
  struct stat st;
  ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(read_file("/dev/null.TAG"), beside_null);
}

// A lock that cannot be taken stops merge as it stops the other commands.
TEST_F(Keep, MergeStopsWhenItCannotLock) {
  testsupport::WithoutLocks files;
  write_file(tag_, quipset_of("Joe", numbered(3)));
  const std::string out = dir_.file("OUT.TAG");
  std::ostringstream output, err;
  EXPECT_EQ(run_quipset({"merge", "-o", out, tag_}, output, err, files, false), kTrouble);
  EXPECT_NE(err.str().find(std::strerror(ENOLCK)), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace quipset::companion
