// Which tagline runs show, over several runs, and what they leave in the
// pointer file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>

#include "collection/collection_lock.h"
#include "collection/pointer.h"
#include "console/random.h"
#include "testsupport/dawnlit_in_process.h"
#include "testsupport/fixed_clock.h"
#include "testsupport/forwarding_file_system.h"
#include "testsupport/in_directory.h"
#include "testsupport/quipset_builder.h"
#include "testsupport/screen_text.h"
#include "testsupport/temp_dir.h"
#include "testsupport/whole_file.h"

namespace quipset::bootshow {
namespace {

using testsupport::DawnlitRun;
using testsupport::FixedClock;
using testsupport::InDirectory;
using testsupport::morning_clock;
using testsupport::numbered_quipset;
using testsupport::read_file;
using testsupport::screen_text;
using testsupport::TempDir;
using testsupport::write_file;

class CycleTest : public ::testing::Test {
 protected:
  CycleTest() : in_dir_(dir_.path()) {}

  // Runs "dawnlit <name> <method>" and returns the tagline number it showed.
  int shown_number(const std::string& method, const std::string& name = "Q") {
    return shown_number(method, name, platform::posix_file_system());
  }
  int shown_number(const std::string& method, const std::string& name,
                   platform::FileSystem& files) {
    DawnlitRun result = testsupport::run_dawnlit_in_process({name, method}, clock_, files);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.err, "");
    if (!result.link.at_wait) return -1;
    std::string footer = screen_text(result.link.at_wait->image, console::Cell(23, 2), 21);
    EXPECT_EQ(footer.substr(0, 16), "TagLine Number: ");
    // The tagline's own line says which one it is.
    int number = std::stoi(footer.substr(16));
    EXPECT_EQ(screen_text(result.link.at_wait->image, console::Cell(13, 4),
                          10 + static_cast<int>(std::to_string(number).size())),
              "  tagline " + std::to_string(number));
    return number;
  }

  // Comparing inodes shows a file replaced by another with the same content, which reading it
  // cannot. 0 means the file could not be examined.
  ino_t pointer_inode() {
    struct stat st {};
    return ::stat((dir_ / "Q.POI").c_str(), &st) == 0 ? st.st_ino : 0;
  }

