/*
 * Tests the three-way merge at two levels. The ThreeWayMerge tests build collections in memory
 * with image_of, call merge_three_ways directly and compare texts, authors, banners and failures.
 * The MergeDriver tests put the same kind of collections on disk, run the whole merge-driver
 * command in process and check its exit code, its exact messages and the bytes left in ours. Both
 * levels get their input from file_of, so an in-memory image carries the header a real file would
 * have. The fixture's three files are shared by its tests, which overwrite the ones they need
 * changed before running the command.
 */
#include "companion/git_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "collection/tagline_text.h"
#include "companion/keep.h"
#include "companion/run.h"
#include "format/header.h"
#include "platform/files.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/quipset_check.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::companion {
namespace {

using collection::CollectionImage;
using Taglines = std::vector<std::string>;  // one line each
using testsupport::quipset_of;
using testsupport::read_file;
using testsupport::write_file;

// A collection of `author`'s one-line taglines, as a Quipset file and in memory.
std::string file_of(std::string_view author, const Taglines& taglines) {
  std::vector<std::vector<std::string>> lines;
  // Each text becomes a tagline of exactly one line, which is why texts_of and taglines_in can
  // read back the first line alone.
  for (const std::string& text : taglines) lines.push_back({text});
  return quipset_of(author, lines);
}

CollectionImage image_of(std::string_view author, const Taglines& taglines) {
  // An empty list still needs a header to decode, so a file holding "x" supplies one. The loop
  // below walks the caller's list, so "x" itself never enters the image.
  const std::string file = file_of(author, taglines.empty() ? Taglines{"x"} : taglines);
  format::HeaderBytes header{};
  // Copies just the header from the front of the file, so the file must be at least that long.
  std::copy_n(file.begin(), header.size(), header.begin());
  CollectionImage image(format::decode_header(header));
  for (const std::string& text : taglines) image.add(testsupport::record_text({text}));
  return image;
}

Taglines texts_of(const CollectionImage& image) {
  Taglines texts;
  for (std::uint32_t n = 0; n < image.count(); ++n) {
    // Takes the first displayed line only; a tagline of several lines would be compared by its
    // first.
    texts.emplace_back(collection::line_text(collection::DisplayedLines(image.record(n)).front()));
  }
  return texts;
}

std::string author_of(const format::Header& header) {
  // The field is an array of bytes while decode_author takes characters, hence the view over the
  // same storage. The result is copied into a string that doesn't depend on the header.
  const std::string_view field(reinterpret_cast<const char*>(header.author_field.data()),
                               header.author_field.size());
  return std::string(collection::decode_author(field).text);
}

// The taglines of a merge, one line each, from the common ancestor (none:
// both sides added the file) and the two sides; notes are what it says.
TEST(ThreeWayMerge, KeepsWhatEitherSideAddedAndDropsWhatEitherRemoved) {
  // The expected order shows the rule: ours' taglines first, then what theirs adds. "b two" has
  // another key than "b", so theirs' edit counts as a removal and an addition and gives a, c, b
  // two. "Hi, there!" keeps the key of "Hi there", so it is a change and stays in its place.
  // Duplicates are matched one for one: with a in base and ours, and a, A! in theirs, the second
  // of theirs has no partner and is added.
  struct Case {
    const char* name;
    std::optional<Taglines> base;
    Taglines ours, theirs, merged;
    // Zero unless a case says otherwise: the three that expect a note are the one changed
    // differently on both sides and the two removed on one side and changed on the other.
    std::size_t notes = 0;
  };
  // clang-format off
  const Case cases[] = {
      {"each side adds its own", Taglines{"a", "b"}, {"a", "b", "c"}, {"a", "b", "d"}, {"a", "b", "c", "d"}},
      {"both add the same words", Taglines{"a"}, {"a", "New one."}, {"a", "new ONE"}, {"a", "New one."}},
      {"theirs removes one", Taglines{"a", "b", "c"}, {"a", "b", "c"}, {"a", "c"}, {"a", "c"}},
      {"ours removes, theirs adds", Taglines{"a", "b"}, {"b"}, {"a", "b", "x"}, {"b", "x"}},
      {"both remove the same", Taglines{"a", "b"}, {"b"}, {"b"}, {"b"}},
      {"each removes another", Taglines{"a", "b", "c"}, {"b", "c"}, {"a", "b"}, {"b"}},
      {"theirs edits the words: the new one comes after ours", Taglines{"a", "b", "c"}, {"a", "b", "c"}, {"a", "b two", "c"}, {"a", "c", "b two"}},
      {"ours edits the words, in its place", Taglines{"a", "b", "c"}, {"a", "b two", "c"}, {"a", "b", "c", "d"}, {"a", "b two", "c", "d"}},
      {"theirs changes the punctuation", Taglines{"Hi there", "b"}, {"Hi there", "b"}, {"Hi, there!", "b"}, {"Hi, there!", "b"}},
      {"both change it, each their way", Taglines{"Hi there"}, {"Hi there!"}, {"hi, there"}, {"Hi there!"}, 1},
      {"both change it alike", Taglines{"Hi there"}, {"Hi there!"}, {"Hi there!"}, {"Hi there!"}},
      {"ours removes what theirs changed", Taglines{"Hi there", "b"}, {"b"}, {"Hi, there!", "b"}, {"b", "Hi, there!"}, 1},
      {"theirs removes what ours changed", Taglines{"Hi there", "b"}, {"Hi there!", "b"}, {"b"}, {"Hi there!", "b"}, 1},
      {"a duplicate added again", Taglines{"a"}, {"a"}, {"a", "A!"}, {"a", "A!"}},
      {"one of two duplicates removed", Taglines{"a", "b", "a"}, {"a", "b", "a"}, {"a", "b"}, {"a", "b"}},
      {"taglines without words, by their text", Taglines{":-)"}, {":-)", ":-("}, {":-)", ";-)", ":-("}, {":-)", ":-(", ";-)"}},
      {"no common ancestor: each side's, once", std::nullopt, {"a", "b"}, {"b", "c", "a"}, {"a", "b", "c"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CollectionImage> base;
    if (c.base) base = image_of("Joe", *c.base);
    // Both sides are temporaries that end with this statement, so the merged image read below must
    // not refer to them.
    const ThreeWayMerge merge = merge_three_ways(base ? &*base : nullptr, image_of("Joe", c.ours),
                                                 image_of("Joe", c.theirs));
    // Must come before the dereference below, since a failed merge has no image.
    ASSERT_FALSE(merge.failure) << merge.failure->reason;
    EXPECT_EQ(texts_of(*merge.merged), c.merged);
    EXPECT_EQ(merge.notes.size(), c.notes);
  }
}

// The author as the side that changed it; two changes that differ are the
// one conflict, named with both, unless an author is given.
TEST(ThreeWayMerge, TakesTheAuthorFromTheSideThatChangedIt) {
  struct Case {
    // None means no common ancestor, not an empty author. Without a base, equal authors still
    // merge, while two different ones conflict, as nothing tells which side changed.
    std::optional<std::string> base;
    std::string ours, theirs;
    std::optional<std::string> merged;  // none: a conflict
  };
  const Case cases[] = {
      {"Joe", "Joe", "Joe", "Joe"},
      {"Joe", "Ann", "Joe", "Ann"},
      {"Joe", "Joe", "Bob", "Bob"},
      {"Joe", "Ann", "Ann", "Ann"},
      {"Joe", "Ann", "Bob", std::nullopt},
      {std::nullopt, "Ann", "Ann", "Ann"},
      {std::nullopt, "Ann", "Bob", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.base ? *c.base : "no base") + ", " + c.ours + ", " + c.theirs);
    std::optional<CollectionImage> base;
    if (c.base) base = image_of(*c.base, {"a"});
    // Ours also has a tagline that theirs lacks, so the author is settled in a merge that has
    // taglines to combine too.
    const CollectionImage ours = image_of(c.ours, {"a", "b"}), theirs = image_of(c.theirs, {"a"});
    const ThreeWayMerge merge = merge_three_ways(base ? &*base : nullptr, ours, theirs);
    if (c.merged) {
      ASSERT_FALSE(merge.failure) << merge.failure->reason;
      EXPECT_EQ(author_of(merge.merged->header()), *c.merged);
      continue;
    }
    ASSERT_TRUE(merge.failure);
    EXPECT_FALSE(merge.merged);
    EXPECT_EQ(merge.failure->code, kNegative);
    // The names can be fixed here because each row that expects a conflict has Ann in ours and Bob
    // in theirs.
    EXPECT_EQ(merge.failure->reason,
              "the author was changed on both sides, to \"Ann\" in ours and to \"Bob\" in theirs");
    // The same inputs that just failed, so only the given author can account for the success.
    const ThreeWayMerge given =
        merge_three_ways(base ? &*base : nullptr, ours, theirs, author_field_of("Eve"));
    ASSERT_FALSE(given.failure);
    EXPECT_EQ(author_of(given.merged->header()), "Eve");
  }
}

// The banner too, but two banners that differ are no conflict: ours stays.
TEST(ThreeWayMerge, TakesTheBannerFromTheSideThatChangedItAndOursOtherwise) {
  const CollectionImage base = image_of("Joe", {"a"});
  auto with_banner = [](std::string_view notice) {
    CollectionImage image = image_of("Joe", {"a"});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
    // return an image.
    EXPECT_TRUE(format::make_banner(notice, "address", image.header().banner));
    return image;
  };
  const CollectionImage mine = with_banner("mine"), yours = with_banner("yours");
  EXPECT_EQ(merge_three_ways(&base, base, yours).merged->header().banner, yours.header().banner);
  EXPECT_EQ(merge_three_ways(&base, mine, base).merged->header().banner, mine.header().banner);
  // Both sides differ from the base and from each other here; the merge is expected to succeed all
  // the same, or the dereference would have no image.
  EXPECT_EQ(merge_three_ways(&base, mine, yours).merged->header().banner, mine.header().banner);
}

TEST(ThreeWayMerge, RefusesMoreTaglinesThanAFileHolds) {
  Taglines full;
  // The number makes each key distinct, so nothing is taken for a duplicate. The texts run from
  // "tagline 0" to "tagline 65534", 65535 in all.
  for (int n = 0; n < 65535; ++n) full.push_back("tagline " + std::to_string(n));
  const CollectionImage base = image_of("Joe", {"tagline 0"});
  const CollectionImage ours = image_of("Joe", full);
  // "tagline 0" is in the base and on both sides, so theirs adds nothing and the count stays
  // exactly at the limit.
  const ThreeWayMerge fits = merge_three_ways(&base, ours, image_of("Joe", {"tagline 0"}));
  ASSERT_FALSE(fits.failure);
  EXPECT_EQ(fits.merged->count(), 65535u);
  // One new tagline from theirs makes 65535 + 1 = 65536, the smallest merge that must be refused.
  const ThreeWayMerge over = merge_three_ways(&base, ours, image_of("Joe", {"tagline 0", "new"}));
  ASSERT_TRUE(over.failure);
  EXPECT_EQ(over.failure->code, kTrouble);
  EXPECT_FALSE(over.merged);
}

// The driver as git runs it, on the files of a merge.
class MergeDriver : public ::testing::Test {
 protected:
  struct Ran {
    int code;
    std::string out, err;
  };
  // Runs the command in this process, on real files but with both output streams captured. The
  // arguments are taken by value because the command's name is put in front of them.
  Ran run(std::vector<std::string> args) {
    args.insert(args.begin(), "merge-driver");
    std::ostringstream out, err;
    const int code = run_quipset(args, out, err, platform::posix_file_system(), false);
    return {code, out.str(), err.str()};
  }
  // Ours removed "b" and added "ours"; theirs only added "theirs". The merge is therefore a, c,
  // ours, theirs. RefusesEveryInputThatIsNoSoundCollection also calls this between its cases to
  // restore the three files.
  void SetUp() override {
    write_file(base_, file_of("Joe", {"a", "b", "c"}));
    write_file(ours_, file_of("Joe", {"a", "c", "ours"}));
    write_file(theirs_, file_of("Joe", {"a", "b", "c", "theirs"}));
  }
  // Reads the result back through the test support's own check instead of the merge's image, so a
  // badly written file shows up as a failure. The file must exist.
  Taglines taglines_in(const std::string& path) {
    const testsupport::CheckedFile checked =
        testsupport::check_quipset(testsupport::bytes_of(*read_file(path)));
    if (!checked.collection) {
      ADD_FAILURE() << checked.fault;
      return {};
    }
    Taglines texts;
    for (const auto& lines : checked.collection->taglines) texts.push_back(lines.at(0));
    return texts;
  }

  // Declared before the paths, because members are initialised in order of declaration and the
  // paths are made from this directory.
  testsupport::TempDir dir_;
  std::string base_ = dir_.file(".merge_file_O"), ours_ = dir_.file(".merge_file_A"),
              theirs_ = dir_.file(".merge_file_B");
};

TEST_F(MergeDriver, WritesTheMergeInOursPlaceAndLeavesTheOthers) {
  const std::optional<std::string> base = read_file(base_), theirs = read_file(theirs_);
  const Ran r = run({base_, ours_, theirs_, "tags/QUOTES.TAG"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Four is ours' three and the one from theirs. Nothing of ours counts as removed, since "b" was
  // dropped by ours itself, not by theirs.
  EXPECT_EQ(r.out, "tags/QUOTES.TAG: 4 taglines merged, 1 of theirs added, 0 of ours removed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(taglines_in(ours_), (Taglines{"a", "c", "ours", "theirs"}));
  EXPECT_EQ(read_file(base_), base);
  EXPECT_EQ(read_file(theirs_), theirs);
  // Nothing else is left beside them, no lock file among them.
  EXPECT_EQ(dir_.listing(), ".merge_file_A .merge_file_B .merge_file_O");
  // Merged again with its result as ours, nothing changes.
  const std::optional<std::string> merged = read_file(ours_);
  // "theirs" is now in ours already, so it isn't added twice, and "b" stays out because theirs
  // left it as the base had it. With no name given, messages use ours' path.
  EXPECT_EQ(run({base_, ours_, theirs_}).code, 0);
  EXPECT_EQ(read_file(ours_), merged);
}

// Both sides added the file: git gives an empty ancestor.
TEST_F(MergeDriver, AnEmptyBaseHasNoTaglineInCommon) {
  write_file(base_, "");
  const Ran r = run({base_, ours_, theirs_});
  EXPECT_EQ(r.code, 0) << r.err;
  // "b" comes back: without a base holding it, its absence from ours can't be told from never
  // having been there, so it counts as new in theirs.
  EXPECT_EQ(taglines_in(ours_), (Taglines{"a", "c", "ours", "b", "theirs"}));
}

TEST_F(MergeDriver, AConflictOfAuthorsLeavesOursAsItWasAndNamesBoth) {
  // Both sides move away from the base's "Joe", each to another name, which makes the conflict.
  // The taglines are those of SetUp and would merge.
  write_file(ours_, file_of("Ann Example", {"a", "c", "ours"}));
  write_file(theirs_, file_of("Bob", {"a", "b", "c", "theirs"}));
  const std::optional<std::string> ours = read_file(ours_);
  const Ran r = run({base_, ours_, theirs_, "QUOTES.TAG"});
  // 1 is a conflict for a person to settle; unsound input and an oversized merge give 2 in the
  // tests below. Git takes any nonzero code as a merge that isn't clean.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quipset: QUOTES.TAG: the author was changed on both sides, to \"Ann Example\" in ours "
            "and to \"Bob\" in theirs; ours left as it was (quipset merge-driver --author NAME "
            "merges with the author given)\n");
  EXPECT_EQ(read_file(ours_), ours);
  // Settled with the author given.
  EXPECT_EQ(run({"--author", "Ann Example", base_, ours_, theirs_}).code, 0);
  EXPECT_EQ(taglines_in(ours_), (Taglines{"a", "c", "ours", "theirs"}));
}

// No input that is not a sound collection is merged, and ours stays as it
// was, byte for byte: a missing file, an empty one (but the base), a
// damaged one, a file that is no collection.
TEST_F(MergeDriver, RefusesEveryInputThatIsNoSoundCollection) {
  std::string damaged = file_of("Joe", {"a", "b"});
  // Flips one bit and keeps the length, so only a check of the record's contents can notice. The
  // reason expected below says tagline 1 because numbering starts at 0 and this is the second.
  damaged.back() ^= 1;  // the last record's CRC no longer holds
  std::string cut = file_of("Joe", {"a", "b"});
  cut.pop_back();
  struct Bad {
    const char* name;
    std::optional<std::string> bytes;  // none: no such file
    const char* reason;
  };
  const Bad bads[] = {
      {"missing", std::nullopt, "No such file or directory"},
      {"empty", "", "not a Quipset file"},
      {"damaged", damaged, "tagline 1: record CRC"},
      {"cut short", cut, "damaged"},
      {"not a collection", "Joe\r\n-----\r\nA source.\r\n", "not a Quipset file"},
  };
  const struct {
    const char* side;
    std::string path;
  } sides[] = {{"the base", base_}, {"ours", ours_}, {"theirs", theirs_}};
  for (const auto& side : sides) {
    for (const Bad& bad : bads) {
      // An empty base is valid input and stands for no common ancestor;
      // AnEmptyBaseHasNoTaglineInCommon covers it.
      if (std::string_view(bad.name) == "empty" && side.path == base_) continue;
      SCOPED_TRACE(std::string(side.side) + ", " + bad.name);
      // The previous case left one file missing or damaged; without this reset, a later case could
      // fail for the wrong side.
      SetUp();
      std::filesystem::remove(side.path);
      if (bad.bytes) write_file(side.path, *bad.bytes);
      // Read after the bad bytes are in place, so when ours is the bad side, those very bytes must
      // survive.
      const std::optional<std::string> ours = read_file(ours_);
      const Ran r = run({base_, ours_, theirs_, "QUOTES.TAG"});
      EXPECT_EQ(r.code, 2);
      // The message must name the side and its path after the collection's name, so that a user
      // can tell which of the three inputs is bad.
      const std::string start =
          "quipset: QUOTES.TAG: " + std::string(side.side) + " (" + side.path + "): ";
      EXPECT_EQ(r.err.substr(0, start.size()), start) << r.err;
      EXPECT_NE(r.err.find(bad.reason), std::string::npos) << r.err;
      EXPECT_TRUE(r.err.ends_with("; nothing merged, ours left as it was\n")) << r.err;
      EXPECT_EQ(read_file(ours_), ours);
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(MergeDriver, RefusesAMergeTooLargeForAQuipsetFile) {
  Taglines full;
  for (int n = 0; n < 65535; ++n) full.push_back("tagline " + std::to_string(n));
  write_file(base_, file_of("Joe", {"tagline 0"}));
  write_file(ours_, file_of("Joe", full));
  write_file(theirs_, file_of("Joe", {"tagline 0", "one more"}));
  const std::optional<std::string> ours = read_file(ours_);
  const Ran r = run({base_, ours_, theirs_});
  EXPECT_EQ(r.code, 2);
  // With no name operand, the message falls back to ours' path.
  EXPECT_EQ(r.err, "quipset: " + ours_ +
                       ": the merge would hold more than the 65535 taglines a Quipset file can; "
                       "ours left as it was\n");
  EXPECT_EQ(read_file(ours_), ours);
}

TEST_F(MergeDriver, NeedsThreeFilesAndANameAtMost) {
  // Two operands and five, one beyond each end of the accepted three or four. The first list
  // spells out its type so that the loop can deduce it for both.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{base_, ours_}, {base_, ours_, theirs_, "Q.TAG", "more"}}) {
    const Ran r = run(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err,
              "quipset merge-driver: needs the base, ours and theirs, and maybe a name\n"
              "Try 'quipset help merge-driver'.\n");
  }
}

}  // namespace
}  // namespace quipset::companion