  TempDir dir_;
  InDirectory in_dir_;
  FixedClock clock_ = morning_clock();
};

TEST_F(CycleTest, CollectionsWhoseNamesShareAFirstPartCycleApart) {
  write_file(dir_ / "my.quotes.TAG", numbered_quipset(3));
  write_file(dir_ / "my.jokes.TAG", numbered_quipset(3));
  // The runs alternate so that a shared pointer file would show at once: quotes would get 0 and
  // jokes then 1, not 0.
  for (int expected : {0, 1, 2}) {
    EXPECT_EQ(shown_number("c", "my.quotes.TAG"), expected);
    EXPECT_EQ(shown_number("c", "my.jokes.TAG"), expected);
  }
  EXPECT_EQ(read_file(dir_ / "my.quotes.POI"), "00002");
  EXPECT_EQ(read_file(dir_ / "my.jokes.POI"), "00002");
  EXPECT_FALSE(read_file(dir_ / "my.POI").has_value());
}

// The pointer file holds the number just shown, not the next one. The first run finds no file and
// shows 0; the fifth reads 3, and 3 + 1 reaches the count of 4, so it starts again at 0.
TEST_F(CycleTest, CyclicRunsWalkTheFileAndWrapAround) {
  write_file(dir_ / "Q.TAG", numbered_quipset(4));
  const int expected[] = {0, 1, 2, 3, 0, 1};
  const char* saved[] = {"00000", "00001", "00002", "00003", "00000", "00001"};
  for (int run = 0; run < 6; ++run) {
    EXPECT_EQ(shown_number("C"), expected[run]) << "run " << run;
    EXPECT_EQ(read_file(dir_ / "Q.POI"), saved[run]) << "run " << run;
  }
}

TEST_F(CycleTest, OneTaglineIsAlwaysNumberZero) {
  write_file(dir_ / "Q.TAG", numbered_quipset(1));
  for (const char* method : {"c", "r", "c", "r"}) EXPECT_EQ(shown_number(method), 0) << method;
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00000");
}

struct PointerRunCase {
  const char* name;
  // nullopt leaves the file out altogether, which is a different case from an empty file.
  std::optional<std::string> content;
  int shown;
};

class PointerRunTest : public CycleTest, public ::testing::WithParamInterface<PointerRunCase> {};

// 300 taglines, so the count's high byte matters (0x2C 0x01).
TEST_P(PointerRunTest, ShowsAndSavesTheNextNumber) {
  const PointerRunCase& c = GetParam();
  write_file(dir_ / "Q.TAG", numbered_quipset(300));
  if (c.content) write_file(dir_ / "Q.POI", *c.content);
  EXPECT_EQ(shown_number("c"), c.shown);
  char saved[8];
  std::snprintf(saved, sizeof saved, "%05d", c.shown);
  EXPECT_EQ(read_file(dir_ / "Q.POI"), saved);
}

// A missing file starts at 0, but an empty one counts as 0 and so shows 1. Only five bytes are
// read: "000123" gives 00012, then 13. With 300 taglines the last number is 299, so 299 and
// anything above it lead back to 0.
INSTANTIATE_TEST_SUITE_P(Contents, PointerRunTest,
                         ::testing::Values(PointerRunCase{"Missing", std::nullopt, 0},
                                           PointerRunCase{"Empty", "", 1},
                                           PointerRunCase{"Seven", "7", 8},
                                           PointerRunCase{"FiveBytesOf000123", "000123", 13},
                                           PointerRunCase{"BlanksThen5", "  5  ", 6},
                                           PointerRunCase{"MinusOne", "-0001", 0},
                                           PointerRunCase{"NextToLast", "00298", 299},
                                           PointerRunCase{"Last", "00299", 0},
                                           PointerRunCase{"TooLarge", "00300", 0},
                                           PointerRunCase{"FarTooLarge", "99999", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CycleTest, RandomRunsLeaveThePointerFileAlone) {
  write_file(dir_ / "Q.TAG", numbered_quipset(300));
  for (int run = 0; run < 5; ++run) {
    // Random runs are seeded from the seconds, so each run needs a new value to draw from a
    // different seed.
    clock_.seconds += 7;
    EXPECT_LT(shown_number("R"), 300);
  }
  EXPECT_FALSE(read_file(dir_ / "Q.POI").has_value()) << "a random run created the pointer file";

  write_file(dir_ / "Q.POI", "00041");
  ino_t before = pointer_inode();
  for (int run = 0; run < 5; ++run) {
    clock_.seconds += 7;
    // The number is not needed here; the run matters for what it does to the pointer file.
    shown_number("r");
  }
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00041");
  EXPECT_EQ(pointer_inode(), before) << "the pointer file was replaced";
  // The cycle goes on where the cyclic runs left it.
  EXPECT_EQ(shown_number("c"), 42);
}

TEST_F(CycleTest, RandomRunsAreSeededFromTheLow16BitsOfTheCalendarSeconds) {
  write_file(dir_ / "Q.TAG", numbered_quipset(300));
  std::set<int> seen;
  for (std::int64_t seconds : {1000, 2000, 3000, 4000, 5000}) {
    clock_.seconds = seconds;
    int number = shown_number("r");
    // Adding a multiple of 65536 leaves the low 16 bits alone: 1000 and 197608 both seed with
    // 1000, so the same tagline must come up.
    clock_.seconds = seconds + 65536 * 3;
    EXPECT_EQ(shown_number("r"), number) << seconds;
    // A fresh generator with the same seed predicts the choice: its first draw modulo the count of
    // 300.
    console::RandomGenerator generator;
    generator.seed(static_cast<std::uint16_t>(seconds));
    EXPECT_EQ(number, generator.next() % 300) << seconds;
    seen.insert(number);
  }
  // Guards against a choice that ignores the seed and shows one tagline throughout.
  EXPECT_GT(seen.size(), 1u);
}

// 32767 is the largest signed 16-bit value, so a number kept in such a type could not pass this
// test. The twelve seeds run from 1000 to 46089, all different within 16 bits.
TEST_F(CycleTest, RandomRunsReachTaglinesAbove32767) {
  write_file(dir_ / "Q.TAG", numbered_quipset(65535));
  int highest = 0;
  for (int run = 0; run < 12; ++run) {
    clock_.seconds = 1000 + run * 4099;
    highest = std::max(highest, shown_number("r"));
  }
  EXPECT_GT(highest, 32767);
}

// A pointer file left pending by an edit that ended between replacing it
// and replacing its collection holds a number for each collection: the
// cycle goes on from the one there, whether the lock is taken (settling
// the file first) or cannot be (a directory holds the lock file's name).
struct PendingCase {
  const char* name;
  bool replaced;  // the collection there is the one the edit wrote
  bool lockable;
  int shown;
};

class PendingPointerTest : public CycleTest, public ::testing::WithParamInterface<PendingCase> {};

TEST_P(PendingPointerTest, TheCycleGoesOnFromTheCollectionThere) {
  const PendingCase& c = GetParam();
  write_file(dir_ / "Q.TAG", numbered_quipset(4));
  collection::CollectionMark mark{1, 2};
  if (c.replaced) mark = *collection::mark_of_file(platform::posix_file_system(), "Q.TAG");
  write_file(dir_ / "Q.POI", collection::pending_pointer_text({2, 0, mark}));
  if (!c.lockable) std::filesystem::create_directory(dir_ / collection::kLockFileName);
  EXPECT_EQ(shown_number("c"), c.shown);
  EXPECT_EQ(read_file(dir_ / "Q.POI"),
            collection::pointer_text(static_cast<std::uint16_t>(c.shown)));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Kinds, PendingPointerTest, ::testing::Values(
    PendingCase{"Replaced",           true,  true,  1},
    PendingCase{"NotReplaced",        false, true,  3},
    PendingCase{"ReplacedUnlocked",   true,  false, 1},
    PendingCase{"NotReplacedUnlocked", false, false, 3}),
    [](const auto& info) { return info.param.name; });
// clang-format on

// A lock another holds past the patience (an editor stuck) delays the boot
// screen a little, never for good: the run goes on and steps the cycle.
TEST_F(CycleTest, ALockHeldElsewhereDelaysTheRunOnlySoLong) {
  write_file(dir_ / "Q.TAG", numbered_quipset(4));
  write_file(dir_ / "Q.POI", "00001");
  const int held = ::open((dir_ / collection::kLockFileName).c_str(), O_CREAT | O_RDWR, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(shown_number("c"), 2);
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00002");
  ::close(held);
}

// An edit that replaces the collection while its tagline is on the screen
// moves the pointer file to fit its own collection; the run, whose number
// belongs to the old one, leaves it so.
class EditDuringTheWait final : public testsupport::ForwardingFileSystem {
 public:
  explicit EditDuringTheWait(const std::filesystem::path& dir)
      : ForwardingFileSystem(platform::posix_file_system()), dir_(dir) {}
  platform::Result<platform::FileHandle> open_read(const std::string& path) override {
    // The second opening of the lock file is the one for saving the pointer.
    if (path.ends_with(collection::kLockFileName) && ++lock_opens_ == 2) {
      write_file(dir_ / "Q.TAG", numbered_quipset(2));
      write_file(dir_ / "Q.POI", "00000");
    }
    return ForwardingFileSystem::open_read(path);
  }

 private:
  std::filesystem::path dir_;
  int lock_opens_ = 0;
};

TEST_F(CycleTest, ACollectionReplacedDuringTheWaitKeepsThePointerItsEditWrote) {
  write_file(dir_ / "Q.TAG", numbered_quipset(4));
  write_file(dir_ / "Q.POI", "00001");
  write_file(dir_ / collection::kLockFileName, "");
  EditDuringTheWait files(dir_.path());
  EXPECT_EQ(shown_number("c", "Q", files), 2);
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00000");
  // Unchanged, the collection's pointer moves on as always.
  EXPECT_EQ(shown_number("c"), 1);
  EXPECT_EQ(read_file(dir_ / "Q.POI"), "00001");
}

}  // namespace
}  // namespace quipset::bootshow
